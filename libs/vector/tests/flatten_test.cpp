/*
 * Checks how cubic segments become polylines and how shapes are screened before that work is done.
 * The flattening tests compare flatten_subpath and pieces with a separate Bernstein evaluation,
 * measuring how far the curve strays from its chords, and then pin the knot flags and the removal
 * of repeated points. The validation tests run validate_shape through outcome, which turns success
 * and failure into one comparable string. They probe both sides of the limits and the order in
 * which the rules are applied, using the real flattened count as the judge of the point budget.
 */
#include "vector/flatten.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

namespace brevanto::curves {
namespace flatten_test {
using vector::Knot;
using vector::Path;
using vector::PathOp;
using vector::Segment;
using vector::ShapeStroke;
using vector::Subpath;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Knot corner(double x, double y) { return Knot{{x, y}, {x, y}, {x, y}, false}; }
// The arguments go anchor, in handle, out handle, and the knot is never marked smooth.
Knot knot(Point anchor, Point in, Point out) { return Knot{anchor, in, out, false}; }

// One open subpath holding the segment.
Subpath of_segment(const Segment& s) {
  // The start's in handle and the end's out handle belong to no segment of an open subpath, so
  // they are simply retracted.
  return Subpath{false, {knot(s[0], s[0], s[1]), knot(s[3], s[2], s[3])}, PathOp::Combine};
}

// The cubic evaluated in the Bernstein form, independently of the code under test.
Point bezier(const Segment& s, double t) {
  // The four weights add up to 1; at t = 0.5 they are 1/8, 3/8, 3/8 and 1/8.
  const double mt = 1 - t;
  const double a = mt * mt * mt, b = 3 * t * mt * mt, c = 3 * t * t * mt, d = t * t * t;
  return {a * s[0].x + b * s[1].x + c * s[2].x + d * s[3].x,
          a * s[0].y + b * s[1].y + c * s[2].y + d * s[3].y};
}

// Measures to the chord as a segment, not as an endless line: with a chord from (0, 0) to (10, 0),
// the point (12, 0) projects to t = 1.2, is clamped to 1 and is 2 away. A chord of zero length
// falls back to the distance from its first point.
double distance_to_chord(Point p, std::pair<double, double> a, std::pair<double, double> b) {
  const double dx = b.first - a.first, dy = b.second - a.second;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x - a.first) * dx + (p.y - a.second) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.first + t * dx), p.y - (a.second + t * dy));
}

// The length of the control polygon, which is never shorter than the curve. The tolerance test
// uses it as the measure of a segment's size.
double polygon_length(const Segment& s) {
  return std::hypot(s[1].x - s[0].x, s[1].y - s[0].y) + std::hypot(s[2].x - s[1].x, s[2].y - s[1].y) +
         std::hypot(s[3].x - s[2].x, s[3].y - s[2].y);
}

// ---- Tolerance -----------------------------------------------------------------------

TEST(FlattenTolerance, EveryCurvePointLiesNearItsChord) {
  const std::vector<Segment> curves{
      {Point{0, 0}, Point{30, -40}, Point{70, 140}, Point{100, 0}},        // S curve
      {Point{0, 0}, Point{100, 100}, Point{0, 100}, Point{100, 0}},        // cusp-like loop
      {Point{0, 0}, Point{0, 0}, Point{50, 50}, Point{0, 100}},            // retracted start
      {Point{-5000, 300}, Point{9000, -8000}, Point{-7000, 6000}, Point{4000, 2000}},
      {Point{0, 0}, Point{0.01, 0.02}, Point{0.03, -0.01}, Point{0.04, 0}},  // tiny segment
      {Point{1, 1}, Point{2, 1}, Point{2, 2}, Point{1, 2}},
  };
  for (double tol : {0.01, 0.1, 0.5}) {
    for (const Segment& s : curves) {
      const Polyline pl = flatten_subpath(of_segment(s), tol);
      const std::uint32_t n = pieces(s, tol);
      // n chords need n + 1 points, so this also shows that no sample of these curves was dropped
      // as a duplicate.
      ASSERT_EQ(pl.points.size(), n + 1u);
      // The effective tolerance: never looser than asked, 0.1 % of the control polygon
      // for small segments, never below 1e-4.
      const double allowed = std::max(std::min(tol, 0.001 * polygon_length(s)), 1e-4);
      double worst = 0;
      constexpr int kDense = 400;  // samples per chord
      for (std::uint32_t i = 0; i < n; ++i) {
        // Each chord's ends lie on the curve at uniform parameter steps.
        const Point at = bezier(s, double(i) / n);
        // The margin grows with the coordinate because rounding error does; near x = 4000 it is
        // about 0.000004.
        EXPECT_NEAR(pl.points[i].first, at.x, 1e-9 * (1 + std::fabs(at.x)));
        EXPECT_NEAR(pl.points[i].second, at.y, 1e-9 * (1 + std::fabs(at.y)));
        for (int k = 0; k <= kDense; ++k) {
          // Maps a position inside chord i to the curve's own parameter: with n = 4, i = 1 and k =
          // 200 it gives 1.5 / 4 = 0.375.
          const double t = (i + double(k) / kDense) / n;
          worst = std::max(worst, distance_to_chord(bezier(s, t), pl.points[i], pl.points[i + 1]));
        }
      }
      EXPECT_LE(worst, allowed) << "tolerance " << tol << " curve from (" << s[0].x << ", "
                                << s[0].y << ")";
      // The end must equal the anchor exactly, with no rounding margin, so that neighbouring
      // segments meet without a gap.
      EXPECT_EQ(pl.points.back(), (std::pair<double, double>{s[3].x, s[3].y}));
    }
  }
}

