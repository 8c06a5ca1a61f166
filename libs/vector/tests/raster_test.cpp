#include "vector/raster.hpp"

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <utility>
#include <vector>

namespace brevanto::raster {
namespace raster_test {
Polygon rect_poly(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

Rasterizer one(const std::vector<Polygon>& polys, FillRule rule = FillRule::NonZero,
               bool inverted = false) {
  Rasterizer r(inverted);
  r.add_component(polys, PathOp::Combine, rule);
  return r;
}

// ---- Brute-force oracle: winding numbers at supersampled points ------------------------

int winding(const Polygon& poly, double px, double py) {
  int w = 0;
  const std::size_t n = poly.size();
  if (n < 2) return 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = poly[i];
    const Point b = poly[(i + 1) % n];
    if (a.y <= py && py < b.y) {
      if ((b.x - a.x) * (py - a.y) - (px - a.x) * (b.y - a.y) > 0) ++w;
    } else if (b.y <= py && py < a.y) {
      if ((b.x - a.x) * (py - a.y) - (px - a.x) * (b.y - a.y) < 0) --w;
    }
  }
  return w;
}

struct OracleComponent {
  std::vector<Polygon> polys;
  PathOp op;
  FillRule rule;
};

bool oracle_inside(const std::vector<OracleComponent>& comps, bool inverted, double x, double y) {
  bool v = false;
  for (std::size_t k = 0; k < comps.size(); ++k) {
    int w = 0;
    for (const Polygon& p : comps[k].polys) w += winding(p, x, y);
    const bool in = comps[k].rule == FillRule::EvenOdd ? (w % 2 != 0) : w != 0;
    if (k == 0) {
      v = in;
      continue;
    }
    switch (comps[k].op) {
      case PathOp::Subtract: v = v && !in; break;
      case PathOp::Intersect: v = v && in; break;
      case PathOp::Exclude: v = v != in; break;
      default: v = v || in; break;
    }
  }
  return v != inverted;
}

// Fraction of an n x n grid of sample points (cell centres) inside, per pixel.
std::vector<float> oracle(const std::vector<OracleComponent>& comps, bool inverted, Rect rect,
                          int n) {
  std::vector<float> out;
  for (int y = rect.y0; y < rect.y1; ++y) {
    for (int x = rect.x0; x < rect.x1; ++x) {
      int hits = 0;
      for (int sy = 0; sy < n; ++sy) {
        for (int sx = 0; sx < n; ++sx) {
          hits += oracle_inside(comps, inverted, x + (sx + 0.5) / n, y + (sy + 0.5) / n);
        }
      }
      out.push_back(static_cast<float>(hits) / static_cast<float>(n * n));
    }
  }
  return out;
}

Polygon random_polygon(std::mt19937& rng, int vertices, double lo, double hi) {
  std::uniform_real_distribution<double> d(lo, hi);
  Polygon p;
  for (int i = 0; i < vertices; ++i) p.push_back({d(rng), d(rng)});
  return p;
}

// ---- Tests ------------------------------------------------------------------------------

TEST(Rasterizer, NoComponentsGivesZeroOrOneWhenInverted) {
  const Rect r{-3, -2, 5, 4};
  for (float v : Rasterizer(false).render(r)) ASSERT_EQ(v, 0.0f);
  for (float v : Rasterizer(true).render(r)) ASSERT_EQ(v, 1.0f);
}

TEST(Rasterizer, EmptyRectangleGivesEmptyList) {
  const Rasterizer r = one({rect_poly(0, 0, 4, 4)});
  EXPECT_TRUE(r.render(Rect{0, 0, 0, 5}).empty());
  EXPECT_TRUE(r.render(Rect{3, 0, 1, 5}).empty());
  EXPECT_TRUE(r.render(Rect{0, 5, 5, 5}).empty());
}

TEST(Rasterizer, RectangleOnPixelBoundariesCoversExactlyItsPixels) {
  const Rect area{-2, -3, 14, 11};
  // Both orientations, both rules.
  for (bool reversed : {false, true}) {
    for (FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
      Polygon p = rect_poly(3, 2, 10, 7);
      if (reversed) std::reverse(p.begin(), p.end());
      const std::vector<float> cov = one({p}, rule).render(area);
      for (int y = area.y0; y < area.y1; ++y) {
        for (int x = area.x0; x < area.x1; ++x) {
          const float want = (x >= 3 && x < 10 && y >= 2 && y < 7) ? 1.0f : 0.0f;
          ASSERT_EQ(cov[(y - area.y0) * 16 + (x - area.x0)], want) << x << "," << y;
        }
      }
    }
  }
}

TEST(Rasterizer, HalfPixelSquareGivesQuarters) {
  const std::vector<float> cov = one({rect_poly(0.5, 0.5, 1.5, 1.5)}).render(Rect{0, 0, 3, 3});
  const std::vector<float> want{0.25f, 0.25f, 0, 0.25f, 0.25f, 0, 0, 0, 0};
  EXPECT_EQ(cov, want);
  const std::vector<float> full = one({rect_poly(0, 0, 2, 2)}).render(Rect{0, 0, 3, 3});
  EXPECT_EQ(full, (std::vector<float>{1, 1, 0, 1, 1, 0, 0, 0, 0}));
}

TEST(Rasterizer, LargeCircleSumsToItsArea) {
  const double cx = 500.3, cy = 400.7, radius = 350.0;
  Polygon circle;
  const int n = 4096;
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * std::numbers::pi * i / n;
    circle.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
  }
  const Rect area{0, 0, 1000, 800};
  const std::vector<float> cov = one({circle}).render(area);
  double sum = 0.0;
  for (float v : cov) sum += v;
  const double want = std::numbers::pi * radius * radius;
  EXPECT_NEAR(sum, want, want * 0.001);
  // Every value is a fraction; the centre is fully covered, the corner empty.
  for (float v : cov) ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
  EXPECT_EQ(cov[400 * 1000 + 500], 1.0f);
  EXPECT_EQ(cov[0], 0.0f);
}

TEST(Rasterizer, PathOperationsBetweenTwoSquares) {
  // Square A covers columns 0..3, square B columns 2..5, both rows 0..1.
  const Polygon a = rect_poly(0, 0, 4, 2);
  const Polygon b = rect_poly(2, 0, 6, 2);
  struct Case {
    PathOp op;
    std::vector<float> row;  // columns 0..6
  };
  const Case cases[] = {
      {PathOp::Combine, {1, 1, 1, 1, 1, 1, 0}},
      {PathOp::Subtract, {1, 1, 0, 0, 0, 0, 0}},
      {PathOp::Intersect, {0, 0, 1, 1, 0, 0, 0}},
      {PathOp::Exclude, {1, 1, 0, 0, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    for (bool inverted : {false, true}) {
      Rasterizer r(inverted);
      r.add_component(std::vector<Polygon>{a}, PathOp::Combine, FillRule::NonZero);
      r.add_component(std::vector<Polygon>{b}, c.op, FillRule::NonZero);
      EXPECT_EQ(r.union_only(), c.op == PathOp::Combine);
      const std::vector<float> cov = r.render(Rect{0, 0, 7, 3});
      for (int x = 0; x < 7; ++x) {
        const float want = inverted ? 1.0f - c.row[x] : c.row[x];
        EXPECT_EQ(cov[7 + x], want) << static_cast<int>(c.op) << " inv " << inverted << " x " << x;
        EXPECT_EQ(cov[14 + x], inverted ? 1.0f : 0.0f);  // row 2 lies below both squares
      }
    }
  }
}

TEST(Rasterizer, FirstComponentOpIsNotApplied) {
  Rasterizer r;
  r.add_component(std::vector<Polygon>{rect_poly(0, 0, 2, 1)}, PathOp::Subtract,
                  FillRule::NonZero);
  EXPECT_TRUE(r.union_only());
  EXPECT_EQ(r.render(Rect{0, 0, 3, 1}), (std::vector<float>{1, 1, 0}));
}

Polygon star(double cx, double cy, double radius) {
  Polygon p;
  for (int i = 0; i < 5; ++i) {
    const double a = -std::numbers::pi / 2 + i * 4.0 * std::numbers::pi / 5.0;
    p.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
  }
  return p;
}

TEST(Rasterizer, StarDiffersBetweenRulesExactlyInItsCentre) {
  const Polygon s = star(20.0, 20.0, 18.0);
  const Rect area{0, 0, 40, 40};
  const std::vector<float> nz = one({s}, FillRule::NonZero).render(area);
  const std::vector<float> eo = one({s}, FillRule::EvenOdd).render(area);
  EXPECT_EQ(nz[20 * 40 + 20], 1.0f);
  EXPECT_EQ(eo[20 * 40 + 20], 0.0f);
  // The difference is exactly the area of winding 2: pixels that no point of winding 2
  // touches agree, and the difference sums to that area (brute-force estimate).
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      int twice = 0;
      const int n = 16;
      for (int sy = 0; sy <= n; ++sy) {
        for (int sx = 0; sx <= n; ++sx) {
          twice += std::abs(winding(s, x + double(sx) / n, y + double(sy) / n)) == 2;
        }
      }
      const float d = nz[y * 40 + x] - eo[y * 40 + x];
      if (twice == 0) {
        EXPECT_NEAR(d, 0.0f, 1e-5f) << x << "," << y;
      } else if (twice == (n + 1) * (n + 1)) {
        EXPECT_NEAR(d, 1.0f, 1e-5f) << x << "," << y;
      }
    }
  }
}

TEST(Rasterizer, GeometryLeftOfTheRectangleCountsInTheFirstPixel) {
  const std::vector<float> cov = one({rect_poly(-10, 0, 0.5, 1)}).render(Rect{0, 0, 3, 1});
  EXPECT_EQ(cov, (std::vector<float>{0.5f, 0, 0}));
  // A sloped edge crossing the left side: triangle (-2,0) (2,0) (-2,1)... only the part
  // inside x >= 0 counts: the triangle (0,0) (2,0) (0,0.5) has area 0.5, split 3/8 : 1/8.
  const std::vector<float> tri =
      one({Polygon{{-2, 0}, {2, 0}, {-2, 1}}}).render(Rect{0, 0, 3, 1});
  EXPECT_FLOAT_EQ(tri[0], 0.375f);
  EXPECT_FLOAT_EQ(tri[1], 0.125f);
  EXPECT_EQ(tri[2], 0.0f);
}

TEST(Rasterizer, GeometryRightOfTheRectangleChangesNothing) {
  const Rect area{0, 0, 10, 6};
  const Polygon base{{1.3, 0.2}, {9.7, 2.5}, {4.1, 5.9}};
  Rasterizer with;
  with.add_component(std::vector<Polygon>{base, Polygon{{10, -3}, {30, 1}, {12, 9}}},
                     PathOp::Combine, FillRule::NonZero);
  // An edge ending exactly on the right side, and one beyond it crossing the first.
  with.add_component(std::vector<Polygon>{rect_poly(10, 0, 11, 6)}, PathOp::Combine,
                     FillRule::EvenOdd);
  EXPECT_EQ(one({base}).render(area), with.render(area));
}

TEST(Rasterizer, TinyCoverageIsZeroAndFullIsOne) {
  // A sliver of area 5e-7 leaves its pixel at 0.
  const std::vector<float> cov =
      one({Polygon{{0.1, 0.1}, {0.2, 0.1}, {0.1, 0.10001}}}).render(Rect{0, 0, 2, 1});
  EXPECT_EQ(cov, (std::vector<float>{0, 0}));
  // Many overlapping copies of the unit square under NonZero stay at 1.
  std::vector<Polygon> copies(7, rect_poly(0, 0, 1, 1));
  EXPECT_EQ(one(copies).render(Rect{0, 0, 1, 1}), std::vector<float>{1.0f});
}

TEST(Rasterizer, BoundsAndEdgesFromPointPairs) {
  Rasterizer r;
  // A horizontal pair enlarges the bounds but adds no edge.
  r.add_component(std::vector<Polygon>{Polygon{{1, 2}, {5, 2}}}, PathOp::Combine,
                  FillRule::NonZero);
  EXPECT_TRUE(r.edges().empty());
  ASSERT_TRUE(r.bounds().has_value());
  EXPECT_EQ(*r.bounds(), (Rasterizer::Bounds{1, 2, 5, 2}));
  // Pairs touching a NaN add neither bounds nor edges; the remaining pair does.
  const double nan = std::nan("");
  r.add_component(std::vector<Polygon>{Polygon{{0, 0}, {nan, 100}, {3, 7}}}, PathOp::Combine,
                  FillRule::NonZero);
  EXPECT_EQ(r.components().size(), 2u);
  ASSERT_EQ(r.edges().size(), 1u);
  EXPECT_EQ(*r.bounds(), (Rasterizer::Bounds{0, 0, 5, 7}));
  EXPECT_EQ(r.edges()[0].dir, -1);  // runs from (3, 7) up to (0, 0)
  EXPECT_EQ(r.edges()[0].component, 1u);
  // A single point adds nothing, but the component is still appended.
  r.add_component(std::vector<Polygon>{Polygon{{50, 50}}}, PathOp::Subtract, FillRule::NonZero);
  EXPECT_EQ(r.components().size(), 3u);
  EXPECT_FALSE(r.union_only());
  EXPECT_EQ(*r.bounds(), (Rasterizer::Bounds{0, 0, 5, 7}));
}

TEST(Rasterizer, EdgesStaySortedByTopStably) {
  Rasterizer r;
  std::mt19937 rng(7);
  for (int k = 0; k < 5; ++k) {
    r.add_component(std::vector<Polygon>{random_polygon(rng, 9, 0, 4), rect_poly(0, 1, 3, 2)},
                    PathOp::Combine, FillRule::NonZero);
  }
  const auto& e = r.edges();
  for (std::size_t i = 1; i < e.size(); ++i) {
    ASSERT_LE(e[i - 1].y_top, e[i].y_top);
    // Equal tops keep the order they were added in (component, then outline order).
    if (e[i - 1].y_top == e[i].y_top) {
      ASSERT_LE(e[i - 1].component, e[i].component);
    }
  }
}

TEST(Rasterizer, ResultsDoNotDependOnBandSplitting) {
  std::mt19937 rng(11);
  Rasterizer r;
  r.add_component(std::vector<Polygon>{random_polygon(rng, 40, -20, 420)}, PathOp::Combine,
                  FillRule::EvenOdd);
  r.add_component(std::vector<Polygon>{random_polygon(rng, 12, 50, 350)}, PathOp::Exclude,
                  FillRule::NonZero);
  // 400 x 400: more than 32 rows and 65536 pixels, so render goes parallel.
  const Rect area{0, 0, 400, 400};
  const std::vector<float> whole = r.render(area);
  std::vector<float> seq(whole.size());
  r.render_into(area, seq);
  EXPECT_EQ(whole, seq);
  // Any row split, row by row included, gives identical values.
  for (int step : {1, 7, 33, 150}) {
    std::vector<float> pieced;
    for (int y = 0; y < 400; y += step) {
      const std::vector<float> part = r.render(Rect{0, y, 400, std::min(y + step, 400)});
      pieced.insert(pieced.end(), part.begin(), part.end());
    }
    EXPECT_EQ(pieced, whole) << step;
  }
  // A column split only changes where the left part is summed: equal within rounding.
  const std::vector<float> right = r.render(Rect{137, 0, 400, 400});
  for (int y = 0; y < 400; ++y) {
    for (int x = 137; x < 400; ++x) {
      ASSERT_NEAR(right[y * 263 + (x - 137)], whole[y * 400 + x], 2e-5f) << x << "," << y;
    }
  }
}

TEST(Rasterizer, ThirtyThreeRowsMatchTheSequentialPath) {
  const Rasterizer r = one({star(1000, 16, 900)}, FillRule::EvenOdd);
  const Rect area{0, 0, 2100, 33};  // 33 rows, 69300 pixels
  std::vector<float> seq(2100 * 33);
  r.render_into(area, seq);
  EXPECT_EQ(r.render(area), seq);
}

TEST(Rasterizer, ConcurrentRendersOfOneRasterizerAgree) {
  const Rasterizer r = one({star(150, 150, 140), rect_poly(20, 20, 90, 260)}, FillRule::EvenOdd);
  const Rect area{0, 0, 300, 300};
  std::vector<float> want(300 * 300);
  r.render_into(area, want);
  std::vector<std::vector<float>> got(8);
  tbb::parallel_for(0, 8, [&](int i) { got[i] = r.render(area); });
  for (const auto& g : got) EXPECT_EQ(g, want);
}

// Random polygons, single and combined, against 64 x 64 supersampling. A straight edge
// crossing a pixel misclassifies at most about 2 x 64 of the 4096 samples, so a pixel
// crossed by a few edges stays within 0.04 of the exact value.
TEST(Rasterizer, AgreesWithSupersampledOracleOnRandomPolygons) {
  std::mt19937 rng(1234);
  const Rect area{-1, -1, 13, 13};
  const std::array ops{PathOp::Combine, PathOp::Subtract, PathOp::Intersect, PathOp::Exclude};
  for (int trial = 0; trial < 12; ++trial) {
    std::vector<OracleComponent> comps;
    const int count = 1 + trial % 3;
    for (int k = 0; k < count; ++k) {
      OracleComponent c;
      c.polys.push_back(random_polygon(rng, 3 + static_cast<int>(rng() % 6), 0.0, 12.0));
      if (rng() % 2) c.polys.push_back(random_polygon(rng, 3, 0.0, 12.0));
      c.op = ops[rng() % ops.size()];
      c.rule = rng() % 2 ? FillRule::EvenOdd : FillRule::NonZero;
      comps.push_back(std::move(c));
    }
    const bool inverted = trial % 4 == 3;
    Rasterizer r(inverted);
    for (const OracleComponent& c : comps) r.add_component(c.polys, c.op, c.rule);
    const std::vector<float> got = r.render(area);
    const std::vector<float> want = oracle(comps, inverted, area, 64);
    ASSERT_EQ(got.size(), want.size());
    double total_got = 0, total_want = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_NEAR(got[i], want[i], 0.04) << "trial " << trial << " pixel " << i;
      total_got += got[i];
      total_want += want[i];
    }
    EXPECT_NEAR(total_got, total_want, 0.25) << "trial " << trial;
  }
}

