// The Free Transform box: the hit test's ties and the even-odd rule, every handle drag
// under its modifiers on a 100 x 50 box, the convexity guard, the pivot carried with the
// box, the rotation cursor's zone, the numeric scale and turn about the pivot, and the
// readout texts. Shapes are checked against an independent projective solve (a plain
// 8 x 8 elimination written here) where the box's own map is what is being tested.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/core/app.hpp"
#include "interface/program/host.hpp"
#include "interface/tools/transform/box.hpp"
#include "interface/tools/transform/transform_tool.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface::transform_tool {
namespace {

// Corners run from the top left through top right and bottom right to bottom left, so with y
// pointing down corner 2 is the bottom right one. Edge i joins corner i to corner i + 1, which
// makes edge 0 the top and edge 1 the right side. The pivot starts at the centre, (50, 25) for the
// default size.
TransformSession box(double w = 100.0, double h = 50.0) {
  TransformSession t;
  t.rect = {0.0, 0.0, w, h};
  t.quad = rect_quad(t.rect);
  t.pivot = {w / 2.0, h / 2.0};
  t.interpolation = "bicubic";
  return t;
}

// Corners are compared index by index, so a box with the right outline but its corners renumbered
// fails. That matters after a turn or a mirror, where corner 0 must have travelled with the box.
void expect_quad(const Quad& got, const Quad& want, double tol = 1e-9) {
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t k = 0; k < 2; ++k) EXPECT_NEAR(got[i][k], want[i][k], tol) << "corner " << i << " axis " << k;
}

// The projective map taking the points `from` onto `to` (four each), by solving the eight
// equations directly.
std::array<double, 8> solve(const Quad& from, const Quad& to) {
  // Eight rows of an augmented matrix: columns 0 to 7 hold the unknowns m[0] to m[7] and column 8
  // the right-hand side. The ninth coefficient of the projective map is fixed at 1.
  double a[8][9] = {};
  for (int i = 0; i < 4; ++i) {
    const double u = from[i][0], v = from[i][1], x = to[i][0], y = to[i][1];
    // From x = (m0 u + m1 v + m2) / (m6 u + m7 v + 1), multiplied out so that it is linear in the
    // unknowns. Taking (100, 50) to (110, 55) gives the row 100, 50, 1, 0, 0, 0, -11000, -5500
    // with 110 on the right.
    const double r0[9] = {u, v, 1, 0, 0, 0, -u * x, -v * x, x};
    const double r1[9] = {0, 0, 0, u, v, 1, -u * y, -v * y, y};
    for (int k = 0; k < 9; ++k) a[2 * i][k] = r0[k], a[2 * i + 1][k] = r1[k];
  }
  // Each column takes the largest remaining entry as its pivot. The row swap is required, not just
  // a gain in accuracy: with kUnit as the source, corner 0 is (0, 0), so a[0][0] starts at zero
  // and would be divided by.
  for (int c = 0; c < 8; ++c) {
    int p = c;
    for (int r = c + 1; r < 8; ++r)
      if (std::abs(a[r][c]) > std::abs(a[p][c])) p = r;
    for (int k = 0; k < 9; ++k) std::swap(a[c][k], a[p][k]);
    // The column is cleared above the pivot as well as below it, which leaves a diagonal matrix,
    // so one division per row gives the answer without back substitution. The source points must
    // not have three in a line, or a pivot becomes zero.
    for (int r = 0; r < 8; ++r) {
      if (r == c) continue;
      const double f = a[r][c] / a[c][c];
      for (int k = 0; k < 9; ++k) a[r][k] -= f * a[c][k];
    }
  }
  std::array<double, 8> m{};
  for (int i = 0; i < 8; ++i) m[i] = a[i][8] / a[i][i];
  return m;
}
// Same corner order as a box, so solve_map gives parameters where u runs along the top side and v
// down the left side, and (0.5, 0.5) is the projective centre.
const Quad kUnit{Pt{0, 0}, Pt{1, 0}, Pt{1, 1}, Pt{0, 1}};
std::array<double, 8> solve_map(const Quad& q) { return solve(kUnit, q); }
Pt eval(const std::array<double, 8>& m, double u, double v) {
  // The divisor is what bends equal steps in u and v into perspective; for a parallelogram m[6]
  // and m[7] are zero and the map is affine.
  const double w = m[6] * u + m[7] * v + 1.0;
  return {(m[0] * u + m[1] * v + m[2]) / w, (m[3] * u + m[4] * v + m[5]) / w};
}

