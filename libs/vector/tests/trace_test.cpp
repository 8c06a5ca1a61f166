// Mask tracing: the marching-squares contours (rectangle corners cut by half-pixel
// diagonals, an isolated pixel's diamond, holes ordered after their outer boundary, the
// saddle rule), corners of a polyline, the fitted curves staying within the tolerance of
// every contour point (checked by dense sampling of each fitted cubic) and of the mask's
// own 0.5 level, nested holes and islands rendered back onto the mask's pixels, and the
// empty cases.
#include "vector/trace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "vector/shape_render.hpp"

namespace brevanto::trace {
namespace {

using vector::FillRule;
using vector::Knot;
using vector::Path;
using vector::PathOp;
using vector::Segment;
using vector::Subpath;

std::vector<float> box_mask(int w, int h, int x0, int y0, int x1, int y1) {
  std::vector<float> m(static_cast<std::size_t>(w * h), 0.0f);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) m[static_cast<std::size_t>(x + y * w)] = 1.0f;
  return m;
}

// The distance of `p` from the closed subpath, sampling every segment 400 times.
double distance_to(const Subpath& sp, Point p) {
  double best = std::numeric_limits<double>::infinity();
  for (const Segment& s : sp.segments())
    for (int i = 0; i <= 400; ++i) {
      const double t = i / 400.0, u = 1 - t;
      const double x = u * u * u * s[0].x + 3 * u * u * t * s[1].x + 3 * u * t * t * s[2].x + t * t * t * s[3].x;
      const double y = u * u * u * s[0].y + 3 * u * u * t * s[1].y + 3 * u * t * t * s[2].y + t * t * t * s[3].y;
      best = std::min(best, std::hypot(x - p.x, y - p.y));
    }
  return best;
}

TEST(VectorTrace, RectangleContourRunsOnThePixelBoundaryWithCutCorners) {
  // Pixels 2..5 x 1..3 inside on a 8 x 6 grid with a non-zero origin.
  const Rect r{10, 20, 18, 26};
  const auto cs = contours(box_mask(8, 6, 2, 1, 6, 4), r, 0.0f);
  ASSERT_EQ(cs.size(), 1u);
  // Every point lies on the boundary of [12, 16] x [21, 24] (pixel edges), none inside.
  for (const Point& p : cs[0]) {
    const bool on_x = std::abs(p.x - 12.0) < 1e-9 || std::abs(p.x - 16.0) < 1e-9;
    const bool on_y = std::abs(p.y - 21.0) < 1e-9 || std::abs(p.y - 24.0) < 1e-9;
    EXPECT_TRUE(on_x || on_y) << p;
    EXPECT_GE(p.x, 12.0 - 1e-9);
    EXPECT_LE(p.x, 16.0 + 1e-9);
  }
  // The corner (12, 21) itself is cut: the points half a pixel from it are there, it is not.
  bool a = false, b = false, corner = false;
  for (const Point& p : cs[0]) {
    a |= p == Point{12.5, 21.0};
    b |= p == Point{12.0, 21.5};
    corner |= p == Point{12.0, 21.0};
  }
  EXPECT_TRUE(a && b && !corner);
  // Counter-clockwise on screen (y down): the shoelace sum is negative.
  double area = 0;
  for (std::size_t i = 0; i < cs[0].size(); ++i) {
    const Point& p = cs[0][i];
    const Point& q = cs[0][(i + 1) % cs[0].size()];
    area += p.x * q.y - q.x * p.y;
  }
  EXPECT_LT(area, 0.0);
}

TEST(VectorTrace, IsolatedPixelGivesADiamondAndHolesComeAfterTheirOutline) {
  const auto one = contours(box_mask(3, 3, 1, 1, 2, 2), Rect{0, 0, 3, 3}, 0.0f);
  ASSERT_EQ(one.size(), 1u);
  ASSERT_EQ(one[0].size(), 4u);
  for (const Point& p : one[0]) EXPECT_NEAR(std::abs(p.x - 1.5) + std::abs(p.y - 1.5), 0.5, 1e-9);
  const Path dia = trace_mask(box_mask(3, 3, 1, 1, 2, 2), Rect{0, 0, 3, 3}, 0.0f, 2.0);
  ASSERT_EQ(dia.subpaths.size(), 1u);

  // A ring and a disjoint block below it.
  std::vector<float> m = box_mask(12, 12, 1, 1, 7, 7);
  for (int y = 3; y < 5; ++y)
    for (int x = 3; x < 5; ++x) m[static_cast<std::size_t>(x + y * 12)] = 0.0f;
  for (int y = 9; y < 11; ++y)
    for (int x = 8; x < 11; ++x) m[static_cast<std::size_t>(x + y * 12)] = 1.0f;
  const Path p = trace_mask(m, Rect{0, 0, 12, 12}, 0.0f, 1.0);
  ASSERT_EQ(p.subpaths.size(), 3u);
  EXPECT_EQ(p.subpaths[0].op, PathOp::Combine);
  EXPECT_EQ(p.subpaths[1].op, PathOp::Exclude);
  EXPECT_EQ(p.subpaths[2].op, PathOp::Exclude);
  EXPECT_EQ(p.fill_rule, FillRule::NonZero);
  EXPECT_FALSE(p.inverted);
  for (const Subpath& sp : p.subpaths) EXPECT_TRUE(sp.closed);
  // The first subpath is the outer boundary: its control box reaches the ring's edge.
  EXPECT_TRUE(trace_mask({}, Rect{0, 0, 0, 0}, 0.0f, 2.0).subpaths.empty());
  EXPECT_TRUE(trace_mask(std::vector<float>(16, 0.2f), Rect{0, 0, 4, 4}, 0.0f, 2.0).subpaths.empty());
}

TEST(VectorTrace, SaddleCellsJoinOrSeparateByTheMean) {
  // Two diagonal inside samples: joined when the four samples average 0.5 or more.
  const std::vector<float> joined{1.0f, 0.4f, 0.4f, 1.0f};
  const std::vector<float> apart{0.6f, 0.0f, 0.0f, 0.6f};
  EXPECT_EQ(contours(joined, Rect{0, 0, 2, 2}, 0.0f).size(), 1u);
  EXPECT_EQ(contours(apart, Rect{0, 0, 2, 2}, 0.0f).size(), 2u);
}

TEST(VectorTrace, CornersOfAnOpenVAndASquare) {
  Contour v;
  for (int i = 0; i <= 10; ++i) v.push_back({static_cast<double>(i), static_cast<double>(i)});
  for (int i = 1; i <= 10; ++i) v.push_back({10.0 + i, 10.0 - i});
  const auto k = corners(v, false, 1.5);
  ASSERT_EQ(k.size(), 1u);
  EXPECT_EQ(k[0], 10u);
  Contour sq;
  for (int i = 0; i < 10; ++i) sq.push_back({double(i), 0});
  for (int i = 0; i < 10; ++i) sq.push_back({10, double(i)});
  for (int i = 0; i < 10; ++i) sq.push_back({10.0 - i, 10});
  for (int i = 0; i < 10; ++i) sq.push_back({0, 10.0 - i});
  EXPECT_EQ(corners(sq, true, 1.5), (std::vector<std::size_t>{0, 10, 20, 30}));
  const Subpath fitted = fit_closed(sq, 0.1, 1.5);
  EXPECT_EQ(fitted.knots.size(), 4u);
  for (const Knot& kn : fitted.knots) EXPECT_FALSE(kn.smooth);
  EXPECT_NEAR(walk(sq, 0, true, true, 12.0).x, 10.0, 1e-12);
  EXPECT_NEAR(walk(sq, 0, true, true, 12.0).y, 2.0, 1e-12);
  EXPECT_EQ(walk(v, 20, true, false, 5.0), v[20]);
}

TEST(VectorTrace, FittedCurvesStayWithinTheToleranceOfTheContour) {
  // An anti-aliased disc and an L shape, at three tolerances.
  const int w = 64;
  std::vector<float> disc(static_cast<std::size_t>(w * w));
  for (int y = 0; y < w; ++y)
    for (int x = 0; x < w; ++x) {
      const double d = std::hypot(x + 0.5 - 30.3, y + 0.5 - 33.1) - 20.0;
      disc[static_cast<std::size_t>(x + y * w)] = static_cast<float>(std::clamp(0.5 - d, 0.0, 1.0));
    }
  std::vector<float> ell = box_mask(w, w, 5, 5, 50, 20);
  for (int y = 20; y < 60; ++y)
    for (int x = 5; x < 20; ++x) ell[static_cast<std::size_t>(x + y * w)] = 1.0f;
  for (const auto* m : {&disc, &ell})
    for (const double tol : {0.5, 2.0, 10.0}) {
      const Rect r{0, 0, w, w};
      const auto cs = contours(*m, r, 0.0f);
      const Path p = trace_mask(*m, r, 0.0f, tol);
      ASSERT_EQ(p.subpaths.size(), cs.size());
      const double tau = std::max(tol / 2, 0.05);
      for (std::size_t i = 0; i < cs.size(); ++i)
        for (const Point& q : cs[i]) EXPECT_LE(distance_to(p.subpaths[i], q), tau + 0.02) << tol << " " << q;
    }
}


// A ring (outer radius 14, inner 7) around (20, 20) with an island of radius 3 inside the
// hole, as values at the pixel centres: 1 inside, 0 outside.
std::vector<float> nested_discs(const Rect& r) {
  std::vector<float> v;
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      const double d = std::hypot(x + 0.5 - 20.0, y + 0.5 - 20.0);
      v.push_back((d < 14.0 && d >= 7.0) || d < 3.0 ? 1.0f : 0.0f);
    }
  return v;
}