// The tolerances run from coarse to fine, so the count may rise or stay but not fall. The last
// check rules out a version that passes by returning 1 throughout.
TEST(FlattenTolerance, FinerToleranceNeverFewerPieces) {
  const Segment s{Point{0, 0}, Point{30, -40}, Point{70, 140}, Point{100, 0}};
  std::uint32_t last = 0;
  for (double tol : {10.0, 1.0, 0.1, 0.01, 0.001, 0.0001}) {
    const std::uint32_t n = pieces(s, tol);
    EXPECT_GE(n, last) << tol;
    last = n;
  }
  EXPECT_GT(last, 1u);
}

TEST(FlattenPieces, BoundedForAnyToleranceAndInput) {
  const Segment huge{Point{0, 0}, Point{1e6, -1e6}, Point{-1e6, 1e6}, Point{1e6, 1e6}};
  // Zero, negative, NaN and vanishingly small tolerances must all end in a finite count, since the
  // count decides how many points are produced.
  for (double tol : {0.0, -1.0, kNaN, 1e-300}) {
    const std::uint32_t n = pieces(huge, tol);
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, 65536u) << tol;
  }
  // A zero tolerance can't be met by any number of chords, so a bent curve this large lands
  // exactly on the cap.
  EXPECT_EQ(pieces(huge, 0.0), 65536u);
  // A curve with no bend needs one chord.
  EXPECT_EQ(pieces(Segment{Point{0, 0}, Point{1, 1}, Point{2, 2}, Point{3, 3}}, 0.01), 1u);
  // Non-finite curves: one chord.
  for (const Segment& s : std::vector<Segment>{
           {Point{kNaN, 0}, Point{1, 5}, Point{2, 5}, Point{3, 0}},
           {Point{0, 0}, Point{1, 5}, Point{2, 5}, Point{3, kNaN}},
           {Point{0, 0}, Point{kInf, 5}, Point{2, 5}, Point{3, 0}},
           {Point{0, 0}, Point{1, 5}, Point{2, -kInf}, Point{3, 0}},
       })
    EXPECT_EQ(pieces(s, 0.01), 1u);
}

// ---- Polyline shape ------------------------------------------------------------------

TEST(FlattenSubpath, StraightSegmentsGiveOnePoint) {
  // The ends are fixed at (0, 0) and (10, 0) in the loop below; p1 and p2 are the two handles
  // between them.
  struct Case {
    const char* what;
    Point p1, p2;
    bool straight;
  };
  // A segment counts as straight when both handles lie on the chord between its ends, in whatever
  // order. An overshoot of 0.001 or a sideways shift of 0.000001 is already enough to make it a
  // curve.
  const std::vector<Case> cases{
      {"retracted", {0, 0}, {10, 0}, true},
      {"on the chord", {2, 0}, {7, 0}, true},
      {"handles crossed on the chord", {8, 0}, {1, 0}, true},
      {"at the far end", {10, 0}, {10, 0}, true},
      {"beyond the end", {10.001, 0}, {10, 0}, false},
      {"before the start", {0, 0}, {-0.001, 0}, false},
      {"off the line", {5, 1e-6}, {10, 0}, false},
  };
  for (const Case& c : cases) {
    const Polyline pl = flatten_subpath(of_segment({Point{0, 0}, c.p1, c.p2, Point{10, 0}}), 0.01);
    if (c.straight) {
      // A straight segment adds just its end point, and both ends are anchors, so both flags are
      // set.
      EXPECT_EQ(pl.points, (std::vector<std::pair<double, double>>{{0, 0}, {10, 0}})) << c.what;
      EXPECT_EQ(pl.is_knot, (std::vector<bool>{true, true})) << c.what;
    } else {
      // More than two points shows that the segment was sampled as a curve.
      EXPECT_GT(pl.points.size(), 2u) << c.what;
    }
  }
}