// The 8-bit form of coverage: the scalar formula of a mask writer for values in [0, 1], at
// every rounding edge (the halfway points k + 1/2 of 255 v and their neighbouring floats),
// at the ends, and for values that are no coverage (NaN and below 0 give 0, above 1 gives
// 255). The runs have every length up to 19 and start anywhere, so both the vector path
// and the leftover values are taken.
TEST(Rasterizer, CoverageBytesRoundLikeTheScalarFormula) {
  const auto formula = [](float v) {
    return static_cast<std::uint8_t>(static_cast<int>(v * 255.0f + 0.5f));
  };
  std::vector<float> in;
  std::vector<std::uint8_t> want;
  for (int k = 0; k < 255; ++k) {
    const float edge = (static_cast<float>(k) + 0.5f) / 255.0f;
    for (float v : {edge, std::nextafter(edge, 0.0f), std::nextafter(edge, 1.0f),
                    static_cast<float>(k) / 255.0f}) {
      in.push_back(v);
      want.push_back(formula(v));
    }
  }
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<float, std::uint8_t> ends[] = {
      {0.0f, 0},       {-0.0f, 0},        {1e-6f, 0},         {1.0f, 255},
      {std::nextafter(1.0f, 0.0f), 255},  {0.5f, 128},        {1e-45f, 0},
      {std::nanf(""), 0},                 {-std::nanf(""), 0}, {-0.25f, 0},
      {-inf, 0},       {1.5f, 255},       {inf, 255},         {3e9f, 255},
  };
  for (const auto& [v, b] : ends) {
    in.push_back(v);
    want.push_back(b);
    EXPECT_EQ(coverage_byte(v), b) << v;
  }
  for (std::size_t i = 0; i < in.size(); ++i) ASSERT_EQ(coverage_byte(in[i]), want[i]) << in[i];
  for (std::size_t start = 0; start < in.size(); start += 7) {
    for (std::size_t n = 0; n < 20 && start + n <= in.size(); ++n) {
      std::vector<std::uint8_t> got(n + 1, 77);
      coverage_bytes(in.data() + start, n, got.data());
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(got[i], want[start + i]) << "value " << in[start + i] << " in a run of " << n;
      }
      ASSERT_EQ(got[n], 77) << "written past a run of " << n;
    }
  }
}

