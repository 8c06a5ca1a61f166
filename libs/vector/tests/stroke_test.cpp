#include "vector/stroke.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "vector/raster.hpp"

namespace brevanto::stroke {
namespace stroke_test {
using curves::Polyline;
constexpr double kPi = std::numbers::pi;

Polyline line(std::vector<std::pair<double, double>> pts, bool closed = false,
              std::vector<bool> knots = {}) {
  Polyline p;
  p.points = std::move(pts);
  p.is_knot = knots.empty() ? std::vector<bool>(p.points.size(), true) : std::move(knots);
  p.closed = closed;
  return p;
}

StrokeStyle style(double width, LineCap cap = LineCap::Butt, LineJoin join = LineJoin::Miter,
                  double miter_limit = 100.0) {
  StrokeStyle s;
  s.width = width;
  s.cap = cap;
  s.join = join;
  s.miter_limit = miter_limit;
  return s;
}

double signed_area(const Polygon& p) {
  double a = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Point& u = p[i];
    const Point& v = p[(i + 1) % p.size()];
    a += u.x * v.y - v.x * u.y;
  }
  return a / 2;
}

std::vector<Polygon> stroke(const Polyline& pl, const StrokeStyle& s, double tol = 0.01) {
  return stroke_polygons(std::span<const Polyline>(&pl, 1), s, tol);
}

// Total coverage of the union of the polygons, as the shape renderer fills them.
double union_area(const std::vector<Polygon>& polys, Rect area) {
  raster::Rasterizer r;
  r.add_component(polys, PathOp::Combine, FillRule::NonZero);
  double sum = 0;
  for (float v : r.render(area)) sum += v;
  return sum;
}

TEST(Stroke, StraightLineCaps) {
  const Polyline pl = line({{2, 3}, {12, 3}});
  const std::vector<Polygon> butt = stroke(pl, style(4));
  ASSERT_EQ(butt.size(), 1u);
  ASSERT_EQ(butt[0].size(), 4u);
  EXPECT_NEAR(signed_area(butt[0]), 40.0, 1e-9);

  const std::vector<Polygon> square = stroke(pl, style(4, LineCap::Square));
  ASSERT_EQ(square.size(), 3u);
  EXPECT_NEAR(signed_area(square[1]), 8.0, 1e-9);  // hw deep, width wide
  EXPECT_NEAR(signed_area(square[2]), 8.0, 1e-9);
  // The square caps extend the stroke by hw beyond each end.
  EXPECT_NEAR(union_area(square, Rect{-5, -5, 20, 10}), 14.0 * 4.0, 1e-3);

  const std::vector<Polygon> round = stroke(pl, style(4, LineCap::Round));
  ASSERT_EQ(round.size(), 3u);
  for (int i : {1, 2}) {
    EXPECT_GE(round[i].size(), 8u);
    EXPECT_NEAR(signed_area(round[i]), kPi * 4.0, 1e-9);
  }
  for (const auto& polys : {butt, square, round}) {
    for (const Polygon& p : polys) EXPECT_GT(signed_area(p), 0.0);
  }
}

TEST(Stroke, StrokedAreaOfASegmentIsLengthTimesWidth) {
  // Diagonal and axis-parallel segments, through the rasterizer.
  struct Case {
    std::pair<double, double> a, b;
    double width;
  };
  const Case cases[] = {
      {{10, 10}, {50, 40}, 3.0},
      {{5.25, 7.5}, {60.75, 7.5}, 2.5},
      {{30, 2}, {33, 58}, 0.7},
      {{55, 5}, {8, 51}, 6.0},
  };
  for (const Case& c : cases) {
    const double len = std::hypot(c.b.first - c.a.first, c.b.second - c.a.second);
    const std::vector<Polygon> polys = stroke(line({c.a, c.b}), style(c.width));
    EXPECT_NEAR(union_area(polys, Rect{0, 0, 70, 70}), len * c.width, len * c.width * 1e-5);
  }
}

TEST(Stroke, RoundJoinsAndCapsCoverThePointsWithinHalfWidth) {
  // With round joins and caps the stroke is the set of points within hw of the polyline;
  // compare against supersampled distances.
  const Polyline pl = line({{4, 5}, {20, 9}, {9, 17}, {22, 21}, {21.5, 4}});
  const double hw = 2.5;
  const std::vector<Polygon> polys = stroke(pl, style(2 * hw, LineCap::Round, LineJoin::Round));
  raster::Rasterizer r;
  r.add_component(polys, PathOp::Combine, FillRule::NonZero);
  const Rect area{0, 0, 28, 26};
  const std::vector<float> cov = r.render(area);
  const auto dist = [&](double x, double y) {
    double best = 1e300;
    for (std::size_t i = 0; i + 1 < pl.points.size(); ++i) {
      const double ax = pl.points[i].first, ay = pl.points[i].second;
      const double bx = pl.points[i + 1].first, by = pl.points[i + 1].second;
      const double dx = bx - ax, dy = by - ay;
      const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
      best = std::min(best, std::hypot(x - ax - t * dx, y - ay - t * dy));
    }
    return best;
  };
  const int n = 64;
  for (int y = 0; y < 26; ++y) {
    for (int x = 0; x < 28; ++x) {
      int hits = 0;
      for (int sy = 0; sy < n; ++sy) {
        for (int sx = 0; sx < n; ++sx) hits += dist(x + (sx + 0.5) / n, y + (sy + 0.5) / n) <= hw;
      }
      ASSERT_NEAR(cov[y * 28 + x], hits / double(n * n), 0.05) << x << "," << y;
    }
  }
}

TEST(Stroke, SinglePointDrawsADotByCap) {
  const double w = 3.0;
  for (const Polyline& pl : {line({{5, 5}}), line({{5, 5}, {5 + 1e-10, 5}, {5, 5 + 5e-10}}),
                             line({{5, 5}, {5, 5}}, true)}) {
    EXPECT_TRUE(stroke(pl, style(w, LineCap::Butt)).empty());
    const std::vector<Polygon> round = stroke(pl, style(w, LineCap::Round));
    ASSERT_EQ(round.size(), 1u);
    EXPECT_NEAR(signed_area(round[0]), kPi * 1.5 * 1.5, 1e-9);
    const std::vector<Polygon> sq = stroke(pl, style(w, LineCap::Square));
    ASSERT_EQ(sq.size(), 1u);
    ASSERT_EQ(sq[0].size(), 4u);
    EXPECT_NEAR(signed_area(sq[0]), 9.0, 1e-9);
    EXPECT_EQ(sq[0][0].x, 3.5);
    // Under a dash pattern a single point draws nothing.
    StrokeStyle dashed = style(w, LineCap::Round);
    dashed.dashes = {2, 2};
    if (pl.points.size() == 1) {
      EXPECT_TRUE(stroke(pl, dashed).empty());
    }
  }
}

TEST(Stroke, ClosedTwoPointPathIsAnOpenLine) {
  const std::vector<Polygon> polys = stroke(line({{0, 0}, {10, 0}}, true), style(2, LineCap::Square));
  EXPECT_EQ(polys.size(), 3u);  // the quad and two caps
}

TEST(Stroke, ClosedSquareHasFourRunsAndFourJoins) {
  const Polyline sq = line({{5, 5}, {15, 5}, {15, 15}, {5, 15}}, true);
  const std::vector<Polygon> polys = stroke(sq, style(2, LineCap::Round));
  ASSERT_EQ(polys.size(), 8u);
  int quads = 0;
  for (const Polygon& p : polys) {
    EXPECT_GT(signed_area(p), 0.0);
    quads += p.size() == 4;
  }
  EXPECT_EQ(quads, 8);  // four runs and four miter quadrilaterals, no round caps
  // Filled together: exactly the ring between the squares (4,4)-(16,16) and (6,6)-(14,14).
  raster::Rasterizer r;
  r.add_component(polys, PathOp::Combine, FillRule::NonZero);
  const std::vector<float> cov = r.render(Rect{0, 0, 20, 20});
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      const bool outer = x >= 4 && x < 16 && y >= 4 && y < 16;
      const bool inner = x >= 6 && x < 14 && y >= 6 && y < 14;
      ASSERT_NEAR(cov[y * 20 + x], outer && !inner ? 1.0f : 0.0f, 1e-6f) << x << "," << y;
    }
  }
}