TEST(FlattenSubpath, KnotFlagsMarkAnchorsOnly) {
  // A curve, then a straight edge, then a closing curve.
  const Subpath sp{true,
                   {knot({0, 0}, {-20, 20}, {20, -20}), knot({50, 0}, {30, -20}, {50, 0}),
                    knot({50, 50}, {50, 50}, {40, 80})},
                   PathOp::Combine};
  const Polyline pl = flatten_subpath(sp, 0.01);
  ASSERT_EQ(pl.points.size(), pl.is_knot.size());
  EXPECT_TRUE(pl.closed);
  // Collecting the flagged points must give back the three anchors in order, which fails if a
  // sample is flagged or an anchor loses its flag.
  std::vector<std::pair<double, double>> knots;
  for (std::size_t i = 0; i < pl.points.size(); ++i)
    if (pl.is_knot[i]) knots.push_back(pl.points[i]);
  EXPECT_EQ(knots, (std::vector<std::pair<double, double>>{{0, 0}, {50, 0}, {50, 50}}));
  // The closing curve ends at the start, which is not repeated.
  EXPECT_NE(pl.points.back(), pl.points.front());
  // Neighbouring points must differ by more than 1e-12 in at least one coordinate, so no segment
  // of the polyline has practically zero length.
  for (std::size_t i = 1; i < pl.points.size(); ++i)
    EXPECT_FALSE(std::fabs(pl.points[i].first - pl.points[i - 1].first) <= 1e-12 &&
                 std::fabs(pl.points[i].second - pl.points[i - 1].second) <= 1e-12);
}

TEST(FlattenSubpath, ClosedDuplicateEndIsRemoved) {
  // The last anchor equals the first: the closing segment has zero length.
  const Subpath sp{true, {corner(0, 0), corner(10, 0), corner(10, 10), corner(0, 0)},
                   PathOp::Combine};
  const Polyline pl = flatten_subpath(sp, 0.01);
  // Four anchors give three points: the last one coincides with the start and is removed, while
  // the points that stay keep their knot flags.
  EXPECT_EQ(pl.points, (std::vector<std::pair<double, double>>{{0, 0}, {10, 0}, {10, 10}}));
  EXPECT_EQ(pl.is_knot, (std::vector<bool>{true, true, true}));

  // The same knots open keep the return to the start.
  Subpath open = sp;
  // An open path has no closing edge to stand for the return, so dropping the last point here
  // would lose the final side.
  open.closed = false;
  EXPECT_EQ(flatten_subpath(open, 0.01).points.size(), 4u);
}

// No knots give no points, and the closed flag is carried over even then. A single knot stays a
// single point, and two equal anchors with retracted handles collapse into one point that is still
// a knot.
TEST(FlattenSubpath, DegenerateSubpaths) {
  EXPECT_EQ(flatten_subpath(Subpath{true, {}, PathOp::Combine}, 0.01), (Polyline{{}, {}, true}));
  EXPECT_EQ(flatten_subpath(Subpath{true, {corner(3, 4)}, PathOp::Combine}, 0.01),
            (Polyline{{{3, 4}}, {true}, true}));
  EXPECT_EQ(flatten_subpath(Subpath{false, {corner(3, 4), corner(3, 4)}, PathOp::Combine}, 0.01),
            (Polyline{{{3, 4}}, {true}, false}));
}