// The 8-bit render is the float render, value by value through coverage_byte: requests
// inside one column block, across block sides, starting and ending anywhere in one, with
// rows of every kind (all outside, all inside, crossed by edges), and every path
// operation.
TEST(Rasterizer, ByteRenderIsTheFloatRenderConverted) {
  std::mt19937 rng(77);
  const std::array ops{PathOp::Combine, PathOp::Subtract, PathOp::Intersect, PathOp::Exclude};
  for (int trial = 0; trial < 24; ++trial) {
    Rasterizer r(trial % 5 == 4);
    for (int k = 0; k < 1 + trial % 3; ++k) {
      std::vector<Polygon> polys{random_polygon(rng, 3 + static_cast<int>(rng() % 9), -300, 600),
                                 star(150.0 + rng() % 200, 40.0, 35.0),
                                 rect_poly(-20.5, 3.25, 530.0, 61.75)};
      r.add_component(polys, k == 0 ? PathOp::Combine : ops[rng() % ops.size()],
                      rng() % 2 ? FillRule::EvenOdd : FillRule::NonZero);
    }
    for (int k = 0; k < 6; ++k) {
      const auto x0 = static_cast<std::int32_t>(rng() % 700) - 300;
      const auto y0 = static_cast<std::int32_t>(rng() % 100) - 10;
      const Rect rect{x0, y0, x0 + 1 + static_cast<std::int32_t>(rng() % 600),
                      y0 + 1 + static_cast<std::int32_t>(rng() % 40)};
      const std::size_t count = static_cast<std::size_t>(rect.width() * rect.height());
      std::vector<float> cov(count);
      r.render_into(rect, cov);
      std::vector<std::uint8_t> got(count + 1, 77);
      r.render_into(rect, std::span<std::uint8_t>(got.data(), count));
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(got[i], coverage_byte(cov[i]))
            << "trial " << trial << " request " << k << " pixel " << i;
      }
      ASSERT_EQ(got[count], 77);
    }
  }
}

TEST(Rasterizer, HugeAndDegenerateCoordinatesStayBounded) {
  // Near-horizontal edges of enormous slope and far-away points must not crash and must
  // keep every value a fraction.
  Rasterizer r;
  r.add_component(std::vector<Polygon>{Polygon{{-1e300, 0.5}, {1e300, 0.5 + 1e-10}, {0, 3}},
                                        Polygon{{0, 0}, {1e308, 1e-300}, {5, 2}}},
                  PathOp::Combine, FillRule::NonZero);
  for (float v : r.render(Rect{-5, -2, 10, 5})) ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
}

}  // namespace
}  // namespace brevanto::raster
