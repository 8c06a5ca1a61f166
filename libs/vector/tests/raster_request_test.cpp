// The band rasterizer works only on the geometry near a requested rectangle. These tests
// hold it, bit for bit, to a plain row-by-row reference of the method that walks every
// edge of every row: as it stands when the request spans the geometry, and with the
// edges of each row that lie wholly left or right of the request set apart by brute force
// otherwise; and they bound the work of a request whose geometry lies mostly far away.
#include "vector/raster.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "base/testing/scale.hpp"
#include "vector/flatten.hpp"
#include "vector/shape_render.hpp"
#include "vector/stroke.hpp"

namespace brevanto::raster {
namespace raster_request_test {

// ---- Reference: the plain method, written for clarity ----------------------------------
//
// Every row takes every edge overlapping it, cuts sub-bands at every edge end and every
// crossing, stably sorts the band edges by x_mid and walks them all from the left. With
// `fold` set, the edges of a row that lie wholly left of the rectangle (x <= x0 at both of
// their ends within the row) or wholly right of it (x >= x1) are set apart first: the
// right ones are dropped, the left ones give each sub-band its starting winding, counted
// directly from them, and the row is also cut where that winding changes.

std::int64_t total_key(double v) {
  std::int64_t b = std::bit_cast<std::int64_t>(v);
  b ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(b >> 63) >> 1);
  return b;
}

using Windings = std::vector<std::int32_t>;

bool inside_of(const Rasterizer& r, const Windings& w) {
  const auto& comps = r.components();
  bool v = false;
  for (std::size_t k = 0; k < comps.size(); ++k) {
    const bool in = comps[k].fill_rule == FillRule::EvenOdd ? (w[k] % 2) != 0 : w[k] != 0;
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
  return v != r.inverted();
}

// The cell update of one state-changing band edge, as the method states it.
void add_edge_area(std::vector<float>& cells, double sign, double t, double xs, double xe) {
  if (!std::isfinite(xs) || !std::isfinite(xe)) return;
  const double w = static_cast<double>(cells.size() - 1);
  double lo = std::min(xs, xe);
  const double hi = std::max(xs, xe);
  const double dx = hi - lo;
  const double st = sign * t;
  if (lo < 0.0) {
    if (dx <= 1e-12) {
      cells[0] += static_cast<float>(st);
      return;
    }
    cells[0] += static_cast<float>(st * (std::min(hi, 0.0) - lo) / dx);
    lo = 0.0;
    if (hi <= 0.0) return;
  }
  if (lo >= w) return;
  if (dx <= 1e-12) {
    const double fi = std::floor(lo);
    const auto i = static_cast<std::size_t>(fi);
    const double f = lo - fi;
    cells[i] += static_cast<float>(st * (1.0 - f));
    cells[i + 1] += static_cast<float>(st * f);
    return;
  }
  const double hi_clip = std::min(hi, w);
  double x = lo;
  while (x < hi_clip) {
    const double fi = std::floor(x);
    const auto i = static_cast<std::size_t>(fi);
    const double nx = std::min(fi + 1.0, hi_clip);
    const double h = st * (nx - x) / dx;
    const double m = (x + nx) / 2.0 - fi;
    cells[i] += static_cast<float>(h * (1.0 - m));
    cells[i + 1] += static_cast<float>(h * m);
    if (nx <= x) break;
    x = nx;
  }
}

struct ReferenceRow {
  const Rasterizer& r;
  const std::vector<std::uint32_t>& kept;  // the row's edges, in edge order
  const Windings& start;                   // starting winding of the sub-band
  double ox;
  std::vector<float>& cells;

  void sub_band(int depth, double y0, double y1) {
    double t = y1 - y0;
    if (t <= 1e-12) return;
    for (;;) {
      const double ym = (y0 + y1) / 2.0;
      std::vector<BandEdge> be;
      for (std::uint32_t i : kept) {
        const Edge& e = r.edges()[i];
        if (e.y_top <= ym && ym <= e.y_bottom) {
          const double xs = e.x_top + (y0 - e.y_top) * e.dx_dy;
          const double xe = e.x_top + (y1 - e.y_top) * e.dx_dy;
          be.push_back(BandEdge{xs, xe, (xs + xe) / 2.0, i});
        }
      }
      const bool start_in = inside_of(r, start);
      if (be.empty()) {
        if (start_in) cells[0] += static_cast<float>(t);
        return;
      }
      std::stable_sort(be.begin(), be.end(), [](const BandEdge& a, const BandEdge& b) {
        return total_key(a.x_mid) < total_key(b.x_mid);
      });
      // The first neighbours that change order inside the sub-band cross: cut there.
      bool split = false;
      for (std::size_t i = 0; i + 1 < be.size() && depth < 24 && !split; ++i) {
        const double a = be[i].x_start - be[i + 1].x_start;
        const double b = be[i].x_end - be[i + 1].x_end;
        if (a > 1e-9 || b > 1e-9) {
          double f = std::fabs(a - b) > 1e-15 ? a / (a - b) : 0.5;
          f = std::clamp(f, 0.0, 1.0);
          double ys = y0 + t * f;
          if (!(ys > y0 + 1e-9 && ys < y1 - 1e-9)) ys = ym;
          ++depth;
          sub_band(depth, y0, ys);
          y0 = ys;
          t = y1 - ys;
          split = true;
        }
      }
      if (split) {
        if (t <= 1e-12) return;
        continue;
      }
      Windings w = start;
      bool p = start_in;
      if (p) cells[0] += static_cast<float>(t);
      for (const BandEdge& b : be) {
        const Edge& e = r.edges()[b.edge];
        w[e.component] += e.dir;
        const bool s = inside_of(r, w);
        if (s != p) {
          add_edge_area(cells, s ? 1.0 : -1.0, t, b.x_start - ox, b.x_end - ox);
          p = s;
        }
      }
      return;
    }
  }
};

std::vector<float> reference(const Rasterizer& r, const Rect& rect, bool fold) {
  const auto w = static_cast<std::size_t>(std::max(rect.width(), std::int64_t{0}));
  const auto h = static_cast<std::size_t>(std::max(rect.height(), std::int64_t{0}));
  std::vector<float> out(w * h, 0.0f);
  const double ox = rect.x0;
  const double right = ox + static_cast<double>(w);
  const std::size_t nc = std::max<std::size_t>(r.components().size(), 1);
  for (std::size_t row = 0; row < h; ++row) {
    const double f = static_cast<double>(rect.y0) + static_cast<double>(row);
    const double g = f + 1.0;
    std::vector<std::uint32_t> kept, left;
    for (std::uint32_t i = 0; i < r.edges().size(); ++i) {
      const Edge& e = r.edges()[i];
      if (!(e.y_top < g && e.y_bottom > f)) continue;
      if (fold) {
        const double xa = e.x_top + (std::max(f, e.y_top) - e.y_top) * e.dx_dy;
        const double xb = e.x_top + (std::min(g, e.y_bottom) - e.y_top) * e.dx_dy;
        if (std::isfinite(xa) && std::isfinite(xb)) {
          if (std::max(xa, xb) <= ox) {
            left.push_back(i);
            continue;
          }
          if (std::min(xa, xb) >= right) continue;
        }
      }
      kept.push_back(i);
    }
    // The winding of the left edges just below height y, or just above it.
    const auto winding_at = [&](double y, bool below) {
      Windings wd(nc, 0);
      for (std::uint32_t i : left) {
        const Edge& e = r.edges()[i];
        const bool covers = below ? (e.y_top <= y && y < e.y_bottom) : (e.y_top < y && y <= e.y_bottom);
        if (covers) wd[e.component] += e.dir;
      }
      return wd;
    };
    std::vector<double> breaks{f, g};
    for (std::uint32_t i : kept) {
      for (double y : {r.edges()[i].y_top, r.edges()[i].y_bottom}) {
        if (f < y && y < g) breaks.push_back(y);
      }
    }
    for (std::uint32_t i : left) {
      for (double y : {r.edges()[i].y_top, r.edges()[i].y_bottom}) {
        if (f < y && y < g && winding_at(y, true) != winding_at(y, false)) breaks.push_back(y);
      }
    }
    std::sort(breaks.begin(), breaks.end(),
              [](double a, double b) { return total_key(a) < total_key(b); });
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());

    float* o = out.data() + row * w;
    if (kept.empty() && left.empty()) {
      std::fill(o, o + w, inside_of(r, Windings(nc, 0)) ? 1.0f : 0.0f);
      continue;
    }
    std::vector<float> cells(w + 1, 0.0f);
    for (std::size_t j = 0; j + 1 < breaks.size(); ++j) {
      const Windings start = winding_at(breaks[j], true);
      ReferenceRow{r, kept, start, ox, cells}.sub_band(0, breaks[j], breaks[j + 1]);
    }
    float sum = 0.0f;
    for (std::size_t k = 0; k < w; ++k) {
      sum += cells[k];
      o[k] = sum < 1e-6f ? 0.0f : std::min(sum, 1.0f);
    }
  }
  return out;
}

// The reference per column block: each block of kColumnBlock columns the rectangle
// touches, over the rectangle's rows, taken whole as the request and cropped.
std::vector<float> block_reference(const Rasterizer& r, const Rect& rect, bool fold) {
  const auto w = static_cast<std::size_t>(rect.width());
  const auto h = static_cast<std::size_t>(rect.height());
  std::vector<float> out(w * h, 0.0f);
  const auto block_of = [](std::int64_t x) {
    return (x >= 0 ? x : x - kColumnBlock + 1) / kColumnBlock;
  };
  for (std::int64_t b = block_of(rect.x0); b <= block_of(std::int64_t{rect.x1} - 1); ++b) {
    const auto bx0 = static_cast<std::int32_t>(b * kColumnBlock);
    const Rect block{bx0, rect.y0, static_cast<std::int32_t>(bx0 + kColumnBlock), rect.y1};
    const std::vector<float> whole = reference(r, block, fold);
    for (std::size_t y = 0; y < h; ++y) {
      for (std::int32_t x = std::max(rect.x0, block.x0); x < std::min(rect.x1, block.x1); ++x) {
        out[y * w + static_cast<std::size_t>(x - rect.x0)] =
            whole[y * kColumnBlock + static_cast<std::size_t>(x - block.x0)];
      }
    }
  }
  return out;
}

// ---- Random geometry --------------------------------------------------------------------

struct SceneComponent {
  std::vector<Polygon> polys;
  PathOp op = PathOp::Combine;
  FillRule rule = FillRule::NonZero;
};

struct Scene {
  std::vector<SceneComponent> comps;
  bool inverted = false;

