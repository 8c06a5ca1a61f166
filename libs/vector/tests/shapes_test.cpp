/*
 * Tests the functions that turn live shape parameters into Bezier paths: rectangles, rounded
 * rectangles, ellipses, polygons, stars and lines. Each result is checked knot by knot, as the
 * order and number of knots count as much as the outline. Shared helpers check that a path is a
 * single closed subpath with default settings and that its corners are straight. The live_path
 * checks then require the same path from the parameter struct as from the direct call.
 */
#include "vector/shapes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace brevanto::shapes {
namespace shapes_test {
using vector::FillRule;
using vector::Knot;
using vector::LiveShape;
using vector::Path;
using vector::PathOp;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Handle length, as a fraction of the radius, that makes one cubic segment approximate a quarter
// circle: 4/3 * (sqrt(2) - 1).
constexpr double K = 0.5522847498307935;

std::vector<Point> anchors(const Path& p) {
  std::vector<Point> out;
  for (const Knot& k : p.subpaths.at(0).knots) out.push_back(k.anchor);
  return out;
}

// One closed Combine subpath, NonZero, not inverted.
void expect_common(const Path& p) {
  // A failed ASSERT leaves only this helper, not the calling test. It is here to protect the
  // indexing of subpaths[0] below.
  ASSERT_EQ(p.subpaths.size(), 1u);
  EXPECT_TRUE(p.subpaths[0].closed);
  EXPECT_EQ(p.subpaths[0].op, PathOp::Combine);
  EXPECT_EQ(p.fill_rule, FillRule::NonZero);
  EXPECT_FALSE(p.inverted);
}

void expect_corners(const Path& p) {
  for (const Knot& k : p.subpaths.at(0).knots) {
    EXPECT_EQ(k.in_ctrl, k.anchor);
    EXPECT_EQ(k.out_ctrl, k.anchor);
    EXPECT_FALSE(k.smooth);
  }
}

void expect_near(Point a, Point b) {
  EXPECT_NEAR(a.x, b.x, 1e-9);
  EXPECT_NEAR(a.y, b.y, 1e-9);
}

// The corners of x = 10, y = 20, width 30, height 40, clockwise from the top left.
const std::vector<Point> kBox{{10, 20}, {40, 20}, {40, 60}, {10, 60}};

TEST(LiveShapes, PlainAndZeroRadiusRectangles) {
  const Path r = rect(10, 20, 30, 40);
  expect_common(r);
  expect_corners(r);
  EXPECT_EQ(anchors(r), kBox);
  EXPECT_EQ(rounded_rect({0, 0, 0, 0}, 10, 20, 30, 40), r);
  EXPECT_EQ(rounded_rect({-1, kNaN, 0, -5}, 10, 20, -30, 40), r);  // |w|, no radius
  // Negative sizes lose their sign but do not mirror the box: (10, 20) stays the top left corner,
  // so x runs from 10 to 40 and not from -20 to 10.
  EXPECT_EQ(anchors(rounded_rect({0, 0, 0, 0}, 10, 20, -30, -40)), kBox);
  EXPECT_EQ(live_path(LiveShape::Rect{{10, 20, 30, 40}, {0, 0, 0, 0}}), r);
}

// Radius 10 on a side of 20 makes neighbouring arcs meet at the edge midpoints. The two knots that
// would coincide there become one, giving four instead of eight.
TEST(LiveShapes, RoundedSquareIsACircle) {
  const Path c = rounded_rect({10, 10, 10, 10}, 0, 0, 20, 20);
  expect_common(c);
  const auto& k = c.subpaths[0].knots;
  ASSERT_EQ(k.size(), 4u);
  EXPECT_EQ(anchors(c), (std::vector<Point>{{10, 0}, {20, 10}, {10, 20}, {0, 10}}));
  // Each knot has one handle on each side, at the quarter-circle distance.
  expect_near(k[0].in_ctrl, {10 - 10 * K, 0});
  expect_near(k[0].out_ctrl, {10 + 10 * K, 0});
  expect_near(k[1].in_ctrl, {20, 10 - 10 * K});
  expect_near(k[1].out_ctrl, {20, 10 + 10 * K});
  expect_near(k[2].in_ctrl, {10 + 10 * K, 20});
  expect_near(k[2].out_ctrl, {10 - 10 * K, 20});
  expect_near(k[3].in_ctrl, {0, 10 + 10 * K});
  expect_near(k[3].out_ctrl, {0, 10 - 10 * K});
}

TEST(LiveShapes, OversizedRadiusIsScaled) {
  // The radius of 100 is scaled by 50 / 100 to fit the side. Its arc then ends exactly on the top
  // right and bottom left corners, whose knots merge with the arc's ends, leaving three.
  const Path p = rounded_rect({100, 0, 0, 0}, 0, 0, 50, 50);
  const auto& k = p.subpaths.at(0).knots;
  EXPECT_EQ(anchors(p), (std::vector<Point>{{50, 0}, {50, 50}, {0, 50}}));
  // The closing segment is the quarter circle of radius 50 from (0, 50) back to (50, 0).
  ASSERT_EQ(k.size(), 3u);
  expect_near(k[2].out_ctrl, {0, 50 - 50 * K});
  expect_near(k[0].in_ctrl, {50 - 50 * K, 0});
  // The edge from (50, 0) down to (50, 50) is straight, so this knot has a handle on its arc side
  // only.
  EXPECT_EQ(k[0].out_ctrl, k[0].anchor);
  // A zero-width rectangle scales every radius to 0: the plain rectangle.
  EXPECT_EQ(rounded_rect({5, 5, 5, 5}, 0, 0, 0, 20), rect(0, 0, 0, 20));
}

TEST(LiveShapes, RoundedCornersRunClockwiseFromTheTopEdge) {
  // Radii are given from the top left corner clockwise. A rounded corner yields two knots, such as
  // (10, 7) and (7, 10) for radius 3, and a square one yields a single knot. The top left arc is
  // split over the ends of the list: it starts at the last knot, (0, 2), and closes at the first,
  // (2, 0).
  const Path p = rounded_rect({2, 0, 3, 0}, 0, 0, 10, 10);
  EXPECT_EQ(anchors(p), (std::vector<Point>{{2, 0}, {10, 0}, {10, 7}, {7, 10}, {0, 10}, {0, 2}}));
}

TEST(LiveShapes, Ellipse) {
  const Path e = ellipse(0, 0, 100, 50);
  expect_common(e);
  EXPECT_EQ(anchors(e), (std::vector<Point>{{50, 0}, {100, 25}, {50, 50}, {0, 25}}));
  const Knot& top = e.subpaths[0].knots[0];
  EXPECT_TRUE(top.smooth);
  EXPECT_DOUBLE_EQ(top.in_ctrl.x, 50 - 50 * K);
  EXPECT_DOUBLE_EQ(top.out_ctrl.x, 50 + 50 * K);
  EXPECT_EQ(live_path(LiveShape::Ellipse{{0, 0, 100, 50}}), e);
}

TEST(LiveShapes, PolygonsAndStars) {
  // Fewer than three sides are raised to 3, and the check after the loop shows the upper limit of
  // 100.
  for (std::uint32_t sides : {0u, 1u, 2u, 3u}) {
    const Path t = polygon(sides, 0, 0, 10, 10, 0);
    expect_common(t);
    expect_corners(t);
    ASSERT_EQ(t.subpaths[0].knots.size(), 3u);
    expect_near(t.subpaths[0].knots[0].anchor, {5, 0});  // top centre
  }
  EXPECT_EQ(polygon(1000, 0, 0, 10, 10, 0).subpaths[0].knots.size(), 100u);

  // A ratio of 0.5 puts an inner vertex at half the radius between each two outer ones, so five
  // points give ten knots, with the inner ones at odd indices.
  const Path star = polygon(5, 0, 0, 20, 20, 0.5);
  const auto a = anchors(star);
  ASSERT_EQ(a.size(), 10u);
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double radius = std::hypot(a[i].x - 10, a[i].y - 10);
    EXPECT_NEAR(radius, i % 2 ? 5.0 : 10.0, 1e-9) << i;
    // Vertex i at angle i * 36 degrees clockwise from the top.
    const double theta = i * 2 * M_PI / 10 - M_PI / 2;
    expect_near(a[i], {10 + radius * std::cos(theta), 10 + radius * std::sin(theta)});
  }
  // Ratios of 1, 0, below 0 or NaN give no star, just the plain pentagon.
  for (double ratio : {1.0, 0.0, -1.0, kNaN})
    EXPECT_EQ(polygon(5, 0, 0, 20, 20, ratio).subpaths[0].knots.size(), 5u) << ratio;
  EXPECT_EQ(live_path(LiveShape::Polygon{{0, 0, 20, 20}, 5, 0.5}), star);
}

TEST(LiveShapes, Lines) {
  // The weight is split evenly, so a weight of 2 puts the long sides at y = 1 and y = -1.
  const Path l = line(0, 0, 10, 0, 2);
  expect_common(l);
  expect_corners(l);
  EXPECT_EQ(anchors(l), (std::vector<Point>{{0, 1}, {10, 1}, {10, -1}, {0, -1}}));
  // Coinciding ends: a vertical segment of length `weight` through the point.
  EXPECT_EQ(anchors(line(3, 4, 3, 4, 2)), (std::vector<Point>{{3, 5}, {3, 5}, {3, 3}, {3, 3}}));
  // A negative or NaN weight acts as 0: the quadrilateral collapses onto the line but keeps its
  // four knots.
  for (double w : {-3.0, kNaN})
    EXPECT_EQ(anchors(line(0, 0, 10, 0, w)),
              (std::vector<Point>{{0, 0}, {10, 0}, {10, 0}, {0, 0}}));
  EXPECT_EQ(live_path(LiveShape::Line{{0, 0}, {10, 0}, 2}), l);
}

}  // namespace
}  // namespace brevanto::shapes