TEST(FlattenSubpath, ZeroLengthSegmentWithAHandleIsSampled) {
  // Both anchors are at the origin, but the handle pulls the curve out to x = 30 * t * (1 - t)^2,
  // about 4.44 at t = 1/3, and back. Judging by the distance between the anchors alone would drop
  // it.
  const Segment s{Point{0, 0}, Point{10, 0}, Point{0, 0}, Point{0, 0}};
  const Polyline pl = flatten_subpath(of_segment(s), 0.01);
  EXPECT_GT(pl.points.size(), 2u);
  EXPECT_EQ(pl.points.size(), pl.is_knot.size());
  EXPECT_TRUE(pl.is_knot.back());
  // The first and last points are anchors, so the loop checks just the samples between them.
  for (std::size_t i = 1; i + 1 < pl.is_knot.size(); ++i) EXPECT_FALSE(pl.is_knot[i]);
  for (std::size_t i = 1; i < pl.points.size(); ++i)
    EXPECT_NE(pl.points[i], pl.points[i - 1]);
}

TEST(FlattenSubpath, CoincidingEndSampleStillMarksTheKnot) {
  // The last sample lands within 1e-12 of the one before: it is dropped, and the point
  // kept in its place becomes the segment's end knot.
  const Segment s{Point{0, 0}, Point{1, 0}, Point{1, 1e-13}, Point{1, 1e-13}};
  const Polyline pl = flatten_subpath(of_segment(s), 10.0);
  ASSERT_FALSE(pl.points.empty());
  EXPECT_TRUE(pl.is_knot.back());
}

// Flattening does not refuse a NaN handle; it takes one chord from start to end. Refusing such
// coordinates is left to validate_shape, tested further down.
TEST(FlattenSubpath, NonFiniteCurvesPassThrough) {
  const Segment s{Point{0, 0}, Point{5, kNaN}, Point{5, 5}, Point{10, 0}};
  const Polyline pl = flatten_subpath(of_segment(s), 0.01);
  ASSERT_EQ(pl.points.size(), 2u);  // one chord
  EXPECT_EQ(pl.points[1].first, 10);
}

// ---- Shape validation ----------------------------------------------------------------

Path path_of(std::vector<Subpath> subpaths) {
  Path p;
  p.subpaths = std::move(subpaths);
  return p;
}

// Lays the corners out in rows of 100, so i = 250 becomes (50, 2). The points stay small and
// distinct from their neighbours, which keeps the coordinate and point limits out of the count
// tests.
Subpath many_corners(std::size_t n) {
  Subpath sp{false, {}, PathOp::Combine};
  for (std::size_t i = 0; i < n; ++i) sp.knots.push_back(corner(double(i % 100), double(i / 100)));
  return sp;
}

std::string_view outcome(const Path& p, const std::optional<ShapeStroke>& stroke = std::nullopt) {
  const auto r = validate_shape(p, stroke);
  return r ? std::string_view("(ok)") : r.error();
}

// The messages are spelled out here instead of being taken from the library, so a change of
// wording makes these tests fail.
constexpr std::string_view kKnots = "shape path exceeds 4096 knots/subpaths";
constexpr std::string_view kCoords = "shape coordinates must be finite and within ±1000000 px";
constexpr std::string_view kPoints = "shape tessellation exceeds 100000 points";
constexpr std::string_view kDash = "dash pattern is too dense for this path (100000 step budget)";

// The limit of 4096 is inclusive. Knots are summed over the subpaths, so 2000 + 2097 = 4097 is
// refused although neither part is too long. Subpaths are held to the same number even when they
// have no knots.
TEST(ValidateShape, KnotAndSubpathCounts) {
  EXPECT_EQ(outcome(Path{}), "(ok)");
  EXPECT_EQ(outcome(path_of({many_corners(4096)})), "(ok)");
  EXPECT_EQ(outcome(path_of({many_corners(4097)})), kKnots);
  EXPECT_EQ(outcome(path_of({many_corners(2000), many_corners(2097)})), kKnots);
  EXPECT_EQ(outcome(path_of(std::vector<Subpath>(4096))), "(ok)");
  EXPECT_EQ(outcome(path_of(std::vector<Subpath>(4097))), kKnots);
}

TEST(ValidateShape, CoordinateRange) {
  for (double v : {1000000.0, -1000000.0})
    EXPECT_EQ(outcome(path_of({Subpath{false, {corner(v, -v)}, PathOp::Combine}})), "(ok)");
  for (double v : {1000000.5, -1000000.5, kNaN, kInf, -kInf}) {
    for (int which = 0; which < 6; ++which) {
      // A fresh knot on each pass leaves exactly one bad field, so each of the six coordinates has
      // to be caught by itself.
      Knot k = corner(1, 2);
      double* fields[] = {&k.anchor.x, &k.anchor.y, &k.in_ctrl.x, &k.in_ctrl.y, &k.out_ctrl.x,
                          &k.out_ctrl.y};
      *fields[which] = v;
      // Checked in a later subpath too, and before the point budget.
      const Path p = path_of({many_corners(3), Subpath{true, {corner(0, 0), k}, PathOp::Join}});
      EXPECT_EQ(outcome(p), kCoords) << v << " in field " << which;
    }
  }
}