  Rasterizer build() const {
    Rasterizer r(inverted);
    for (const SceneComponent& c : comps) r.add_component(c.polys, c.op, c.rule);
    return r;
  }
};

// A polygon of one of a few kinds: an axis-aligned box on half-pixel coordinates (ties
// and shared ends), a thin quadrilateral, or scattered vertices, within x in [x0, x1).
Polygon random_shape(std::mt19937& rng, double x0, double x1) {
  std::uniform_real_distribution<double> x(x0, x1), y(-6.0, 26.0);
  switch (rng() % 4) {
    case 0: {
      const double bx = std::round(2.0 * x(rng)) / 2.0, by = std::round(2.0 * y(rng)) / 2.0;
      const double bw = std::min(0.5 * (1 + rng() % 30), x1 - bx);
      const double bh = 0.5 * (1 + rng() % 12);
      return {{bx, by}, {bx + bw, by}, {bx + bw, by + bh}, {bx, by + bh}};
    }
    case 1: {
      const double ya = y(rng), yb = y(rng);
      return {{x(rng), ya}, {x(rng), yb}, {x(rng), yb + 0.7}, {x(rng), ya + 0.4}};
    }
    default: {
      Polygon p;
      const int n = 3 + static_cast<int>(rng() % 12);
      for (int i = 0; i < n; ++i) p.push_back({x(rng), y(rng)});
      return p;
    }
  }
}

Scene random_scene(std::mt19937& rng) {
  const std::array ops{PathOp::Combine, PathOp::Subtract, PathOp::Intersect, PathOp::Exclude};
  Scene s;
  s.inverted = rng() % 5 == 0;
  const int count = 1 + static_cast<int>(rng() % 3);
  for (int k = 0; k < count; ++k) {
    SceneComponent c;
    const int n = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < n; ++i) c.polys.push_back(random_shape(rng, -40.0, 60.0));
    c.op = rng() % 2 ? PathOp::Combine : ops[rng() % ops.size()];
    c.rule = rng() % 2 ? FillRule::EvenOdd : FillRule::NonZero;
    s.comps.push_back(std::move(c));
  }
  return s;
}