// The polygons of a two-segment corner: first run, join piece, second run.
std::vector<Polygon> corner(double turn_degrees, LineJoin join, double limit, bool knot = true) {
  const double a = turn_degrees * kPi / 180.0;
  const Polyline pl = line({{0, 0}, {10, 0}, {10 + 10 * std::cos(a), 10 * std::sin(a)}}, false,
                           {true, knot, true});
  return stroke(pl, style(2, LineCap::Butt, join, limit));
}

TEST(Stroke, MiterLimitDecidesBetweenMiterAndBevel) {
  // A right angle has a miter ratio of sqrt(2).
  std::vector<Polygon> p = corner(90, LineJoin::Miter, 1.4);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[1].size(), 3u);
  EXPECT_NEAR(signed_area(p[1]), 0.5, 1e-9);
  p = corner(90, LineJoin::Miter, 1.5);
  ASSERT_EQ(p.size(), 3u);
  ASSERT_EQ(p[1].size(), 4u);
  EXPECT_NEAR(signed_area(p[1]), 1.0, 1e-9);
  // The miter tip lies at B + hw * sqrt(2) along the outer bisector: (11, -1).
  bool tip = false;
  for (const Point& q : p[1]) tip |= std::fabs(q.x - 11) < 1e-9 && std::fabs(q.y + 1) < 1e-9;
  EXPECT_TRUE(tip);
  // Limits above 500 act as 500: a ratio of 550 bevels, one of 450 mitres.
  const double turn550 = 180.0 - 2.0 * std::asin(1.0 / 550.0) * 180.0 / kPi;
  const double turn450 = 180.0 - 2.0 * std::asin(1.0 / 450.0) * 180.0 / kPi;
  EXPECT_EQ(corner(turn550, LineJoin::Miter, 600)[1].size(), 3u);
  EXPECT_EQ(corner(turn450, LineJoin::Miter, 600)[1].size(), 4u);
  // Bevel joins at a knot.
  EXPECT_EQ(corner(90, LineJoin::Bevel, 100)[1].size(), 3u);
  // A sharp bend that is not a knot always gets a full miter, even for a bevel stroke.
  EXPECT_EQ(corner(90, LineJoin::Bevel, 100, false)[1].size(), 4u);
  EXPECT_EQ(corner(turn550, LineJoin::Miter, 1, false)[1].size(), 4u);
}