// Twice the signed area of the triangle o, a, b. It is zero when the three lie on one line and
// positive for the box's own turning direction: (0, 0), (100, 0), (100, 50) gives 5000.
double cross(Pt o, Pt a, Pt b) { return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]); }

TEST(TransformBox, HitTiesAndTheEvenOddRule) {
  TransformSession t = box();
  EXPECT_EQ(hit(t, {0.0, 0.0}, 12.0), (BoxHit{HitKind::Corner, 0}));
  EXPECT_EQ(hit(t, {100.0, 25.0}, 12.0), (BoxHit{HitKind::Edge, 1}));
  EXPECT_EQ(hit(t, {50.0, 25.0}, 12.0), (BoxHit{HitKind::Pivot, 0}));
  // Halfway between corner 1 (100, 0) and the right edge's handle (100, 25): the corner.
  EXPECT_EQ(hit(t, {100.0, 12.5}, 20.0), (BoxHit{HitKind::Corner, 1}));
  // Halfway between the top handle (50, 0) and the pivot (50, 25): the edge.
  EXPECT_EQ(hit(t, {50.0, 12.5}, 20.0), (BoxHit{HitKind::Edge, 0}));
  // The left edge's handle at (0, 25) is 13 away, so it does not claim the point either. The point
  // lies on the left side itself, which counts as inside.
  EXPECT_EQ(hit(t, {0.0, 12.0}, 12.0).kind, HitKind::Inside) << "exactly the radius from a corner is not on it";
  EXPECT_EQ(hit(t, {30.0, 10.0}, 5.0).kind, HitKind::Inside);
  EXPECT_EQ(hit(t, {130.0, 10.0}, 5.0).kind, HitKind::Outside);
  // A bow tie: (0,0) (100,50) (100,0) (0,50) crosses at (50, 25).
  t.quad = {Pt{0, 0}, Pt{100, 50}, Pt{100, 0}, Pt{0, 50}};
  // The pivot is parked far from the probes below, so that the fill rule alone decides them.
  t.pivot = {500, 500};
  // A ray going left from (10, 25) crosses just the side x = 0, an odd count. From (50, 5) it
  // crosses a diagonal at x = 10 and then x = 0, an even count, so the notch between the two lobes
  // is outside.
  EXPECT_EQ(hit(t, {10.0, 25.0}, 1.0).kind, HitKind::Inside);
  EXPECT_EQ(hit(t, {50.0, 5.0}, 1.0).kind, HitKind::Outside);
  EXPECT_EQ(hit(t, {90.0, 25.0}, 1.0).kind, HitKind::Inside);
}

struct DragCase {
  const char* name;
  BoxHit hit;
  Pt start, to;
  DragMods mods;
  Quad want;
  // (0, 0) is a marker, not an expected position: it makes the loop compute the expected pivot
  // from the resulting quad. A case whose pivot really ends at the origin could not be written
  // this way.
  Pt pivot;
};

