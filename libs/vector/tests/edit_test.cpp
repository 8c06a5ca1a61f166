// Direct path editing: the hit priorities and ties, the segment point against a dense
// sampling of the Bezier, boxes and subpaths, and each edit's result and refusals (a
// refused edit leaves the path as it was).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "vector/edit.hpp"

namespace brevanto::vector::edit {
namespace {

Knot corner(double x, double y) { return {{x, y}, {x, y}, {x, y}, false}; }
Knot smooth(double x, double y, double hx, double hy) { return {{x, y}, {x - hx, y - hy}, {x + hx, y + hy}, true}; }
Path path_of(std::vector<Subpath> s) { return Path{std::move(s)}; }

// A closed curved triangle and an open straight line.
Path sample_path() {
  return path_of({Subpath{true, {smooth(0, 0, 10, 0), smooth(100, 0, 0, 10), corner(50, 80)}},
                  Subpath{false, {corner(200, 0), corner(300, 0)}}});
}

TEST(VectorEdit, HitPrioritiesAndTies) {
  const Path p = sample_path();
  // A shown handle within the radius wins over a nearer anchor.
  EXPECT_EQ(hit(p, {{0, 0, HandleSide::Out}}, {4, 0}, 6.0), Hit(HandleHit{{0, 0, HandleSide::Out}}));
  // Without shown handles the anchor wins; out-of-range handle entries are skipped.
  EXPECT_EQ(hit(p, {{9, 0, HandleSide::In}}, {4, 0}, 6.0), Hit(AnchorHit{{0, 0}}));
  // Two anchors at equal distance: the earlier one.
  const Path two = path_of({Subpath{false, {corner(0, 0), corner(10, 0)}}});
  EXPECT_EQ(hit(two, {}, {5, 0}, 5.0), Hit(AnchorHit{{0, 0}}));
  // The radius is inclusive; beyond it nothing.
  EXPECT_EQ(hit(two, {}, {0, 3}, 3.0), Hit(AnchorHit{{0, 0}}));
  EXPECT_FALSE(hit(p, {}, {150, 500}, 6.0));
  EXPECT_FALSE(hit(p, {}, {NAN, 0}, 6.0));
  // A straight segment's point: the open line's middle.
  const auto s = hit(p, {}, {250, 2}, 6.0);
  ASSERT_TRUE(s && std::holds_alternative<SegmentHit>(*s));
  EXPECT_EQ(std::get<SegmentHit>(*s).subpath, 1u);
  EXPECT_NEAR(std::get<SegmentHit>(*s).t, 0.5, 1.0 / 512.0);
}

// The segment point found agrees with a dense sampling of the curve within the fine step.
TEST(VectorEdit, SegmentHitAgreesWithDenseSampling) {
  const Path p = sample_path();
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-10.0, 110.0);
  int checked = 0;
  for (int i = 0; i < 300; ++i) {
    const Point at{u(rng), u(rng) * 0.8};
    const auto h = hit(p, {}, at, 8.0);
    if (!h || !std::holds_alternative<SegmentHit>(*h)) continue;
    const SegmentHit sh = std::get<SegmentHit>(*h);
    const Segment seg = p.subpaths[sh.subpath].segments()[sh.segment];
    double best = INFINITY;
    for (int k = 0; k <= 20000; ++k) {
      const Point q = eval(seg, k / 20000.0);
      best = std::min(best, std::hypot(q.x - at.x, q.y - at.y));
    }
    const Point q = eval(seg, sh.t);
    EXPECT_LE(std::hypot(q.x - at.x, q.y - at.y), best + 0.05) << at.x << "," << at.y;
    EXPECT_LE(best, 8.0);
    ++checked;
  }
  EXPECT_GT(checked, 5);
}

TEST(VectorEdit, BoxesAndSubpaths) {
  const Path p = sample_path();
  const std::vector<KnotRef> want{{0, 0}, {0, 1}};
  EXPECT_EQ(anchors_in(p, {0, 0}, {100, 10}), want);
  EXPECT_EQ(anchors_in(p, {100, 10}, {0, 0}), want);  // corners in either order, borders in
  EXPECT_EQ(subpath_anchors(p, 1), (std::vector<KnotRef>{{1, 0}, {1, 1}}));
  EXPECT_TRUE(subpath_anchors(p, 5).empty());
}

TEST(VectorEdit, AddAnchor) {
  Path line = path_of({Subpath{false, {corner(0, 0), corner(10, 0)}}});
  ASSERT_EQ(add_anchor(line, {0, 0}, 0.5), (KnotRef{0, 1}));
  EXPECT_EQ(line.subpaths[0].knots[1], corner(5, 0));
  EXPECT_EQ(line.subpaths[0].knots[0], corner(0, 0));
  // A curved segment keeps its shape.
  Path curve = sample_path();
  const Segment before = curve.subpaths[0].segments()[0];
  ASSERT_TRUE(add_anchor(curve, {0, 0}, 0.3));
  EXPECT_TRUE(curve.subpaths[0].knots[1].smooth);
  const auto after = curve.subpaths[0].segments();
  for (double t : {0.1, 0.2, 0.3}) {
    const Point a = eval(before, t), b = eval(after[0], t / 0.3);
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
  }
  // The closing segment appends the knot and changes knot 0's in handle.
  Path tri = sample_path();
  const Point in0 = tri.subpaths[0].knots[0].in_ctrl;
  ASSERT_EQ(add_anchor(tri, {0, 2}, 0.5), (KnotRef{0, 3}));
  EXPECT_NE(tri.subpaths[0].knots[0].in_ctrl, in0);
  // Refusals leave the path unchanged.
  Path q = sample_path();
  for (auto [seg, t, msg] : std::vector<std::tuple<KnotRef, double, std::string>>{
           {{0, 0}, 0.0, "`t` must be strictly between 0 and 1"},
           {{0, 0}, 1.0, "`t` must be strictly between 0 and 1"},
           {{0, 0}, NAN, "`t` must be strictly between 0 and 1"},
           {{1, 1}, 0.5, "no segment leaves knot 1 of subpath 1"},
           {{4, 0}, 0.5, "no subpath 4"}}) {
    const auto r = add_anchor(q, seg, t);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), msg);
    EXPECT_EQ(q, sample_path());
  }
}