TEST(Stroke, RoundJoinFollowsTheArc) {
  const std::vector<Polygon> p = corner(90, LineJoin::Round, 100);
  ASSERT_EQ(p.size(), 3u);
  // A quarter disc of radius hw = 1 around (10, 0).
  EXPECT_NEAR(signed_area(p[1]), kPi / 4.0, 5e-3);
  int on_arc = 0;
  for (const Point& q : p[1]) {
    const double r = std::hypot(q.x - 10, q.y);
    if (r < 1e-9) continue;  // the corner itself
    EXPECT_NEAR(r, 1.0, 0.02);
    ++on_arc;
  }
  EXPECT_GE(on_arc, 3);
}

TEST(Stroke, ReversalAtAKnot) {
  const Polyline pl = line({{0, 0}, {10, 0}, {2, 0}});
  // Miter falls back to a degenerate bevel that is dropped: only the two runs remain.
  EXPECT_EQ(stroke(pl, style(2, LineCap::Butt, LineJoin::Miter)).size(), 2u);
  EXPECT_EQ(stroke(pl, style(2, LineCap::Butt, LineJoin::Bevel)).size(), 2u);
  // Round gives a half disc beyond the reversal point, whichever way it is run.
  for (const Polyline& l : {pl, line({{10, 0}, {0, 0}, {8, 0}})}) {
    const std::vector<Polygon> r = stroke(l, style(2, LineCap::Butt, LineJoin::Round));
    ASSERT_EQ(r.size(), 3u);
    EXPECT_NEAR(signed_area(r[1]), kPi / 2.0, 5e-3);
    const double bx = l.points[1].first;
    const double beyond = l.points[1].first > l.points[0].first ? 1.0 : -1.0;
    for (const Point& q : r[1]) EXPECT_GE((q.x - bx) * beyond, -1e-9);
  }
}

TEST(Stroke, CollinearPointsNeitherEndARunNorJoin) {
  for (bool knot : {true, false}) {
    const Polyline pl = line({{0, 0}, {4, 0}, {7, 0}, {10, 0}}, false, {true, knot, knot, true});
    EXPECT_EQ(stroke(pl, style(2)).size(), 1u);
  }
  // A closed square starting mid-edge: the start point ends a run but gets no join.
  const Polyline sq = line({{10, 5}, {15, 5}, {15, 15}, {5, 15}, {5, 5}}, true);
  EXPECT_EQ(stroke(sq, style(2, LineCap::Round)).size(), 5u + 4u);
}