// Small rectangles around, inside, and beside the scene.
Rect random_small_rect(std::mt19937& rng) {
  const int x0 = -50 + static_cast<int>(rng() % 120);
  const int y0 = -8 + static_cast<int>(rng() % 36);
  return Rect{x0, y0, x0 + 1 + static_cast<int>(rng() % 12), y0 + 1 + static_cast<int>(rng() % 6)};
}

std::vector<float> rendered(const Rasterizer& r, const Rect& rect, RenderWork* work = nullptr) {
  std::vector<float> out(static_cast<std::size_t>(rect.width() * rect.height()));
  r.render_into(rect, out, work);
  return out;
}

// ---- Tests ------------------------------------------------------------------------------

// Small requests anywhere (the scenes straddle the block boundary at x = 0): bit for bit
// the row-by-row method with the edges wholly left of each block folded and those wholly
// right of it dropped, and within float rounding of the plain method (which differs only
// in the sub-band cuts and the order of the first cell's additions that the far edges
// bring).
TEST(RasterRequest, SmallRequestsMatchTheReference) {
  std::mt19937 rng(99);
  for (int trial = 0; trial < 500; ++trial) {
    const Scene scene = random_scene(rng);
    const Rasterizer r = scene.build();
    for (int k = 0; k < 4; ++k) {
      const Rect rect = random_small_rect(rng);
      const std::vector<float> got = rendered(r, rect);
      ASSERT_EQ(got, block_reference(r, rect, true)) << "trial " << trial << " request " << k;
      const std::vector<float> plain = reference(r, rect, false);
      for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_NEAR(got[i], plain[i], 1e-6f) << "trial " << trial << " request " << k;
      }
    }
  }
}