TEST(TransformBox, HandleDragsOnAHundredByFiftyBox) {
  // The members are positional: Alt, Shift, then Cmd.
  const DragMods none{}, shift{false, true, false}, alt{true, false, false}, cmd{false, false, true};
  const DragMods persp{true, true, true}, cmd_shift{false, true, true}, cmd_alt{true, false, true};
  const BoxHit c0{HitKind::Corner, 0}, c2{HitKind::Corner, 2}, e1{HitKind::Edge, 1};
  // Without Shift a corner scales both axes by one factor, taken from the axis that changed:
  // corner 2 by (10, 0) has factors 1.1 and 1.0 and gives 110 x 55. An edge is anchored at the
  // middle of the opposite edge, so 55 high means -2.5 to 52.5. With Alt the anchor is the pivot,
  // so the 10 points count against half the width: 60 / 50 = 1.2, hence 120 x 60. Perspective
  // keeps the larger component of the drag and moves the partner corner by its opposite.
  const std::vector<DragCase> cases = {
      {"corner 2 by (10, 5): uniform 110 x 55, corner 0 fixed", c2, {100, 50}, {110, 55}, none,
       {Pt{0, 0}, Pt{110, 0}, Pt{110, 55}, Pt{0, 55}}, {55, 27.5}},
      {"the same with Shift: the factors are equal anyway", c2, {100, 50}, {110, 55}, shift,
       {Pt{0, 0}, Pt{110, 0}, Pt{110, 55}, Pt{0, 55}}, {55, 27.5}},
      {"corner 2 by (10, 0) with Shift: 110 x 50", c2, {100, 50}, {110, 50}, shift,
       {Pt{0, 0}, Pt{110, 0}, Pt{110, 50}, Pt{0, 50}}, {55, 25}},
      {"corner 2 by (10, 0) without Shift: 110 x 55", c2, {100, 50}, {110, 50}, none,
       {Pt{0, 0}, Pt{110, 0}, Pt{110, 55}, Pt{0, 55}}, {55, 27.5}},
      {"corner 0 by (-10, 0): the opposite corner stays", c0, {0, 0}, {-10, 0}, none,
       {Pt{-10, -5}, Pt{100, -5}, Pt{100, 50}, Pt{-10, 50}}, {45, 22.5}},
      {"corner 2 with Alt scales about the pivot", c2, {100, 50}, {110, 55}, alt,
       {Pt{-10, -5}, Pt{110, -5}, Pt{110, 55}, Pt{-10, 55}}, {50, 25}},
      {"right edge by 10: 110 x 55 about the middle", e1, {100, 25}, {110, 25}, none,
       {Pt{0, -2.5}, Pt{110, -2.5}, Pt{110, 52.5}, Pt{0, 52.5}}, {55, 25}},
      {"right edge by 10 with Shift: 110 x 50", e1, {100, 25}, {110, 25}, shift,
       {Pt{0, 0}, Pt{110, 0}, Pt{110, 50}, Pt{0, 50}}, {55, 25}},
      {"right edge with Alt: both sides out, 120 x 60 about the pivot", e1, {100, 25}, {110, 25}, alt,
       {Pt{-10, -5}, Pt{110, -5}, Pt{110, 55}, Pt{-10, 55}}, {50, 25}},
      {"distort: corner 2 alone", c2, {100, 50}, {110, 55}, cmd,
       {Pt{0, 0}, Pt{100, 0}, Pt{110, 55}, Pt{0, 50}}, {0, 0}},
      {"perspective, mostly right: corner 0 right, corner 1 left", c0, {0, 0}, {10, 2}, persp,
       {Pt{10, 0}, Pt{90, 0}, Pt{100, 50}, Pt{0, 50}}, {0, 0}},
      {"perspective, mostly down: corner 0 down, corner 3 up", c0, {0, 0}, {2, 10}, persp,
       {Pt{0, 10}, Pt{100, 0}, Pt{100, 50}, Pt{0, 40}}, {0, 0}},
      {"skew the right edge down", e1, {100, 25}, {105, 35}, cmd,
       {Pt{0, 0}, Pt{105, 10}, Pt{105, 60}, Pt{0, 50}}, {0, 0}},
      {"skew with Shift slides along the edge", e1, {100, 25}, {105, 35}, cmd_shift,
       {Pt{0, 0}, Pt{100, 10}, Pt{100, 60}, Pt{0, 50}}, {0, 0}},
      {"skew with Alt moves the opposite edge the other way", e1, {100, 25}, {100, 35}, cmd_alt,
       {Pt{0, -10}, Pt{100, 10}, Pt{100, 60}, Pt{0, 40}}, {0, 0}},
      {"a move", {HitKind::Inside, 0}, {30, 20}, {42.7, 16.8}, none,
       {Pt{12.7, -3.2}, Pt{112.7, -3.2}, Pt{112.7, 46.8}, Pt{12.7, 46.8}}, {62.7, 21.8}},
      {"a Shift move lands on the horizontal", {HitKind::Inside, 0}, {30, 20}, {40, 23}, shift,
       {Pt{10, 0}, Pt{110, 0}, Pt{110, 50}, Pt{10, 50}}, {60, 25}},
      {"the pivot alone", {HitKind::Pivot, 0}, {50, 25}, {7, 8}, none, rect_quad({0, 0, 100, 50}), {7, 8}},
      {"a rotation by 90 degrees about the pivot", {HitKind::Outside, 0}, {150, 25}, {50, 125}, none,
       {Pt{75, -25}, Pt{75, 75}, Pt{25, 75}, Pt{25, -25}}, {50, 25}},
  };
  for (const DragCase& c : cases) {
    SCOPED_TRACE(c.name);
    TransformSession t = box();
    // The drag holds the quad and pivot as they were at the press, and apply_drag works from these
    // with the current pointer position, so repeated calls do not add up.
    const BoxDrag d{c.hit, c.start, t.quad, t.pivot};
    apply_drag(t, d, c.to, c.mods);
    expect_quad(t.quad, c.want);
    // What the commit sends maps the start rectangle's corners onto the box exactly.
    const auto sent = Homography::rect_to_quad(0.0, 0.0, 100.0, 50.0, t.quad);
    // An assertion that stops the test, because the result is dereferenced on the next line.
    ASSERT_TRUE(sent);
    const Quad mapped{sent->map(0, 0), sent->map(100, 0), sent->map(100, 50), sent->map(0, 50)};
    expect_quad(mapped, t.quad, 1e-9);
    // The pivot keeps its place in the box (distort and skew cases check only that).
    if (c.pivot != Pt{0, 0}) {
      // In these cases the box stays a parallelogram or does not change, so the expected pivot can
      // be written by hand.
      EXPECT_NEAR(t.pivot[0], c.pivot[0], 1e-9);
      EXPECT_NEAR(t.pivot[1], c.pivot[1], 1e-9);
    } else {
      // The pivot began at the centre and must stay at parameter (0.5, 0.5), where the diagonals
      // cross, not at the average of the corners. With corner 2 at (110, 55) the diagonals still
      // cross at (50, 25), while the average would be (52.5, 26.25). The tolerance is looser
      // because the elimination adds its own rounding.
      const auto m = solve_map(t.quad);
      const Pt centre = eval(m, 0.5, 0.5);
      EXPECT_NEAR(t.pivot[0], centre[0], 1e-6);
      EXPECT_NEAR(t.pivot[1], centre[1], 1e-6);
    }
  }
}