TEST(Stroke, GentleBendsInsideCurvesStaySmooth) {
  // Samples of a flattened arc (not knots) turning by 10 degrees each: one polygon.
  Polyline arc;
  for (int i = 0; i <= 9; ++i) {
    const double a = i * 10.0 * kPi / 180.0;
    arc.points.push_back({20 * std::cos(a), 20 * std::sin(a)});
    arc.is_knot.push_back(i == 0 || i == 9);
  }
  const std::vector<Polygon> polys = stroke(arc, style(2));
  ASSERT_EQ(polys.size(), 1u);
  // The same bends at knots end runs and get joins.
  arc.is_knot.assign(arc.points.size(), true);
  EXPECT_EQ(stroke(arc, style(2)).size(), 9u + 8u);
  // A bend whose miter overhang is not under half the shorter segment ends the run.
  const Polyline short_seg =
      line({{0, 0}, {10, 0}, {10.1, 0.02}}, false, {true, false, true});
  EXPECT_GT(stroke(short_seg, style(4)).size(), 1u);
}

std::vector<std::pair<double, double>> spans(const std::vector<Polyline>& dashes) {
  std::vector<std::pair<double, double>> out;
  for (const Polyline& d : dashes) out.push_back({d.points.front().first, d.points.back().first});
  return out;
}

TEST(Dash, PatternsAndOffsets) {
  const Polyline pl = line({{0, 0}, {20, 0}});
  using S = std::vector<std::pair<double, double>>;
  struct Case {
    std::vector<double> pattern;
    double offset;
    S want;
  };
  const Case cases[] = {
      {{5}, 0, S{{0, 5}, {10, 15}}},            // odd pattern walks twice: 5 on, 5 off
      {{5, 5}, 3, S{{0, 2}, {7, 12}, {17, 20}}},  // starts with a 2-pixel dash
      {{5, 5}, -3, S{{3, 8}, {13, 18}}},          // 7 into the pattern: a 3-pixel gap first
      {{5, 5}, 13, S{{0, 2}, {7, 12}, {17, 20}}}, // offsets wrap around the total
      {{4, 2, 1, 3}, 0, S{{0, 4}, {6, 7}, {10, 14}, {16, 17}}},
      {{0, 5}, 0, S{{0, 0}, {5, 5}, {10, 10}, {15, 15}}},  // dots; the one at the end has one point
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spans(dash_polyline(pl, c.pattern, c.offset)), c.want)
        << c.pattern.size() << " " << c.offset;
  }
  for (const Polyline& d : dash_polyline(pl, std::vector<double>{5, 5}, 3)) {
    EXPECT_FALSE(d.closed);
  }
}

TEST(Dash, InvalidPatternsDrawNothing) {
  const Polyline pl = line({{0, 0}, {20, 0}});
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<double>> bad{
      {0, 0}, {0}, std::vector<double>(33, 1.0), {2, -1}, {2, inf}, {2, std::nan("")}};
  for (const auto& p : bad) EXPECT_TRUE(dash_polyline(pl, p, 0).empty()) << p.size();
  EXPECT_TRUE(dash_polyline(pl, std::vector<double>{2, 2}, inf).empty());
  EXPECT_TRUE(dash_polyline(pl, std::vector<double>{2, 2}, std::nan("")).empty());
  EXPECT_EQ(dash_polyline(pl, std::vector<double>(32, 1.0), 0).size(), 10u);
  // An empty pattern gives the polyline back.
  const std::vector<Polyline> same = dash_polyline(pl, {}, 0);
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0], pl);
  // Through the stroker: a zero-total pattern draws nothing.
  StrokeStyle s = style(2, LineCap::Round);
  s.dashes = {0, 0};
  EXPECT_TRUE(stroke(pl, s).empty());
}

TEST(Dash, TooManyStepsDrawNothing) {
  const Polyline pl = line({{0, 0}, {100000, 0}});
  EXPECT_TRUE(dash_polyline(pl, std::vector<double>{0.5, 0.5}, 0).empty());
  // 100,000 steps exactly still draw.
  EXPECT_EQ(dash_polyline(line({{0, 0}, {50000, 0}}), std::vector<double>{0.5, 0.5}, 0).size(),
            50000u);
}

