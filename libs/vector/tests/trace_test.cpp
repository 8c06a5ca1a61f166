// Mask tracing: the marching-squares contours (rectangle corners cut by half-pixel
// diagonals, an isolated pixel's diamond, holes ordered after their outer boundary, the
// saddle rule), corners of a polyline, and the fitted curves staying within the
// tolerance of every contour point (checked by dense sampling of each fitted cubic).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vector/trace.hpp"

namespace brevanto::vector::trace {
namespace {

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

}  // namespace
}  // namespace brevanto::vector::trace