TEST(VectorEdit, HandlesBendsMovesConvertsDeletes) {
  Path p = path_of({Subpath{false, {smooth(0, 0, 5, 0), corner(20, 0)}}});
  ASSERT_TRUE(move_handle(p, {0, 0}, HandleSide::Out, false, {0, 10}));
  EXPECT_EQ(p.subpaths[0].knots[0].in_ctrl, (Point{0, -5}));
  Path ind = path_of({Subpath{false, {smooth(0, 0, 5, 0), corner(20, 0)}}});
  ASSERT_TRUE(move_handle(ind, {0, 0}, HandleSide::Out, true, {0, 10}));
  EXPECT_EQ(ind.subpaths[0].knots[0].in_ctrl, (Point{-5, 0}));
  EXPECT_FALSE(ind.subpaths[0].knots[0].smooth);
  EXPECT_EQ(move_handle(ind, {0, 7}, HandleSide::In, false, {}).error(), "no knot 7 in subpath 0");

  // Bend at 0.5 moves the midpoint by exactly the movement; anchors stay.
  Path c = path_of({Subpath{false, {{{0, 0}, {0, 0}, {10, 10}, false}, {{30, 0}, {20, 10}, {30, 0}, false}}}});
  const Point mid = eval(c.subpaths[0].segments()[0], 0.5);
  ASSERT_TRUE(bend_segment(c, {0, 0}, {3, 4}, 0.5));
  const Point moved = eval(c.subpaths[0].segments()[0], 0.5);
  EXPECT_NEAR(moved.x - mid.x, 3.0, 1e-9);
  EXPECT_NEAR(moved.y - mid.y, 4.0, 1e-9);
  EXPECT_EQ(c.subpaths[0].knots[0].anchor, (Point{0, 0}));
  // t = 0 is taken as 0.05.
  Path c0 = path_of({Subpath{false, {{{0, 0}, {0, 0}, {10, 10}, false}, {{30, 0}, {20, 10}, {30, 0}, false}}}});
  const Point at05 = eval(c0.subpaths[0].segments()[0], 0.05);
  ASSERT_TRUE(bend_segment(c0, {0, 0}, {1, 1}, 0.0));
  const Point b05 = eval(c0.subpaths[0].segments()[0], 0.05);
  EXPECT_NEAR(b05.x - at05.x, 1.0, 1e-9);
  // A straight segment drags both end knots.
  Path line = path_of({Subpath{false, {corner(0, 0), corner(10, 0), corner(20, 0)}}});
  ASSERT_TRUE(bend_segment(line, {0, 0}, {0, 5}, 0.5));
  EXPECT_EQ(line.subpaths[0].knots[0], corner(0, 5));
  EXPECT_EQ(line.subpaths[0].knots[1], corner(10, 5));
  EXPECT_EQ(line.subpaths[0].knots[2], corner(20, 0));

  // A knot listed twice moves once; one bad entry moves nothing.
  Path m = path_of({Subpath{false, {corner(0, 0), corner(10, 0)}}});
  ASSERT_TRUE(move_anchors(m, {{0, 1}, {0, 1}}, {1, 2}));
  EXPECT_EQ(m.subpaths[0].knots[1], corner(11, 2));
  const Path kept = m;
  EXPECT_EQ(move_anchors(m, {{0, 0}, {0, 9}}, {1, 1}).error(), "no knot 9 in subpath 0");
  EXPECT_EQ(m, kept);

  Path cv = path_of({Subpath{false, {corner(1, 1)}}});
  ASSERT_TRUE(convert_point(cv, {0, 0}, Point{3, 4}));
  EXPECT_EQ(cv.subpaths[0].knots[0], (Knot{{1, 1}, {-1, -2}, {3, 4}, true}));
  ASSERT_TRUE(convert_point(cv, {0, 0}, std::nullopt));
  EXPECT_EQ(cv.subpaths[0].knots[0], corner(1, 1));

  EXPECT_EQ(delete_anchor(cv, {0, 0}).error(), "can't delete the path's only anchor point; delete the path instead");
  Path two = path_of({Subpath{false, {corner(0, 0)}}, Subpath{false, {corner(5, 5)}}});
  EXPECT_EQ(delete_anchor(two, {0, 0}), true);
  EXPECT_EQ(two.subpaths.size(), 1u);
  Path closed = path_of({Subpath{true, {corner(0, 0), corner(5, 5)}}});
  EXPECT_EQ(delete_anchor(closed, {0, 1}), false);
  EXPECT_TRUE(closed.subpaths[0].closed);
  EXPECT_EQ(closed.subpaths[0].knots.size(), 1u);
}