TEST(TransformBox, AShiftCornerDragOnAPerspectiveBoxKeepsItsSidesAndLandsOnThePointer) {
  TransformSession t = box();
  // No two opposite sides are parallel, so a drag that treated the box as affine would give wrong
  // corners here.
  t.quad = {Pt{10, 5}, Pt{120, 20}, Pt{100, 70}, Pt{0, 60}};
  const Quad start = t.quad;
  const BoxDrag d{{HitKind::Corner, 2}, start[2], start, t.pivot};
  const Pt to{130, 90};
  apply_drag(t, d, to, {false, true, false});
  EXPECT_NEAR(t.quad[2][0], to[0], 1e-9);
  EXPECT_NEAR(t.quad[2][1], to[1], 1e-9);
  // Repeating corner 0 four times turns the helper into a check of that single corner; the others
  // are checked separately.
  expect_quad({t.quad[0], t.quad[0], t.quad[0], t.quad[0]}, {start[0], start[0], start[0], start[0]});
  // Corners 1 and 3 stay on the box's own top and left sides.
  EXPECT_NEAR(cross(start[0], start[1], t.quad[1]), 0.0, 1e-6);
  EXPECT_NEAR(cross(start[0], start[3], t.quad[3]), 0.0, 1e-6);
  // Corners 1 and 3 are the old box's map at the pointer's parameters (u, 0) and (0, v).
  const Pt uv = eval(solve(start, kUnit), to[0], to[1]);
  // This is the inverse of the map that gave uv. The map sends lines to lines, so (u, 0) stays on
  // the line of the old top side and (0, v) on that of the left side, however far the pointer has
  // gone.
  const auto fwd = solve_map(start);
  const Pt c1 = eval(fwd, uv[0], 0.0), c3 = eval(fwd, 0.0, uv[1]);
  EXPECT_NEAR(t.quad[1][0], c1[0], 1e-6);
  EXPECT_NEAR(t.quad[1][1], c1[1], 1e-6);
  EXPECT_NEAR(t.quad[3][0], c3[0], 1e-6);
  EXPECT_NEAR(t.quad[3][1], c3[1], 1e-6);
}