// A request inside one block whose columns take in all the geometry has nothing to fold
// or drop: the result is the plain method's, bit for bit. (The scenes are moved right
// into the block [0, 256).)
TEST(RasterRequest, RequestsSpanningTheGeometryMatchThePlainMethodExactly) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 150; ++trial) {
    Scene scene = random_scene(rng);
    for (SceneComponent& c : scene.comps) {
      for (Polygon& p : c.polys) {
        for (Point& q : p) q.x += 100.0;
      }
    }
    const Rasterizer r = scene.build();
    const auto& b = *r.bounds();
    const auto x0 = static_cast<std::int32_t>(std::floor(b[0])) - 1 - static_cast<int>(rng() % 3);
    const auto x1 = static_cast<std::int32_t>(std::ceil(b[2])) + 1 + static_cast<int>(rng() % 3);
    const std::int32_t y0 = -8 + static_cast<int>(rng() % 30);
    const Rect rect{x0, y0, x1, y0 + 1 + static_cast<int>(rng() % 8)};
    EXPECT_EQ(rendered(r, rect), reference(r, rect, false)) << "trial " << trial;
  }
}

// A stroke is many small overlapping polygons: a row holds hundreds of edges whose ends
// cut it into many pieces, neighbours cross, and runs share edges with their joins and
// caps. Strokes of a wobbly polyline with both flat and steep stretches, inside one
// block, are bit for bit the plain method.
TEST(RasterRequest, DenseStrokesMatchThePlainMethodExactly) {
  struct Case {
    LineJoin join;
    LineCap cap;
    std::vector<double> dashes;
    double width;
  };
  const Case cases[] = {
      {LineJoin::Round, LineCap::Butt, {}, 6.0},
      {LineJoin::Miter, LineCap::Square, {5.0, 2.0}, 3.0},
      {LineJoin::Bevel, LineCap::Round, {1.0, 3.0}, 4.0},
  };
  curves::Polyline line;
  for (int i = 0; i <= 200; ++i) {
    const double a = 0.07 * i;
    line.points.push_back({4.0 + 1.2 * i, 16.0 + 9.0 * std::sin(a) + 3.0 * std::sin(13.0 * a)});
    line.is_knot.push_back(true);
  }
  const std::size_t rows = brevanto::testing::scaled(36, 8);
  for (const Case& c : cases) {
    stroke::StrokeStyle style;
    style.width = c.width;
    style.miter_limit = 4.0;
    style.join = c.join;
    style.cap = c.cap;
    style.dashes = c.dashes;
    const std::vector<Polygon> polys = stroke::stroke_polygons({&line, 1}, style, 0.01);
    Rasterizer r;
    r.add_component(polys, PathOp::Combine, FillRule::NonZero);
    const Rect rect{0, -2, 256, -2 + static_cast<std::int32_t>(rows)};
    EXPECT_EQ(rendered(r, rect), reference(r, rect, false)) << static_cast<int>(c.join);
  }
}