TEST(Dash, DashAcrossTheSeamOfAClosedPathStaysOnePiece) {
  // Perimeter 40 from (0, 0) clockwise; pattern (6, 4) advanced by 3: the dashes are
  // 0-3, 7-13, 17-23, 27-33 and 37-40, the first and last joined across the start.
  const Polyline sq = line({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
  const std::vector<Polyline> d = dash_polyline(sq, std::vector<double>{6, 4}, 3);
  ASSERT_EQ(d.size(), 4u);
  const Polyline& seam = d[0];
  ASSERT_EQ(seam.points.size(), 3u);
  EXPECT_NEAR(seam.points[0].first, 0, 1e-12);
  EXPECT_NEAR(seam.points[0].second, 3, 1e-12);
  EXPECT_EQ(seam.points[1], (std::pair<double, double>{0, 0}));  // exactly the start point
  EXPECT_NEAR(seam.points[2].first, 3, 1e-12);
  EXPECT_NEAR(seam.points[2].second, 0, 1e-12);
  EXPECT_TRUE(seam.is_knot[1]);
  EXPECT_FALSE(seam.closed);
  // The corner at the seam gets a join, not two caps: with square caps, the seam dash
  // gives two runs, one join and two caps.
  std::vector<Polygon> polys;
  stroke_one(seam, style(2, LineCap::Square), polys, 0.01);
  EXPECT_EQ(polys.size(), 5u);
  // One dash covering the whole loop is closed.
  const std::vector<Polyline> whole = dash_polyline(sq, std::vector<double>{100, 1}, 0);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_TRUE(whole[0].closed);
  std::vector<Polygon> ring;
  stroke_one(whole[0], style(2, LineCap::Square), ring, 0.01);
  EXPECT_EQ(ring.size(), 8u);  // like the undashed square: four runs, four joins
}

TEST(Stroke, InvalidStylesAndPointsDrawNothing) {
  const Polyline pl = line({{0, 0}, {10, 0}});
  const double inf = std::numeric_limits<double>::infinity();
  for (double w : {0.0, -1.0, inf, std::nan("")}) EXPECT_TRUE(stroke(pl, style(w)).empty()) << w;
  for (double m : {0.99, inf, std::nan("")}) {
    EXPECT_TRUE(stroke(pl, style(2, LineCap::Butt, LineJoin::Miter, m)).empty()) << m;
  }
  const std::vector<Polyline> two{line({{0, 0}, {std::nan(""), 5}, {3, 3}}), pl};
  EXPECT_EQ(stroke_polygons(two, style(2), 0.01).size(), 1u);
}

TEST(Circle, PointCountAndArea) {
  for (double r : {0.005, 0.5, 3.0, 100.0, 1e6}) {
    const Polygon c = circle(1, 2, r, 0.01);
    EXPECT_GE(c.size(), 8u);
    EXPECT_LE(c.size(), 629u);
    EXPECT_NEAR(signed_area(c), kPi * r * r, kPi * r * r * 1e-9);
    EXPECT_NEAR(c[0].y, 2.0, 1e-12);
    EXPECT_GT(c[0].x, 1.0);
  }
  EXPECT_EQ(circle(0, 0, 0.005, 0.01).size(), 8u);
  EXPECT_EQ(circle(0, 0, 1e6, 0.01).size(), 629u);
  // Chords stay within the tolerance of the true arc (measured at the chord midpoint).
  const Polygon c = circle(0, 0, 50, 0.01);
  const double mid = std::hypot((c[0].x + c[1].x) / 2, (c[0].y + c[1].y) / 2);
  EXPECT_LT(std::fabs(mid - 50.0), 0.011);
  // A NaN or zero tolerance still gives a bounded polygon.
  EXPECT_EQ(circle(0, 0, 10, std::nan("")).size(), 629u);
  EXPECT_EQ(circle(0, 0, 10, 0.0).size(), 629u);
}

TEST(Emit, OrientsAndDrops) {
  std::vector<Polygon> out;
  emit(out, Polygon{{0, 0}, {0, 1}, {1, 1}, {1, 0}});  // negative area in this formula
  ASSERT_EQ(out.size(), 1u);
  EXPECT_GT(signed_area(out[0]), 0.0);
  emit(out, Polygon{{0, 0}, {1, 0}, {2, 0}});
  emit(out, Polygon{});
  emit(out, Polygon{{0, 0}, {1e-7, 0}, {0, 1e-7}});
  EXPECT_EQ(out.size(), 1u);
}

TEST(Stroke, EveryPolygonHasPositiveArea) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> d(0, 30);
  for (int trial = 0; trial < 30; ++trial) {
    Polyline pl;
    for (int i = 0; i < 8; ++i) {
      pl.points.push_back({d(rng), d(rng)});
      pl.is_knot.push_back(rng() % 2);
    }
    pl.closed = trial % 2;
    StrokeStyle s = style(0.5 + trial % 4, static_cast<LineCap>(trial % 3),
                          static_cast<LineJoin>((trial / 3) % 3), 1 + trial % 5);
    if (trial % 5 == 0) s.dashes = {3, 1.5, 0.5};
    s.dash_offset = trial - 10;
    for (const Polygon& p : stroke(pl, s)) ASSERT_GT(signed_area(p), 0.0);
  }
}

}  // namespace
}  // namespace brevanto::stroke