TEST(TransformBox, TheConvexityGuardAndDegenerateBoxes) {
  TransformSession t = box();
  const Quad start = t.quad;
  // Corner 2 pulled across the opposite diagonal stops at the last convex box on the way.
  apply_drag(t, {{HitKind::Corner, 2}, {100, 50}, start, t.pivot}, {-60, -40}, {false, false, true});
  const Quad& q = t.quad;
  // Each corner is taken with its two neighbours. Four positive values mean the box is strictly
  // convex and has not been turned inside out.
  for (std::size_t c = 0; c < 4; ++c) EXPECT_GT(cross(q[(c + 3) % 4], q[c], q[(c + 1) % 4]), 0.0) << c;
  // The drag's line meets the diagonal from corner 1 to corner 3 at about (52.9, 23.5), where
  // corner 2 would become flat, so the guard has to stop before that point. The bounds below are
  // deliberately wider than this.
  EXPECT_NEAR(cross(start[2], Pt{-60, -40}, q[2]), 0.0, 1e-6) << "along the drag's line";
  EXPECT_LT(q[2][0], 100.0);
  EXPECT_GT(q[2][0], 0.0);
  // A box that was not strictly convex at the press is not guarded.
  const Quad flat{Pt{0, 0}, Pt{50, 0}, Pt{100, 0}, Pt{0, 50}};
  // In flat, corner 1 lies on the line between corners 0 and 2, so its cross product is zero.
  // There is no convex start to fall back to, and the proposed quad comes back unchanged.
  const Quad wild{Pt{0, 0}, Pt{50, 0}, Pt{-100, -100}, Pt{0, 50}};
  EXPECT_EQ(keep_convex(flat, wild), wild);
  // Zero width: scale drags and the numeric scale change nothing; a move still works.
  TransformSession z = box(0.0, 50.0);
  // With both sides at x = 0 there is no width to take a horizontal factor from, and no inverse
  // map to carry the pivot through. A move needs neither of these.
  const Quad line = z.quad;
  apply_drag(z, {{HitKind::Corner, 2}, {0, 50}, line, z.pivot}, {10, 60}, {});
  EXPECT_EQ(z.quad, line);
  scale_about_pivot(z, 2.0, 2.0);
  EXPECT_EQ(z.quad, line);
  apply_drag(z, {{HitKind::Inside, 0}, {0, 0}, line, z.pivot}, {3, 4}, {});
  EXPECT_EQ(z.quad[2], (Pt{3, 54}));
  const Quad point{Pt{5, 5}, Pt{5, 5}, Pt{5, 5}, Pt{5, 5}};
  EXPECT_EQ(carry_pivot(start, point, {7, 7}), (Pt{7, 7})) << "a degenerate new box keeps the pivot";
}

TEST(TransformBox, ShiftRotationsAndStickyShiftMoves) {
  // A top edge already leaning by 7 degrees lands on 15 degrees absolute.
  TransformSession t = box();
  rotate_about_pivot(t, 7.0 * std::numbers::pi / 180.0);
  const Quad leaning = t.quad;
  const Pt s{150, 25};
  const double a = 3.0 * std::numbers::pi / 180.0;
  // The pointer turns 3 degrees about the pivot, so the unsnapped lean is 7 + 3 = 10 degrees, and
  // the nearest multiple of 15 is 15. Snapping the drag's own angle instead would round 3 to 0 and
  // leave the box at 7.
  const Pt p{50 + 100 * std::cos(a), 25 + 100 * std::sin(a)};
  apply_drag(t, {{HitKind::Outside, 0}, s, leaning, t.pivot}, p, {false, true, false});
  EXPECT_NEAR(std::atan2(t.quad[1][1] - t.quad[0][1], t.quad[1][0] - t.quad[0][0]) * 180.0 / std::numbers::pi, 15.0,
              1e-9);
  // A Shift move that settled on the horizontal keeps it until 30.5 degrees away.
  TransformSession m = box();
  // The three calls below share one session and must stay in this order. At 26.6 degrees the
  // pointer is already past 22.5, halfway to the diagonal, so the horizontal holds there just
  // because the first call settled on it.
  const BoxDrag d{{HitKind::Inside, 0}, {0, 0}, m.quad, m.pivot};
  apply_drag(m, d, {10, 1}, {false, true, false});
  EXPECT_EQ(m.quad[0], (Pt{10, 0}));
  apply_drag(m, d, {10, 5}, {false, true, false});  // 26.6 degrees: still horizontal
  EXPECT_EQ(m.quad[0], (Pt{10, 0}));
  apply_drag(m, d, {10, 7}, {false, true, false});  // 35 degrees: the diagonal
  EXPECT_NEAR(m.quad[0][0], m.quad[0][1], 1e-9);
  EXPECT_GT(m.quad[0][0], 0.0);
}