// The Curvature Pen's knots: every user point is kept as an anchor; the three-point open
// case and a closed loop have the handles their neighbours give; corners and short paths
// keep retracted handles.
TEST(VectorEdit, CurvatureKnotsRunThroughEveryPoint) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-500.0, 500.0);
  for (int round = 0; round < 50; ++round) {
    std::vector<Point> pts(std::size_t(1 + round % 9));
    for (Point& p : pts) p = {u(rng), u(rng)};
    std::vector<bool> corners(pts.size() / 2, false);
    if (!corners.empty()) corners[0] = true;
    for (bool closed : {false, true}) {
      const auto k = curvature_knots(pts, corners, closed);
      ASSERT_EQ(k.size(), pts.size());
      for (std::size_t i = 0; i < pts.size(); ++i) EXPECT_EQ(k[i].anchor, pts[i]);
    }
  }
  // Open, three points, no corners.
  const std::vector<Point> three{{0, 0}, {30, 30}, {60, 0}};
  const auto k = curvature_knots(three, {}, false);
  EXPECT_NEAR(k[1].out.y, 30.0, 1e-12);  // parallel to p2 - p0
  EXPECT_NEAR(k[1].in.y, 30.0, 1e-12);
  EXPECT_NEAR(k[1].out.x - 30.0, std::hypot(30.0, 30.0) / 3.0, 1e-12);
  EXPECT_EQ(k[0].in, three[0]);
  EXPECT_EQ(k[2].out, three[2]);
  const double want = std::hypot(30.0, 30.0) / 3.0;
  EXPECT_NEAR(std::hypot(k[0].out.x, k[0].out.y), want, 1e-12);
  // Point 0's handle points at point 1's in handle.
  const double cross = k[0].out.x * k[1].in.y - k[0].out.y * k[1].in.x;
  EXPECT_NEAR(cross, 0.0, 1e-9);
  // Closed square: chords between neighbours; a corner keeps its handles retracted.
  const std::vector<Point> sq{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const auto c = curvature_knots(sq, {false, true}, true);
  EXPECT_EQ(c[1].in, sq[1]);
  EXPECT_EQ(c[1].out, sq[1]);
  // Along (10, 0) - (0, 10), a third of each 10-long side on either side.
  EXPECT_NEAR(c[0].out.x - c[0].in.x, 20.0 / 3.0 / std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(c[0].out.y - c[0].in.y, -20.0 / 3.0 / std::sqrt(2.0), 1e-12);
  // One or two points: straight.
  for (const auto& two : {std::vector<Point>{{1, 2}}, std::vector<Point>{{1, 2}, {5, 6}}})
    for (const auto& t : curvature_knots(two, {}, true)) {
      EXPECT_EQ(t.in, t.anchor);
      EXPECT_EQ(t.out, t.anchor);
    }
}

// A segment under an affine map stays one piece (the map is exact on cubics); under a
// bending warp the pieces follow the mapped curve within 0.1 px at t = 1/4, 1/2, 3/4 and
// join end to end in curve order; depth 0 always gives one piece.
TEST(VectorEdit, SplitMappedFollowsTheMapping) {
  const Segment s{Point{0, 0}, Point{30, 80}, Point{70, -40}, Point{100, 0}};
  const std::function<Point(Point)> affine = [](Point p) { return Point{2 * p.x + 0.5 * p.y + 3, -p.x + p.y - 7}; };
  std::vector<Segment> out;
  split_mapped(s, affine, 6, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (Segment{affine(s[0]), affine(s[1]), affine(s[2]), affine(s[3])}));
  const std::function<Point(Point)> bend = [](Point p) {
    return Point{p.x, p.y + 40.0 * std::sin(p.x / 100.0 * 3.14159265358979)};
  };
  out.clear();
  split_mapped(s, bend, 6, out);
  ASSERT_GT(out.size(), 1u);
  ASSERT_LE(out.size(), 64u);
  EXPECT_EQ(out.front()[0], bend(s[0]));
  EXPECT_EQ(out.back()[3], bend(s[3]));
  for (std::size_t i = 1; i < out.size(); ++i) EXPECT_NEAR(std::hypot(out[i][0].x - out[i - 1][3].x, out[i][0].y - out[i - 1][3].y), 0.0, 1e-9);
  // Each piece, found back on the unmapped curve by its end points, is faithful.
  double t0 = 0.0;
  for (const Segment& piece : out) {
    double t1 = t0;
    for (double t = t0; t <= 1.0 + 1e-12; t += 1.0 / 4096.0)
      if (std::hypot(bend(eval(s, t)).x - piece[3].x, bend(eval(s, t)).y - piece[3].y) < 1e-6) t1 = t;
    for (const double f : {0.25, 0.5, 0.75}) {
      const Point want = bend(eval(s, t0 + f * (t1 - t0)));
      const Point got = eval(piece, f);
      EXPECT_LE(std::hypot(want.x - got.x, want.y - got.y), 0.1);
    }
    t0 = t1;
  }
  out.clear();
  split_mapped(s, bend, 0, out);
  EXPECT_EQ(out.size(), 1u);
}

}  // namespace
}  // namespace brevanto::vector::edit