// Closed outlines wholly left or wholly right of the blocks the request touches, added to
// any component, change no bit of it.
TEST(RasterRequest, OutlinesWhollyBesideTheRequestChangeNoBit) {
  std::mt19937 rng(321);
  for (int trial = 0; trial < 200; ++trial) {
    const Scene scene = random_scene(rng);
    const Rect rect = random_small_rect(rng);
    // The random rectangles lie in the blocks [-256, 0) and [0, 256).
    const double left = rect.x0 < 0 ? -256.0 : 0.0;
    const double right = rect.x1 > 0 ? 256.0 : 0.0;
    Scene beside = scene;
    for (SceneComponent& c : beside.comps) {
      const int n = static_cast<int>(rng() % 4);
      for (int i = 0; i < n; ++i) {
        // Left ones may touch the left side, right ones the right side.
        c.polys.push_back(rng() % 2 ? random_shape(rng, left - 70.0, left)
                                    : random_shape(rng, right, right + 70.0));
        if (rng() % 3 == 0) std::reverse(c.polys.back().begin(), c.polys.back().end());
      }
    }
    const std::vector<float> want = rendered(scene.build(), rect);
    ASSERT_EQ(rendered(beside.build(), rect), want) << "trial " << trial;
  }
}

// A dashed stroke with round caps along a curve with one long handle: the dashes run
// along the whole width of the curve in every row of a small request at its start, and
// the curve passes a request in its middle twice, with dashes on both sides of it. The
// request's row work follows the edges near it whatever the handle length, where walking
// and sorting all of a row's edges in each of its sub-bands would grow with the square of
// the handle length (about 4.5 edges per pixel of it, and hundreds of sub-bands per row).
// bench/vector_bench.cpp times the same shape at handle lengths 5,610 and 60,000.
TEST(RasterRequest, DashedLongHandleWorkFollowsTheGeometryNearTheRequest) {
  for (double handle_x : {2000.0, 30000.0}) {
    Subpath sp;
    sp.closed = false;
    sp.knots.push_back(Knot{{2.0, 12.0}, {2.0, 12.0}, {handle_x, 30.0}, false});
    sp.knots.push_back(Knot{{22.0, 12.0}, {22.0, 12.0}, {22.0, 12.0}, false});
    ShapeLayer layer;
    layer.path.subpaths.push_back(sp);
    ShapeStroke stroke;
    stroke.width = 3.0f;
    stroke.cap = LineCap::Round;
    stroke.dashes = {1.0f, 3.0f};
    layer.stroke = stroke;
    ASSERT_TRUE(curves::validate_shape(layer.path, layer.stroke).has_value());
    const CompiledShape shape = CompiledShape::create(layer, Rect{0, 0, 24, 24}, 0.01);
    const Rasterizer& r = shape.stroke->raster;

    for (const Rect rect : {Rect{0, 0, 24, 24}, Rect{200, 0, 224, 24}}) {
      // The edges over the request's rows, those of them that reach its columns, and
      // those that reach the columns of its block [0, 256), where the work is done.
      std::size_t in_rows = 0, near = 0, near_block = 0;
      for (const Edge& e : r.edges()) {
        if (!(e.y_top < rect.y1 && e.y_bottom > rect.y0)) continue;
        ++in_rows;
        const double xa = e.x_top + (std::max<double>(rect.y0, e.y_top) - e.y_top) * e.dx_dy;
        const double xb = e.x_top + (std::min<double>(rect.y1, e.y_bottom) - e.y_top) * e.dx_dy;
        if (std::max(xa, xb) > rect.x0 && std::min(xa, xb) < rect.x1) ++near;
        if (std::max(xa, xb) > 0.0 && std::min(xa, xb) < kColumnBlock) ++near_block;
      }
      ASSERT_GT(in_rows, 20 * near) << handle_x;  // most of the geometry is far away
      ASSERT_GT(in_rows, 3 * near_block) << handle_x;  // also from the block

      RenderWork work;
      const std::vector<float> cov = rendered(r, rect, &work);
      EXPECT_EQ(work.edges_scanned, in_rows);
      // Each row looks at its block's near edges a few times and walks them once per
      // sub-band; its sub-bands come from their ends and crossings.
      const std::size_t rows = static_cast<std::size_t>(rect.height());
      EXPECT_LE(work.row_visits, 2 * near_block * (near_block + rows))
          << handle_x << " at " << rect.x0;
      EXPECT_EQ(cov, block_reference(r, rect, true));
    }
  }
}