TEST(TransformBox, TheRotationCursorZone) {
  TransformSession t = box();
  const double r = 12.0;
  // The point is about 28.3 from corner 0: outside the handle's radius of 12 but within three
  // radii, 36. The point (-40, -40) is about 56.6 away.
  const auto dir = rotate_dir(t, std::nullopt, {-20, -20}, r);
  ASSERT_TRUE(dir);
  EXPECT_NEAR((*dir)[0], std::sqrt(0.5), 1e-12) << "the inward bisector at corner 0";
  EXPECT_NEAR((*dir)[1], std::sqrt(0.5), 1e-12);
  EXPECT_FALSE(rotate_dir(t, std::nullopt, {30, 20}, r)) << "inside";
  EXPECT_FALSE(rotate_dir(t, std::nullopt, {-40, -40}, r)) << "beyond three radii";
  // A rotation in progress is passed to the later checks as well, so they show that the mode and
  // the warp override even a running drag.
  const BoxDrag rotating{{HitKind::Outside, 0}, {200, 200}, t.quad, t.pivot};
  EXPECT_TRUE(rotate_dir(t, rotating, {30, 20}, r)) << "a rotation shows it anywhere";
  t.mode = TransformMode::Distort;
  EXPECT_FALSE(rotate_dir(t, rotating, {-20, -20}, r));
  // Back to Free, so that the warp alone accounts for the next result.
  t.mode = TransformMode::Free;
  t.warp = json::Value(json::Object{});
  EXPECT_FALSE(rotate_dir(t, rotating, {-20, -20}, r));
}

TEST(TransformBox, NumericScaleAndTurnAboutThePivot) {
  TransformSession t = box();
  // The pivot sits on corner 2, so a horizontal factor of -1 takes x to 200 - x. Corners 1 and 2
  // stay where they are, and corners keep their indices although the order round the box is now
  // reversed.
  t.pivot = {100, 50};
  scale_about_pivot(t, -1.0, 1.0);
  expect_quad(t.quad, {Pt{200, 0}, Pt{100, 0}, Pt{100, 50}, Pt{200, 50}});
  t = box();
  rotate_about_pivot(t, std::numbers::pi);
  expect_quad(t.quad, {Pt{100, 50}, Pt{0, 50}, Pt{0, 0}, Pt{100, 0}});
}

TEST(TransformBox, ReadoutTexts) {
  TransformSession t = box();
  const BoxDrag move{{HitKind::Inside, 0}, {0, 0}, t.quad, t.pivot};
  apply_drag(t, move, {12.7, -3.2}, {});
  // Fractions are dropped towards zero: -3.2 reads -3, where rounding down would give -4. For the
  // same reason -0.4 reads as a plain 0 without a minus sign.
  EXPECT_EQ(readout(t, move), (std::vector<std::pair<std::string, std::string>>{{"ΔX:", "12 px"}, {"ΔY:", "-3 px"}}));
  t = box();
  apply_drag(t, move, {-0.4, 0}, {});
  EXPECT_EQ(readout(t, move), (std::vector<std::pair<std::string, std::string>>{{"ΔX:", "0 px"}, {"ΔY:", "0 px"}}));
  t = box();
  rotate_about_pivot(t, -12.56 * std::numbers::pi / 180.0);
  // The drag's start quad is the already turned box, so nothing has changed since the press. The
  // text therefore shows the box's own lean, cut to tenths: 12.56 becomes 12.5, not 12.6.
  const BoxDrag turn{{HitKind::Outside, 0}, {0, 0}, t.quad, t.pivot};
  EXPECT_EQ(readout(t, turn), (std::vector<std::pair<std::string, std::string>>{{"", "-12.5°"}}));
  const BoxDrag corner{{HitKind::Corner, 2}, {100, 50}, t.quad, t.pivot};
  EXPECT_EQ(readout(t, corner).size(), 2u) << "a turned but unskewed box";
  // Moving one corner alone breaks the equality of opposite sides, and width and height
  // percentages no longer describe the shape.
  t.quad[2] = {120, 70};
  EXPECT_TRUE(readout(t, corner).empty()) << "not a parallelogram";
  t = box();
  const BoxDrag grow{{HitKind::Corner, 2}, {100, 50}, t.quad, t.pivot};
  apply_drag(t, grow, {110, 55}, {});
  EXPECT_EQ(readout(t, grow), (std::vector<std::pair<std::string, std::string>>{{"W:", "110.0%"}, {"H:", "110.0%"}}));
}