TEST(ValidateShape, PointBudgetMatchesFlattening) {
  // Curved segments at tolerance 0.01 give pieces each; the flattened count is the oracle.
  auto wavy = [](std::size_t knots, double amplitude) {
    // Knots sit 100 pixels apart, and the two handles of a segment meet at one point above or
    // below its middle, alternating from segment to segment. A larger amplitude means a sharper
    // bend and so more pieces.
    Subpath sp{false, {}, PathOp::Combine};
    for (std::size_t i = 0; i < knots; ++i) {
      const double x = double(i) * 100;
      const double h = (i % 2 ? amplitude : -amplitude);
      sp.knots.push_back(knot({x, 0}, {x - 50, h}, {x + 50, -h}));
    }
    return sp;
  };
  std::size_t below = 0, above = 0;
  // The amplitude stays below 400000, well inside the coordinate range, so the point budget is the
  // only limit this sweep can cross.
  for (double amplitude = 1000; amplitude < 400000; amplitude *= 1.5) {
    const Path p = path_of({wavy(40, amplitude)});
    const std::size_t count = flatten_subpath(p.subpaths[0], 0.01).points.size();
    EXPECT_EQ(outcome(p), count > 100000 ? kPoints : "(ok)") << amplitude << ": " << count;
    (count > 100000 ? above : below)++;
  }
  // Both counters must have moved, or the sweep would have tested just one side of the budget.
  EXPECT_GT(below, 0u);
  EXPECT_GT(above, 0u);
}

TEST(ValidateShape, StrokeRulesAfterGeometry) {
  const Path square = path_of({Subpath{true, {corner(0, 0), corner(10, 0), corner(10, 10)}, PathOp::Combine}});
  ShapeStroke bad;
  bad.opacity = 2;
  EXPECT_EQ(outcome(square, bad), "stroke opacity must be between 0 and 100%");
  // When both the geometry and the stroke are wrong, the geometry's message is the one reported.
  EXPECT_EQ(outcome(path_of({many_corners(4097)}), bad), kKnots);
  ShapeStroke total;
  total.dashes = {0, 0};
  EXPECT_EQ(outcome(square, total), "dash pattern total must be at least 0.01 widths");
  // As a double, 0.01f is slightly less than 0.01, about 0.00999999978, and a total at the stated
  // minimum must still be accepted.
  total.dashes = {0.01f};
  EXPECT_EQ(outcome(square, total), "(ok)");
  EXPECT_EQ(outcome(square, ShapeStroke{}), "(ok)");
}

TEST(ValidateShape, DashBudget) {
  // A straight open path 10000 pixels long (two points).
  const Path long_line = path_of({Subpath{false, {corner(0, 0), corner(10000, 0)}, PathOp::Combine}});
  // Dash lengths are in stroke widths, so the pattern's length in pixels is its total times the
  // width. The estimate is (path length / that length + 2) * number of entries + 2.
  ShapeStroke s;
  s.width = 1;
  s.dashes = {0.01f};
  EXPECT_EQ(outcome(long_line, s), kDash);  // (10000 / 0.01 + 2) * 1 + 2 steps
  s.width = 0;
  EXPECT_EQ(outcome(long_line, s), "(ok)");  // nothing drawn, no dash work
  s.width = 1;
  s.dashes = {1, 1};
  EXPECT_EQ(outcome(long_line, s), "(ok)");  // (10000 / 2 + 2) * 2 + 2 = 10006
  // Just over the budget: (10000 / (T w) + 2) * 1 + 2 > 100000 with T w = 0.1 - ...
  s.dashes = {0.1f};
  s.width = 1;
  // 10000 / 0.1f (as double) is a little under 100000, + 4 crosses it.
  EXPECT_EQ(outcome(long_line, s), kDash);
  // Doubling the width makes the same pattern twice as long on the page, which halves the steps
  // and brings the path back under the budget.
  s.width = 2;
  EXPECT_EQ(outcome(long_line, s), "(ok)");  // 50000 + 4
}

}  // namespace
}  // namespace brevanto::curves