// Bit-for-bit equality of two coverage lists.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](float x, float y) {
           return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
         });
}

// The values of `part` (inside `whole`) cut out of the coverage `all` of `whole`.
std::vector<float> crop(const std::vector<float>& all, const Rect& whole, const Rect& part) {
  std::vector<float> out;
  for (std::int32_t y = part.y0; y < part.y1; ++y) {
    const auto row = static_cast<std::size_t>(y - whole.y0) * static_cast<std::size_t>(whole.width());
    for (std::int32_t x = part.x0; x < part.x1; ++x) {
      out.push_back(all[row + static_cast<std::size_t>(x - whole.x0)]);
    }
  }
  return out;
}

// Renders `whole` as requests of w x h pixels (the last ones cut at its sides).
std::vector<float> rendered_in_pieces(const Rasterizer& r, const Rect& whole, std::int32_t w,
                                      std::int32_t h) {
  std::vector<float> out(static_cast<std::size_t>(whole.width() * whole.height()));
  for (std::int32_t y = whole.y0; y < whole.y1; y += h) {
    for (std::int32_t x = whole.x0; x < whole.x1; x += w) {
      const Rect part{x, y, std::min(x + w, whole.x1), std::min(y + h, whole.y1)};
      const std::vector<float> v = rendered(r, part);
      std::size_t k = 0;
      for (std::int32_t py = part.y0; py < part.y1; ++py) {
        for (std::int32_t px = part.x0; px < part.x1; ++px) {
          out[static_cast<std::size_t>(py - whole.y0) * static_cast<std::size_t>(whole.width()) +
              static_cast<std::size_t>(px - whole.x0)] = v[k++];
        }
      }
    }
  }
  return out;
}