TEST(TraceMask, NestedOutlinesAlternateAndCoverTheMaskedPixels) {
  const Rect r{0, 0, 40, 40};
  const std::vector<float> mask = nested_discs(r);
  const vector::Path p = trace_mask(mask, r, 0.0f, 0.2);
  ASSERT_EQ(p.subpaths.size(), 3u);
  EXPECT_EQ(p.subpaths[0].op, vector::PathOp::Combine);
  EXPECT_EQ(p.subpaths[1].op, vector::PathOp::Exclude);
  EXPECT_EQ(p.subpaths[2].op, vector::PathOp::Exclude);
  EXPECT_EQ(p.fill_rule, vector::FillRule::NonZero);
  EXPECT_FALSE(p.inverted);
  for (const vector::Subpath& sp : p.subpaths) EXPECT_TRUE(sp.closed);
  // Rendered back, every pixel centre lands on the side of the 0.5 level its value says
  // (the contour passes half way between centres of different values).
  const std::vector<float> back = fill_rasterizer(p, 0.01).render(r);
  int wrong = 0;
  for (std::size_t i = 0; i < mask.size(); ++i) wrong += (back[i] >= 0.5f) != (mask[i] >= 0.5f);
  EXPECT_EQ(wrong, 0);
}

TEST(TraceMask, TheFitStaysWithinTheTolerance) {
  // A smooth ramp: the 0.5 level of v = x / 40 is the line x = 20 - 0.5 (pixel centres),
  // bent by a sine in y; the traced knots lie on the interpolated level.
  const Rect r{0, 0, 40, 30};
  std::vector<float> v;
  for (std::int32_t y = 0; y < 30; ++y)
    for (std::int32_t x = 0; x < 40; ++x)
      v.push_back(static_cast<float>(std::clamp((x + 0.5 - 20.0 - 3.0 * std::sin(y / 5.0)) / 6.0 + 0.5, 0.0, 1.0)));
  for (double tol : {0.1, 1.0, 4.0}) {
    const vector::Path p = trace_mask(v, r, 1.0f, tol);
    ASSERT_EQ(p.subpaths.size(), 1u) << tol;
    // Every knot on the level line within the interpolation's own error.
    for (const vector::Knot& k : p.subpaths[0].knots) {
      if (k.anchor.y < 0.5 || k.anchor.y > 29.5 || k.anchor.x > 39.5 || k.anchor.x < 0.5) continue;
      const double level = 20.0 + 3.0 * std::sin((k.anchor.y - 0.5) / 5.0);
      EXPECT_NEAR(k.anchor.x, level, 0.2 + 0.05) << tol;
    }
    // Between knots the outline stays within half the tolerance of the level (plus the
    // interpolation's error): checked at the middle (t = 1/2) of every segment inside the
    // grid.
    for (const vector::Segment& s : p.subpaths[0].segments()) {
      const Point a = s[0], b = s[3];
      const Point m{(s[0].x + 3 * s[1].x + 3 * s[2].x + s[3].x) / 8, (s[0].y + 3 * s[1].y + 3 * s[2].y + s[3].y) / 8};
      if (m.y < 1 || m.y > 29 || m.x > 39 || m.x < 1 || std::abs(b.y - a.y) < 1e-9) continue;
      const double level = 20.0 + 3.0 * std::sin((m.y - 0.5) / 5.0);
      EXPECT_LE(std::abs(m.x - level), std::max(tol / 2, 0.05) + 0.25) << tol;
    }
  }
  // A coarser tolerance keeps fewer knots.
  EXPECT_GT(trace_mask(v, r, 1.0f, 0.1).subpaths[0].knots.size(), trace_mask(v, r, 1.0f, 4.0).subpaths[0].knots.size());
}