// An application with one document holding a red layer over (x0, y0)-(x1, y1), active,
// whose commands are recorded (as "id json") and answered with null.
struct Rig {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  std::vector<std::string> sent;
  explicit Rig(Rect layer) {
    Document d = Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8);
    const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
    Layer l = Layer::raster("L", rgba8);
    l.content.get<LayerContent::Raster>().fill_rect(layer, from_rgba(rgba8, {1.0f, 0.0f, 0.0f, 1.0f}));
    // The id is copied before the layer is moved into the document, since it is needed afterwards
    // to make the layer active.
    const LayerId id = l.id;
    d.layers.push_back(std::move(l));
    app->session->docs.push_back(DocState::create(std::move(d), std::nullopt));
    app->session->active = 0;
    app->session->docs[0].active_layer = id;
    // The callback captures this, so a Rig must stay at the address where it was built; moving one
    // would leave the callback writing to the old object.
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view cmd, const json::Value& p) -> Intercepted {
      sent.push_back(std::string(cmd) + " " + json::write_compact(p));
      return CommandResult(json::Value());
    };
  }
};

// The pointer: which drag a press starts and which modifiers each mode adds, on a box
// (10, 10)-(110, 60) without a view (radius 12).
TEST(TransformBox, ThePointerTranslatesModesAndModifiers) {
  using K = canvas::ToolEvent::Kind;
  struct Case {
    const char* name;
    TransformMode mode;
    bool legacy;
    canvas::Mods mods;
    Pt press, to;
    Quad want;
  };
  const canvas::Mods none{}, alt{true, false, false, false, false};
  // The expected boxes are those of the handle drag cases shifted by (10, 10). Skew and Distort
  // modes act like Cmd, Perspective like all three modifiers together, and the legacy preference
  // makes a plain corner act like Shift.
  const std::vector<Case> cases = {
      {"free corner: uniform", TransformMode::Free, false, none, {110, 60}, {120, 60},
       {Pt{10, 10}, Pt{120, 10}, Pt{120, 65}, Pt{10, 65}}},
      {"legacy: a plain corner scales freely", TransformMode::Free, true, none, {110, 60}, {120, 60},
       {Pt{10, 10}, Pt{120, 10}, Pt{120, 60}, Pt{10, 60}}},
      {"skew: an edge slides", TransformMode::Skew, false, none, {110, 35}, {115, 45},
       {Pt{10, 10}, Pt{115, 20}, Pt{115, 70}, Pt{10, 60}}},
      {"distort: an edge does nothing", TransformMode::Distort, false, none, {110, 35}, {130, 35},
       rect_quad({10, 10, 110, 60})},
      {"distort: a corner alone", TransformMode::Distort, false, none, {110, 60}, {120, 65},
       {Pt{10, 10}, Pt{110, 10}, Pt{120, 65}, Pt{10, 60}}},
      {"perspective: the corner and its partner", TransformMode::Perspective, false, none, {10, 10}, {20, 12},
       {Pt{20, 10}, Pt{100, 10}, Pt{110, 60}, Pt{10, 60}}},
      {"Alt inside drags the pivot only", TransformMode::Free, false, alt, {40, 30}, {45, 35},
       rect_quad({10, 10, 110, 60})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig({10, 10, 110, 60});
    rig.app->session->edit_prefs([&](prefs::Preferences& p) { p.general.use_legacy_free_transform = c.legacy; });
    ASSERT_FALSE(begin(*rig.app));
    // The session exists once begin has succeeded, which it reports with a false result, so the
    // mode can be set only after that.
    rig.app->ui.transform->mode = c.mode;
    EXPECT_TRUE(pointer(*rig.app, {K::Press, c.press[0], c.press[1]}, c.mods));
    EXPECT_TRUE(pointer(*rig.app, {K::Drag, c.to[0], c.to[1]}, c.mods));
    EXPECT_TRUE(pointer(*rig.app, {K::Release, c.to[0], c.to[1]}, c.mods));
    expect_quad(rig.app->ui.transform->quad, c.want);
    // The pivot jumps to the pointer instead of moving by the drag's distance: it starts at (60,
    // 35), and a shift by (5, 5) would give (65, 40), not (45, 35).
    if (c.mods.alt) EXPECT_EQ(rig.app->ui.transform->pivot, c.to);
    // A finished drag changes just the session's box; no command goes out until a commit.
    EXPECT_TRUE(rig.sent.empty());
  }
  // A press outside released within two points commits; farther, it rotates.
  Rig rig({10, 10, 110, 60});
  ASSERT_FALSE(begin(*rig.app));
  (void)pointer(*rig.app, {K::Press, 180, 90}, none);
  (void)pointer(*rig.app, {K::Release, 180, 90}, none);
  EXPECT_FALSE(rig.app->ui.transform) << "an untouched box commits to nothing";
  ASSERT_FALSE(begin(*rig.app));
  (void)pointer(*rig.app, {K::Press, 180, 90}, none);
  (void)pointer(*rig.app, {K::Drag, 150, 95}, none);
  (void)pointer(*rig.app, {K::Release, 150, 95}, none);
  ASSERT_TRUE(rig.app->ui.transform);
  EXPECT_NE(rig.app->ui.transform->quad, rect_quad({10, 10, 110, 60})) << "rotated";
  (void)pointer(*rig.app, {K::Press, 180, 5}, none);
  (void)pointer(*rig.app, {K::Release, 181, 5}, none);
  EXPECT_FALSE(rig.app->ui.transform);
  // The count covers this rig's whole life, so it also proves that the earlier commit of the
  // untouched box sent nothing.
  ASSERT_EQ(rig.sent.size(), 1u);
  EXPECT_EQ(rig.sent[0].substr(0, 15), "edit.transform ");
}

// The options row: nothing without a session; typing X moves the box with its pivot; the
// row's commit button ends the session with its one command.
TEST(TransformBox, TheOptionsRowEditsTheBoxAndCommits) {
  Rig rig({10, 10, 30, 30});
  auto& app = rig.app;
  auto& sent = rig.sent;
  // Starting at -1 lets the first check tell a row that ran and returned 0 from one that was never
  // called.
  float took = -1.0f;
  ui::driver::Driver drv([&](ui::Ui& u) { took = options_bar(*app, u, {{0, 0}, {640, 36}}); });
  drv.frame();
  EXPECT_EQ(took, 0.0f) << "no session: no row";
  ASSERT_FALSE(begin(*app));
  drv.frame();
  EXPECT_GT(took, 0.0f);
  drv.settle(ui::driver::click_at({50, 18}));
  // Selecting the field's whole text first makes the typed number replace the old value instead of
  // being inserted into it.
  drv.settle({ui::driver::key_down(ui::Key::A, ui::Modifiers::ctrl_only()), ui::driver::key_up(ui::Key::A, ui::Modifiers::ctrl_only())});
  drv.settle({ui::driver::text("110")});
  drv.settle({ui::driver::key_down(ui::Key::Enter, {}), ui::driver::key_up(ui::Key::Enter, {})});
  ASSERT_TRUE(app->ui.transform);
  // The box is 20 x 20 with its pivot at (20, 20). X sets the pivot's position, so typing 110
  // shifts everything by 90 and corner 0 goes from 10 to 100.
  EXPECT_EQ(app->ui.transform->pivot, (Pt{110, 20}));
  EXPECT_EQ(app->ui.transform->quad[0], (Pt{100, 10})) << "the box moved with the reference point";
  // W typed as 50 (percent, linked by default): both sides halve about the pivot.
  drv.pause();
  drv.settle(ui::driver::click_at({255, 18}));
  drv.settle({ui::driver::key_down(ui::Key::A, ui::Modifiers::ctrl_only()), ui::driver::key_up(ui::Key::A, ui::Modifiers::ctrl_only())});
  drv.settle({ui::driver::text("50")});
  drv.settle({ui::driver::key_down(ui::Key::Enter, {}), ui::driver::key_up(ui::Key::Enter, {})});
  // Half of 20 is 10, centred on the pivot at (110, 20): 105 to 115 across and 15 to 25 down. The
  // height follows because the two fields are linked.
  expect_quad(app->ui.transform->quad, {Pt{105, 15}, Pt{115, 15}, Pt{115, 25}, Pt{105, 25}});
  EXPECT_TRUE(sent.empty());
  drv.pause();
  drv.settle(ui::driver::click_at({521, 18}));
  EXPECT_FALSE(app->ui.transform);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].substr(0, 15), "edit.transform ");
}

}  // namespace
}  // namespace brevanto::interface::transform_tool