// A pixel's value does not depend on the request: for scenes spread over the blocks
// [-256, 0), [0, 256) and [256, 512), any sub-rectangle (inside one block or straddling
// block sides) is bit for bit the crop of a rectangle taking in all the geometry, and
// 1 x 1 requests, 37-wide strips, tiles and the whole (also through the parallel render)
// give the same bits.
TEST(RasterRequest, EveryRequestSplitGivesTheSameBits) {
  std::mt19937 rng(2024);
  const std::array ops{PathOp::Combine, PathOp::Subtract, PathOp::Intersect, PathOp::Exclude};
  for (int trial = 0; trial < 40; ++trial) {
    Scene scene;
    scene.inverted = rng() % 5 == 0;
    const int count = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < count; ++k) {
      SceneComponent c;
      const int n = 2 + static_cast<int>(rng() % 6);
      for (int i = 0; i < n; ++i) c.polys.push_back(random_shape(rng, -120.0, 380.0));
      // A long thin sliver across the block sides, so that far edges reach into blocks.
      c.polys.push_back({{-200.0 + rng() % 50, 2.0}, {420.0, 3.0 + rng() % 5}, {-180.0, 4.5}});
      c.op = k == 0 ? PathOp::Combine : ops[rng() % ops.size()];
      c.rule = rng() % 2 ? FillRule::EvenOdd : FillRule::NonZero;
      scene.comps.push_back(std::move(c));
    }
    const Rasterizer r = scene.build();
    const auto& b = *r.bounds();
    const Rect whole{static_cast<std::int32_t>(std::floor(b[0])) - 2, -8,
                     static_cast<std::int32_t>(std::ceil(b[2])) + 2, 28};
    const std::vector<float> all = rendered(r, whole);
    ASSERT_TRUE(same_bits(r.render(whole), all)) << "trial " << trial;

    for (int k = 0; k < 30; ++k) {
      std::int32_t x0 = 0;
      switch (k % 3) {
        case 0:  // straddling a block side
          x0 = 256 * (static_cast<std::int32_t>(rng() % 3) - 1) - 1 -
               static_cast<std::int32_t>(rng() % 40);
          break;
        case 1:  // inside one block
          x0 = 256 * (static_cast<std::int32_t>(rng() % 3) - 1) + 1 +
               static_cast<std::int32_t>(rng() % 200);
          break;
        default:
          x0 = whole.x0 + static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(whole.width()));
          break;
      }
      const std::int32_t y0 = -8 + static_cast<std::int32_t>(rng() % 30);
      Rect part{x0, y0, x0 + 1 + static_cast<std::int32_t>(rng() % (k % 3 == 1 ? 50 : 300)),
                y0 + 1 + static_cast<std::int32_t>(rng() % 8)};
      part = Rect::intersect(part, whole);
      if (part.width() <= 0 || part.height() <= 0) continue;
      ASSERT_TRUE(same_bits(rendered(r, part), crop(all, whole, part)))
          << "trial " << trial << " part " << part.x0 << "," << part.y0 << " " << part.x1
          << "," << part.y1;
    }

    ASSERT_TRUE(same_bits(rendered_in_pieces(r, whole, 37, 1), all)) << "trial " << trial;
    ASSERT_TRUE(same_bits(rendered_in_pieces(r, whole, 256, 256), all)) << "trial " << trial;
    // Single pixels over a window across the block side at x = 0.
    const Rect window = Rect::intersect(Rect{-12, -2, 12, 10}, whole);
    ASSERT_TRUE(same_bits(rendered_in_pieces(r, window, 1, 1), crop(all, whole, window)))
        << "trial " << trial;
  }
}

}  // namespace raster_request_test
}  // namespace brevanto::raster