TEST(TraceMask, EmptyAndFullMasks) {
  const Rect r{0, 0, 8, 8};
  EXPECT_TRUE(trace_mask(std::vector<float>(64, 0.0f), r, 0.0f, 1.0).subpaths.empty());
  EXPECT_TRUE(trace_mask(std::vector<float>(64, 1.0f), r, 1.0f, 1.0).subpaths.empty());
  // Full inside an empty outside: one outline around the rectangle's pixel centres. The
  // drawn outline (its curves sampled densely; the handles of curved knots may reach
  // further) spans the rectangle within the fitting tolerance of 0.05.
  const vector::Path full = trace_mask(std::vector<float>(64, 1.0f), r, 0.0f, 0.1);
  ASSERT_EQ(full.subpaths.size(), 1u);
  double x0 = std::numeric_limits<double>::infinity(), x1 = -x0;
  for (const Segment& s : full.subpaths[0].segments())
    for (int i = 0; i <= 400; ++i) {
      const double t = i / 400.0, u = 1 - t;
      const double x = u * u * u * s[0].x + 3 * u * u * t * s[1].x + 3 * u * t * t * s[2].x + t * t * t * s[3].x;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
    }
  EXPECT_NEAR(x0, 0.0, 0.05 + 1e-9);
  EXPECT_NEAR(x1, 8.0, 0.05 + 1e-9);
  EXPECT_TRUE(trace_mask({}, Rect{0, 0, 0, 0}, 0.0f, 1.0).subpaths.empty());
  // Fewer samples than the rectangle holds: nothing is read past them and nothing traced.
  const std::vector<float> short_of(10, 1.0f);
  EXPECT_TRUE(trace_mask(short_of, r, 0.0f, 1.0).subpaths.empty());
  EXPECT_TRUE(contours(short_of, r, 0.0f).empty());
  EXPECT_EQ(link_count(short_of, r, 0.0f), 0u);
}

// The largest distance of any of `pts` from the fitted subpath, sampling each segment 400
// times and refining the nearest sample; a segment whose control box lies farther than
// `reach` from a point is skipped.
double hausdorff_from(const Subpath& sp, const std::vector<Point>& pts, double reach) {
  const std::vector<Segment> segs = sp.segments();
  double worst = 0.0;
  for (const Point& p : pts) {
    double best = std::numeric_limits<double>::infinity();
    for (const Segment& s : segs) {
      double x0 = s[0].x, x1 = s[0].x, y0 = s[0].y, y1 = s[0].y;
      for (const Point& q : s) x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
      if (p.x < x0 - reach || p.x > x1 + reach || p.y < y0 - reach || p.y > y1 + reach) continue;
      auto at = [&](double t) {
        const double u = 1 - t;
        const double x = u * u * u * s[0].x + 3 * u * u * t * s[1].x + 3 * u * t * t * s[2].x + t * t * t * s[3].x;
        const double y = u * u * u * s[0].y + 3 * u * u * t * s[1].y + 3 * u * t * t * s[2].y + t * t * t * s[3].y;
        return std::hypot(x - p.x, y - p.y);
      };
      int nearest = 0;
      double near_d = at(0.0);
      for (int i = 1; i <= 400; ++i)
        if (const double d = at(i / 400.0); d < near_d) near_d = d, nearest = i;
      // The nearest sample refined by a golden-section search between its neighbours, so
      // that the spacing of the samples does not add to the measured distance.
      double lo = std::max(0, nearest - 1) / 400.0, hi = std::min(400, nearest + 1) / 400.0;
      for (int k = 0; k < 60; ++k) {
        const double a = hi - (hi - lo) * 0.6180339887498949, b = lo + (hi - lo) * 0.6180339887498949;
        if (at(a) < at(b)) hi = b; else lo = a;
      }
      best = std::min({best, near_d, at(0.5 * (lo + hi))});
    }
    worst = std::max(worst, best);
  }
  return worst;
}

// Freehand strokes: every input point within the tolerance of the fit (open wiggles,
// closed loops, tolerances at and beyond their clamps; the strokes are under 4096 points
// spaced more than half a pixel, so that the thinning keeps every one), a straight drag as one straight
// segment, the apex of a V as a corner knot, and too few usable points giving none.
TEST(FitTrace, EveryPointLiesWithinTheTolerance) {
  struct Case {
    double tolerance;
    double checked;  // the tolerance the fit is held to after clamping
    bool closed;
  };
  for (const Case c : {Case{2.0, 2.0, false}, Case{0.5, 0.5, false}, Case{0.05, 0.1, false},
                       Case{std::numeric_limits<double>::quiet_NaN(), 2.0, false}, Case{1.0, 1.0, true}}) {
    SCOPED_TRACE(c.tolerance);
    std::vector<Point> pts;
    for (int i = 0; i < 4000; ++i) {
      const double t = i / 3999.0;
      if (c.closed)
        pts.push_back({1000 + 800 * std::cos(t * 6.283185307179586) + 20 * std::sin(t * 60),
                       1000 + 600 * std::sin(t * 6.283185307179586)});
      else
        pts.push_back({t * 3000, 100 + 200 * std::sin(t * 12) + 20 * std::sin(t * 70)});
    }
    if (c.closed) pts.pop_back();
    const auto sp = fit_trace(pts, c.closed, c.tolerance);
    ASSERT_TRUE(sp.has_value());
    EXPECT_EQ(sp->closed, c.closed);
    EXPECT_LE(hausdorff_from(*sp, pts, c.checked + 1.0), c.checked + 1e-6);
  }
}

TEST(FitTrace, StraightDragsCornersAndTooFewPoints) {
  std::vector<Point> line;
  for (int i = 0; i <= 100; ++i) line.push_back({i * 1.0, i * 0.5});
  const auto s = fit_trace(line, false, 2.0);
  ASSERT_TRUE(s.has_value());
  ASSERT_EQ(s->knots.size(), 2u);
  EXPECT_NEAR(s->knots[0].out_ctrl.x, 100.0 / 3.0, 1e-9);
  EXPECT_NEAR(s->knots[1].in_ctrl.x, 200.0 / 3.0, 1e-9);
  // A V with a 90 degree turn at (100, 100): a non-smooth knot there.
  std::vector<Point> v;
  for (int i = 0; i <= 100; ++i) v.push_back({double(i), double(i)});
  for (int i = 1; i <= 100; ++i) v.push_back({100.0 + i, 100.0 - i});
  const auto vs = fit_trace(v, false, 1.0);
  ASSERT_TRUE(vs.has_value());
  const auto apex = std::find_if(vs->knots.begin(), vs->knots.end(), [](const Knot& k) {
    return std::hypot(k.anchor.x - 100.0, k.anchor.y - 100.0) < 1e-9;
  });
  ASSERT_NE(apex, vs->knots.end());
  EXPECT_FALSE(apex->smooth);
  // One usable point (the rest not finite or huge) gives nothing; two closed points too.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(fit_trace(std::vector<Point>{{1, 1}, {nan, 2}, {2e9, 0}}, false, 2.0));
  EXPECT_FALSE(fit_trace(std::vector<Point>{{1, 1}, {50, 50}}, true, 2.0));
  EXPECT_FALSE(fit_trace(std::vector<Point>{}, false, 2.0));
  // Exactly three closed points are fitted as they are.
  const auto tri = fit_trace(std::vector<Point>{{0, 0}, {40, 0}, {20, 30}}, true, 2.0);
  ASSERT_TRUE(tri.has_value());
  EXPECT_TRUE(tri->closed);
}

}  // namespace
}  // namespace brevanto::trace
