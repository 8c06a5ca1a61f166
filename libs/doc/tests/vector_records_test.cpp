/*
 * Pins down how vector paths, live shapes, strokes, masks and shape layers behave as values and as
 * stored JSON records. Small builders make knots and paths, while `error_of`, `read_ok` and
 * `round_trip` reduce a read or a write to one comparable result. Geometry tests call `segments`,
 * `control_bounds` and `transform` directly; stored-form tests write with `record::to_text` and
 * read through `json::parse` followed by `T::deserialize`. Refusals are tables that pair a text
 * with its exact message, so rewording an error breaks them. The tests share constants but no
 * mutable state, so they do not depend on running order.
 */
#include "doc/content/vector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "doc/content/vector_records.hpp"

namespace brevanto::vector {
namespace vector_records_test {
// Coordinates are doubles and stroke fields are floats, so the special values exist in both widths
// and reach the code under test without a conversion.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();
// The rules of a stroke read within a layer's content record of the native manifest.
constexpr record::ReadOptions kInLayerContent{.in_layer_content = true};

// Handles are absolute positions, not offsets from the anchor, which is why moving a path has to
// move them too.
Knot knot(double x, double y, Point in, Point out, bool smooth = false) {
  return Knot{{x, y}, in, out, smooth};
}
// Both handles sit on the anchor, so a corner adds a single point to the control bounds.
Knot corner(double x, double y) { return Knot{{x, y}, {x, y}, {x, y}, false}; }

// Three knots with distinct handles so every segment endpoint can be told apart.
Subpath three_knots(bool closed) {
  // The same three knots give two segments when open and three when closed; `closed` is the sole
  // difference between the two variants.
  return Subpath{closed,
                 {knot(0, 0, {-1, 0}, {1, 0}), knot(10, 0, {9, 1}, {11, 1}),
                  knot(10, 10, {10, 9}, {10, 11})},
                 PathOp::Combine};
}

// Both path-level fields differ from their defaults, one subpath is closed and the other open, and
// one knot is smooth. A writer, reader or transform that drops one of these shows up as an
// inequality.
Path sample_path() {
  Path p;
  p.subpaths.push_back(three_knots(true));
  p.subpaths.push_back(Subpath{false, {corner(1.5, -2.25), knot(3, 4, {2, 3}, {5, 6}, true)},
                               PathOp::Exclude});
  p.fill_rule = FillRule::EvenOdd;
  p.inverted = true;
  return p;
}

// Failure here is a non-fatal expectation: the test is marked failed, but the caller carries on
// with a default `json::Value`, so a second failure may follow from the first.
json::Value parse(std::string_view text) {
  json::ParseOptions o;
  o.duplicate_keys = json::DuplicateKeys::Refuse;
  auto v = json::parse(text, o);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value{};
}

// The message of a failed read (parse errors included), or "(read)".
template <class T>
std::string error_of(std::string_view text) {
  // Repeated keys are refused at the parsing stage, so such a text can fail before
  // `T::deserialize` is reached. Both stages therefore feed the same returned string. An
  // unexpected success gives "(read)", which matches none of the expected messages and so fails
  // the comparison.
  json::ParseOptions o;
  o.duplicate_keys = json::DuplicateKeys::Refuse;
  auto v = json::parse(text, o);
  if (!v) return v.error().msg;
  auto r = T::deserialize(*v);
  return r ? "(read)" : r.error().message();
}

// `T` must be default constructible, because a failed read is recorded and then answered with
// `T{}` so that the remaining expectations still run.
template <class T>
T read_ok(std::string_view text) {
  auto r = T::deserialize(parse(text));
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().message());
  return r ? *r : T{};
}

// Goes through text and not just the value tree, so number formatting and parsing are part of what
// is tested. The caller compares the result with `==`, which means a value holding NaN cannot be
// checked this way.
template <class T>
T round_trip(const T& value) {
  auto r = T::deserialize(parse(record::to_text(value)));
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return r ? *r : T{};
}

// ---- Segments ----------------------------------------------------------------------------

TEST(SubpathSegments, OpenAndClosedCounts) {
  // An open subpath of n knots has n - 1 segments. The second one runs from knot 1 by its out
  // handle (11, 1) to knot 2 by its in handle (10, 9).
  const Subpath open = three_knots(false);
  const auto segs = open.segments();
  // Fatal, because the next line indexes into the result.
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[1], (Segment{Point{10, 0}, Point{11, 1}, Point{10, 9}, Point{10, 10}}));

  // Closing adds one segment after the others, so the indices of the open segments stay the same.
  const auto closed = three_knots(true).segments();
  ASSERT_EQ(closed.size(), 3u);
  // The closing segment leaves knot 2 by its out handle and arrives at knot 0 by its in one.
  EXPECT_EQ(closed[2], (Segment{Point{10, 10}, Point{10, 11}, Point{-1, 0}, Point{0, 0}}));
  EXPECT_EQ(closed[0], (Segment{Point{0, 0}, Point{1, 0}, Point{9, 1}, Point{10, 0}}));
}

TEST(SubpathSegments, FewerThanTwoKnotsGiveNone) {
  // A single knot gives nothing even when closed: there is no segment from a knot back to itself.
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_TRUE((Subpath{true, {corner(1, 1)}, PathOp::Combine}.segments().empty()));
  EXPECT_TRUE((Subpath{false, {corner(1, 1)}, PathOp::Combine}.segments().empty()));
  EXPECT_TRUE((Subpath{true, {}, PathOp::Combine}.segments().empty()));
}

// ---- Control bounds ----------------------------------------------------------------------

TEST(PathControlBounds, NoKnotsNoBox) {
  // A path without knots has no box at all, which differs from a box of zero area. Having subpaths
  // is not enough; they must contain knots.
  EXPECT_FALSE(Path{}.control_bounds());
  Path empty_subpaths;
  empty_subpaths.subpaths = {Subpath{true, {}, PathOp::Combine}, Subpath{}};
  EXPECT_FALSE(empty_subpaths.control_bounds());
}

TEST(PathControlBounds, IncludesHandlesAndSkipsEmptySubpaths) {
  // The leading empty subpath must not pull the origin into the box, which would turn {3, 4, 3, 4}
  // into {0, 0, 3, 4}.
  Path p;
  p.subpaths = {Subpath{}, Subpath{false, {corner(3, 4)}, PathOp::Combine}};
  EXPECT_EQ(p.control_bounds(), (Box{3, 4, 3, 4}));  // zero area, still an answer

  // The box covers handles, not the curve: one knot draws no segment, yet its out handle (10, -5)
  // stretches the box to x 0..10 and y -5..0.
  p.subpaths[1].knots = {knot(0, 0, {0, 0}, {10, -5})};
  EXPECT_EQ(p.control_bounds(), (Box{0, -5, 10, 0}));
}

TEST(PathControlBounds, NaNNeverReplacesANumber) {
  // A comparison with NaN is false, so a plain running minimum that starts at NaN would stay
  // there. The values are placed to catch that as well as a later NaN replacing a good number.
  Path p;
  // NaN first (as the very first value met) and NaN later: both are skipped on x.
  p.subpaths = {Subpath{false,
                        {knot(kNaN, kNaN, {kNaN, kNaN}, {2, kNaN}), knot(-1, kNaN, {5, kNaN}, {kNaN, kNaN})},
                        PathOp::Combine}};
  const auto b = p.control_bounds();
  ASSERT_TRUE(b);
  // The numbers left on x are 2, -1 and 5, which gives the range -1 to 5. The two axes are settled
  // separately, so the missing y values do not spoil x.
  EXPECT_EQ(b->x0, -1);
  EXPECT_EQ(b->x1, 5);
  // y is NaN everywhere, so NaN survives there.
  EXPECT_TRUE(std::isnan(b->y0));
  // NaN is unequal to itself, so these two limits need `isnan` and could not be compared with a
  // `Box`.
  EXPECT_TRUE(std::isnan(b->y1));
}

// ---- Transform ---------------------------------------------------------------------------

TEST(PathTransform, IdentityAndTranslation) {
  // Exact equality is expected for the identity, so no rounding may enter the coordinates.
  const Path p = sample_path();
  EXPECT_EQ(p.transform(Affine::identity()), p);

  // The sample coordinates and the offsets are exactly representable in binary, so the sums can be
  // compared without a tolerance. For example, the in handle (-1, 0) of the first knot moves to
  // (4, -7).
  const Path moved = p.transform(Affine::translate(5, -7));
  // Stops the test before the loop would index past the end of a shorter result.
  ASSERT_EQ(moved.subpaths.size(), p.subpaths.size());
  for (std::size_t s = 0; s < p.subpaths.size(); ++s) {
    EXPECT_EQ(moved.subpaths[s].op, p.subpaths[s].op);
    EXPECT_EQ(moved.subpaths[s].closed, p.subpaths[s].closed);
    for (std::size_t k = 0; k < p.subpaths[s].knots.size(); ++k) {
      const Knot& a = p.subpaths[s].knots[k];
      const Knot& b = moved.subpaths[s].knots[k];
      EXPECT_EQ(b.anchor, (Point{a.anchor.x + 5, a.anchor.y - 7}));
      EXPECT_EQ(b.in_ctrl, (Point{a.in_ctrl.x + 5, a.in_ctrl.y - 7}));
      EXPECT_EQ(b.out_ctrl, (Point{a.out_ctrl.x + 5, a.out_ctrl.y - 7}));
      EXPECT_EQ(b.smooth, a.smooth);
    }
  }
  // Path-level settings are not geometry and must be carried over by a transform.
  EXPECT_EQ(moved.fill_rule, FillRule::EvenOdd);
  EXPECT_TRUE(moved.inverted);
}

TEST(PathTransform, GeneralMatrixKeepsHandleRoles) {
  // The six numbers are ordered so that x' = 2x - y + 10 and y' = 0.5x + 3y + 20. All six differ,
  // so mixing up two coefficients changes the results.
  const Affine m{{2, 0.5, -1, 3, 10, 20}};
  Path p;
  p.subpaths = {Subpath{false, {knot(1, 2, {3, 4}, {5, 6})}, PathOp::Join}};
  const Path q = p.transform(m);
  // Spells the expected arithmetic out independently of `Affine`. The anchor (1, 2) goes to (10,
  // 26.5), the in handle (3, 4) to (12, 33.5) and the out handle (5, 6) to (14, 40.5), so
  // exchanged handles would be noticed.
  auto map = [](double x, double y) { return Point{2 * x + -1 * y + 10, 0.5 * x + 3 * y + 20}; };
  EXPECT_EQ(q.subpaths[0].knots[0].anchor, map(1, 2));
  EXPECT_EQ(q.subpaths[0].knots[0].in_ctrl, map(3, 4));
  EXPECT_EQ(q.subpaths[0].knots[0].out_ctrl, map(5, 6));
  EXPECT_EQ(q.subpaths[0].op, PathOp::Join);
  EXPECT_EQ(p.subpaths[0].knots[0].anchor, (Point{1, 2}));  // argument unchanged

  // Non-finite coordinates pass through the arithmetic.
  p.subpaths[0].knots[0].anchor = {kInf, 0};
  // Just x is checked: under the same formula y takes in a 0 * infinity term, which is NaN.
  EXPECT_TRUE(std::isinf(p.transform(Affine::translate(1, 1)).subpaths[0].knots[0].anchor.x));
}

// ---- Equality ----------------------------------------------------------------------------

TEST(PathEquality, OrderNaNAndSignedZero) {
  // Two subpaths that differ only in position, so that exchanging them changes nothing but the
  // order. The order is part of a path's value.
  Path a;
  a.subpaths = {Subpath{false, {corner(0, 0)}, PathOp::Combine},
                Subpath{false, {corner(1, 1)}, PathOp::Combine}};
  Path swapped = a;
  std::swap(swapped.subpaths[0], swapped.subpaths[1]);
  EXPECT_NE(a, swapped);

  // Coordinates compare as numbers and not as bytes, so -0.0 equals 0.0.
  Path neg_zero = a;
  neg_zero.subpaths[0].knots[0].anchor.x = -0.0;
  EXPECT_EQ(a, neg_zero);

  // The same numeric rule makes a path with a NaN coordinate unequal even to itself. Code that
  // uses equality to detect changes will see such a path as changed.
  Path nan = a;
  nan.subpaths[0].knots[0].in_ctrl.y = kNaN;
  EXPECT_NE(nan, nan);

  // Lambdas without captures convert to function pointers, which lets them share one vector. Each
  // sets a value that differs from the one in `a`; the last moves an out handle from x = 1 to x =
  // 2.
  for (auto change : std::vector<void (*)(Path&)>{
           [](Path& p) { p.fill_rule = FillRule::EvenOdd; },
           [](Path& p) { p.inverted = true; },
           [](Path& p) { p.subpaths[1].op = PathOp::Subtract; },
           [](Path& p) { p.subpaths[1].closed = true; },
           [](Path& p) { p.subpaths[1].knots[0].smooth = true; },
           [](Path& p) { p.subpaths[1].knots[0].out_ctrl.x = 2; },
       }) {
    // A fresh copy per change, so that one difference alone must make the paths unequal.
    Path b = a;
    change(b);
    EXPECT_NE(a, b);
  }
}

// ---- Path stored form --------------------------------------------------------------------

TEST(PathStoredForm, WritesEveryKeyInOrder) {
  // The fill rule and inversion are left at their defaults to show that they are written anyway.
  // Whole numbers keep a ".0", so 2 appears as 2.0.
  Path p;
  p.subpaths = {Subpath{true, {knot(1.5, 2, {0, 0}, {3, -4}, true)}, PathOp::Intersect}};
  EXPECT_EQ(record::to_text(p),
            R"({"subpaths":[{"closed":true,"knots":[{"anchor":{"x":1.5,"y":2.0},)"
            R"("in_ctrl":{"x":0.0,"y":0.0},"out_ctrl":{"x":3.0,"y":-4.0},"smooth":true}],)"
            R"("op":"Intersect"}],"fill_rule":"NonZero","inverted":false})");
  // An absent path is written as an explicit null and not as empty text.
  EXPECT_EQ(record::to_text(std::optional<Path>{}), "null");
}

TEST(PathStoredForm, RoundTripsFiniteValues) {
  const Path p = sample_path();
  EXPECT_EQ(round_trip(p), p);
  // `value()` throws if the read failed, so a refused null cannot be mistaken for an absent path.
  EXPECT_EQ(record::read_value<std::optional<Path>>(parse("null")).value(), std::optional<Path>{});
  for (PathOp op : {PathOp::Combine, PathOp::Subtract, PathOp::Intersect, PathOp::Exclude,
                    PathOp::Join}) {
    // The coordinates need double precision and range: 0.1 would change if it passed through a
    // float, and 1e300 would not fit in one.
    Path q;
    q.subpaths = {Subpath{false, {corner(0.1, 1e300)}, op}};
    EXPECT_EQ(round_trip(q), q);
  }
}

TEST(PathStoredForm, DefaultsForOptionalKeys) {
  // `subpaths` is the one required key of a path; an empty list is enough to get the default path.
  const Path empty = read_ok<Path>(R"({"subpaths": []})");
  EXPECT_EQ(empty, Path{});
  EXPECT_EQ(empty.fill_rule, FillRule::NonZero);
  EXPECT_FALSE(empty.inverted);

  // Leaves out `op` and `smooth`, and adds unknown keys at knot and path level, which are ignored.
  // Integers are accepted where coordinates are expected.
  const Path p = read_ok<Path>(
      R"({"subpaths": [{"closed": false, "knots": [{"anchor": {"x": 1, "y": 2},)"
      R"( "in_ctrl": {"x": 1, "y": 2}, "out_ctrl": {"x": 1, "y": 2}, "extra": 7}]}],)"
      R"( "colour": "red"})");
  ASSERT_EQ(p.subpaths.size(), 1u);
  EXPECT_EQ(p.subpaths[0].op, PathOp::Combine);
  EXPECT_FALSE(p.subpaths[0].knots[0].smooth);
  EXPECT_EQ(p.subpaths[0].knots[0].anchor, (Point{1, 2}));
}

TEST(PathStoredForm, ArrayFormsAndUnitVariants) {
  // Path as [subpaths], subpath as [closed, knots, op], knot as [anchor, in, out].
  const Path p = read_ok<Path>(
      R"([[[true, [[{"x": 0, "y": 0}, {"x": 1, "y": 1}, {"x": 2, "y": 2}]], {"Join": null}]],)"
      R"( {"EvenOdd": null}])");
  // The arrays are positional and may stop before trailing optional fields: the knot leaves out
  // `smooth` and the path leaves out `inverted`, and both read as false. A plain variant may also
  // be written as a map from its name to null.
  ASSERT_EQ(p.subpaths.size(), 1u);
  EXPECT_TRUE(p.subpaths[0].closed);
  EXPECT_EQ(p.subpaths[0].op, PathOp::Join);
  EXPECT_EQ(p.subpaths[0].knots[0].out_ctrl, (Point{2, 2}));
  EXPECT_EQ(p.fill_rule, FillRule::EvenOdd);
  EXPECT_FALSE(p.inverted);
}

TEST(PathStoredForm, Refusals) {
  const std::string knot_text =
      R"({"anchor": {"x": 0, "y": 0}, "in_ctrl": {"x": 0, "y": 0}, "out_ctrl": {"x": 0, "y": 0}})";
  // Owns its strings because one text is put together at run time from `knot_text`; a view of that
  // temporary would dangle.
  struct Case {
    std::string text;
    std::string message;
  };
  // Messages name the field but not where it is nested, as with the missing `y` in a second knot.
  // Variant names are case-sensitive and neither 1 nor "true" becomes a boolean. An array that is
  // too short is reported against the full field count, while one that is too long says that fewer
  // elements were expected.
  const std::vector<Case> cases{
      {R"({})", "missing field `subpaths`"},
      {R"({"subpaths": [{"knots": []}]})", "missing field `closed`"},
      {R"({"subpaths": [{"closed": true}]})", "missing field `knots`"},
      {R"({"subpaths": [{"closed": true, "knots": [], "op": "combine"}]})",
       "unknown variant `combine`, expected one of `Combine`, `Subtract`, `Intersect`, "
       "`Exclude`, `Join`"},
      {R"({"subpaths": [], "fill_rule": "evenodd"})",
       "unknown variant `evenodd`, expected `NonZero` or `EvenOdd`"},
      {R"({"subpaths": [], "inverted": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"subpaths": [], "inverted": "true"})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"subpaths": [{"closed": false, "knots": [{"anchor": {"x": 0, "y": 0}}]}]})",
       "missing field `in_ctrl`"},
      {R"({"subpaths": [{"closed": false, "knots": [)" + knot_text +
           R"(, {"anchor": {"x": 0}, "in_ctrl": {"x": 0, "y": 0}, "out_ctrl": {"x": 0, "y": 0}}]}]})",
       "missing field `y`"},
      {R"({"subpaths": [], "subpaths": []})", "duplicate field `subpaths`"},
      {R"([])", "invalid length 0, expected struct Path with 3 elements"},
      {R"([[], "NonZero", false, 1])", "invalid length 4, expected fewer elements in array"},
      {R"({"subpaths": [[true]]})", "invalid length 1, expected struct Subpath with 3 elements"},
      {R"("path")", "invalid type: string \"path\", expected struct Path"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of<Path>(c.text), c.message) << c.text;
}

// ---- Live shapes -------------------------------------------------------------------------

TEST(LiveShapeStoredForm, WritesKindFirst) {
  // The variant's fields sit beside the tag in one flat object, and rectangles and points are
  // plain number arrays. `sides` is an integer and so is written without ".0".
  EXPECT_EQ(record::to_text(LiveShape{LiveShape::Rect{{1, 2, 3, 4}, {0.5, 0, 0, 1}}}),
            R"({"kind":"rect","rect":[1.0,2.0,3.0,4.0],"radii":[0.5,0.0,0.0,1.0]})");
  EXPECT_EQ(record::to_text(LiveShape{LiveShape::Ellipse{{0, 0, 10, 5}}}),
            R"({"kind":"ellipse","rect":[0.0,0.0,10.0,5.0]})");
  EXPECT_EQ(record::to_text(LiveShape{LiveShape::Polygon{{0, 0, 10, 10}, 5, 0.5}}),
            R"({"kind":"polygon","rect":[0.0,0.0,10.0,10.0],"sides":5,"star_ratio":0.5})");
  EXPECT_EQ(record::to_text(LiveShape{LiveShape::Line{{0, 1}, {2, 3}, 4}}),
            R"({"kind":"line","from":[0.0,1.0],"to":[2.0,3.0],"weight":4.0})");
}

TEST(LiveShapeStoredForm, ReadsTagAnywhereAndRoundTrips) {
  // 4294967295 is the largest 32-bit unsigned value, so the side count has to survive at the top
  // of its range. A negative star ratio is kept too.
  const std::vector<LiveShape> shapes{
      LiveShape::Rect{{1, 2, 3, 4}, {5, 6, 7, 8}}, LiveShape::Ellipse{{-1, -2, 3.25, 4}},
      LiveShape::Polygon{{0, 0, 100, 50}, 4294967295u, -0.75},
      LiveShape::Line{{0.1, 0.2}, {1e10, -3}, 2.5}};
  for (const LiveShape& s : shapes) EXPECT_EQ(round_trip(s), s);

  // The tag comes last here, so the reader has to find it before it can know which fields the
  // others belong to.
  EXPECT_EQ(read_ok<LiveShape>(R"({"rect": [0, 0, 10, 10], "extra": 1, "kind": "ellipse"})"),
            LiveShape(LiveShape::Ellipse{{0, 0, 10, 10}}));
  // The variant's position stands for its name.
  EXPECT_EQ(read_ok<LiveShape>(R"({"kind": 3, "from": [0, 0], "to": [1, 1], "weight": 1})"),
            LiveShape(LiveShape::Line{{0, 0}, {1, 1}, 1}));
  // Nothing is clamped on reading.
  EXPECT_EQ(read_ok<LiveShape>(
                R"({"kind": "polygon", "rect": [0, 0, -10, 10], "sides": 0, "star_ratio": 7})"),
            LiveShape(LiveShape::Polygon{{0, 0, -10, 10}, 0, 7}));
}

TEST(LiveShapeStoredForm, Refusals) {
  // Views are enough here, since the texts and messages are string literals that live as long as
  // the program.
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // Tags are lower case, unlike the path operations. An integer outside the range, such as -1 or
  // 4294967296 sides, is an invalid value, while 2.5 is an invalid type. Unlike a path, a live
  // shape has no array form. The last case shows that a tag given by position leads on to the same
  // field checks as one given by name.
  const std::vector<Case> cases{
      {R"({"kind": "polygon", "rect": [0, 0, 10, 10], "sides": 5})", "missing field `star_ratio`"},
      {R"({"kind": "Rect", "rect": [0, 0, 1, 1], "radii": [0, 0, 0, 0]})",
       "unknown variant `Rect`, expected one of `rect`, `ellipse`, `polygon`, `line`"},
      {R"({"rect": [0, 0, 1, 1]})", "missing field `kind`"},
      {R"({"kind": 4, "rect": [0, 0, 1, 1]})",
       "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {R"({"kind": "polygon", "rect": [0, 0, 10, 10], "sides": -1, "star_ratio": 0})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"kind": "polygon", "rect": [0, 0, 10, 10], "sides": 2.5, "star_ratio": 0})",
       "invalid type: floating point `2.5`, expected u32"},
      {R"({"kind": "polygon", "rect": [0, 0, 10, 10], "sides": 4294967296, "star_ratio": 0})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"kind": "ellipse", "rect": [0, 0, 10]})",
       "invalid length 3, expected an array of length 4"},
      {R"({"kind": "ellipse", "rect": [0, 0, 10, 10, 10]})",
       "invalid length 5, expected fewer elements in array"},
      {R"({"kind": "line", "from": [0, 0], "to": [1], "weight": 1})",
       "invalid length 1, expected an array of length 2"},
      {R"({"kind": "ellipse", "rect": [0, 0, 10, 10], "rect": [0, 0, 1, 1]})",
       "duplicate field `rect`"},
      {R"(["ellipse", [0, 0, 1, 1]])",
       "invalid type: sequence, expected internally tagged enum LiveShape"},
      {"null", "invalid type: null, expected internally tagged enum LiveShape"},
      {R"({"kind": -1, "rect": [0, 0, 1, 1]})",
       "invalid value: integer `-1`, expected variant index 0 <= i < 4"},
      {R"({"kind": 1.5, "rect": [0, 0, 1, 1]})",
       "invalid type: floating point `1.5`, expected variant identifier"},
      {R"({"kind": null, "rect": [0, 0, 1, 1]})", "invalid type: null, expected variant identifier"},
      {R"({"kind": {"rect": null}})", "invalid type: map, expected variant identifier"},
      {R"({"kind": "rect", "rect": [0, 0, 1, 1]})", "missing field `radii`"},
      {R"({"kind": 2, "rect": [0, 0, 1, 1], "sides": 3, "star_ratio": "x"})",
       "invalid type: string \"x\", expected f64"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of<LiveShape>(c.text), c.message) << c.text;
}

// The tag's and the enclosing value's messages name null "null" whatever the wording of the
// read; the variant's fields follow it.
TEST(LiveShapeStoredForm, NullWording) {
  const record::ReadOptions unit_wording{.null_wording = record::NullWording::UnitValue};
  // Has its own reader because `error_of` offers no way to pass read options.
  const auto message = [&](std::string_view text) {
    auto v = json::parse(text);
    if (!v) return v.error().message();
    auto r = LiveShape::deserialize(*v, unit_wording);
    return r ? std::string("(read)") : r.error().message();
  };
  EXPECT_EQ(message("null"), "invalid type: null, expected internally tagged enum LiveShape");
  EXPECT_EQ(message(R"({"kind": null})"), "invalid type: null, expected variant identifier");
  // This null stands in a variant's field, so the chosen wording applies and it is called a unit
  // value.
  EXPECT_EQ(message(R"({"kind": "line", "from": null, "to": [0, 0], "weight": 1})"),
            "invalid type: unit value, expected an array of length 2");
  // Valid input reads as usual: the option alters how a failure is worded, not what is accepted.
  EXPECT_EQ(message(R"({"kind": "line", "from": [0, 0], "to": [0, 0], "weight": 1})"), "(read)");
}

// ---- Shape strokes -----------------------------------------------------------------------

ShapeStroke stroke_with(float width, float opacity, float miter, float offset,
                        std::vector<float> dashes) {
  // Sets just the five numeric fields that the validation cases vary; paint, alignment, cap and
  // join keep their defaults.
  ShapeStroke s;
  s.width = width;
  s.opacity = opacity;
  s.miter_limit = miter;
  s.dash_offset = offset;
  s.dashes = std::move(dashes);
  return s;
}

TEST(ShapeStrokeValidate, RulesInOrder) {
  const std::string_view ok = "(ok)";
  struct Case {
    const char* what;
    ShapeStroke stroke;
    std::string_view message;
  };
  // 32 entries is the largest accepted count, and 33 valid ones fail on the count alone. The 40
  // negative entries break the dash rules too, but are paired with an infinite offset to show that
  // the offset is checked before the dashes.
  const std::vector<float> valid32(32, 0.5f);
  std::vector<float> invalid40(40, -1.0f);
  // The limits are inclusive: width 0 to 1000000, opacity 0 to 1, miter 1 to 500, offset 1000000
  // either way, dash entries 0 to 10000. A non-empty pattern must also total at least 0.01, so
  // 0.005 + 0.0049 = 0.0099 fails. The float 0.01f must pass although it is slightly below the
  // double 0.01, so comparing the total with that double would break it. Near 1000000 floats are
  // 0.0625 apart, so 1000000.1f becomes 1000000.125 and stays above the limit.
  const std::vector<Case> cases{
      {"lower bounds", stroke_with(0, 0, 1, -1000000, {}), ok},
      {"upper bounds", stroke_with(1000000, 1, 500, 1000000, {}), ok},
      {"default", ShapeStroke{}, ok},
      {"width NaN", stroke_with(kNaNf, 1, 100, 0, {}), kStrokeWidthMessage},
      {"width inf", stroke_with(kInff, 1, 100, 0, {}), kStrokeWidthMessage},
      {"width negative", stroke_with(-0.5f, 1, 100, 0, {}), kStrokeWidthMessage},
      {"width above", stroke_with(1000000.1f, 1, 100, 0, {}), kStrokeWidthMessage},
      {"width before opacity", stroke_with(kNaNf, 2, 0, 0, {}), kStrokeWidthMessage},
      {"opacity 1.01", stroke_with(1, 1.01f, 100, 0, {}), kStrokeOpacityMessage},
      {"opacity NaN", stroke_with(1, kNaNf, 100, 0, {}), kStrokeOpacityMessage},
      {"miter 0.99", stroke_with(1, 1, 0.99f, 0, {}), kMiterLimitMessage},
      {"miter 500.5", stroke_with(1, 1, 500.5f, 0, {}), kMiterLimitMessage},
      {"offset first", stroke_with(1, 1, 100, kInff, invalid40), kDashOffsetMessage},
      {"offset above", stroke_with(1, 1, 100, -1000000.1f, {}), kDashOffsetMessage},
      {"33 valid entries", stroke_with(1, 1, 100, 0, std::vector<float>(33, 1.0f)),
       kDashPatternMessage},
      {"32 valid entries", stroke_with(1, 1, 100, 0, valid32), ok},
      {"total zero", stroke_with(1, 1, 100, 0, {0, 0}), kDashTotalMessage},
      {"total 0.01", stroke_with(1, 1, 100, 0, {0.01f}), ok},
      {"total just below", stroke_with(1, 1, 100, 0, {0.005f, 0.0049f}), kDashTotalMessage},
      {"negative zero entry", stroke_with(1, 1, 100, 0, {-0.0f, 1}), ok},
      {"negative entry", stroke_with(1, 1, 100, 0, {1, -0.0001f}), kDashPatternMessage},
      {"10000", stroke_with(1, 1, 100, 0, {10000}), ok},
      {"10000.5", stroke_with(1, 1, 100, 0, {10000.5f}), kDashPatternMessage},
      {"NaN entry", stroke_with(1, 1, 100, 0, {1, kNaNf}), kDashPatternMessage},
      {"empty dashes with any width", stroke_with(0, 1, 100, 0, {}), ok},
  };
  for (const Case& c : cases) {
    // Success carries no message, so "(ok)" takes its place and one comparison covers both
    // outcomes.
    const auto r = c.stroke.validate();
    EXPECT_EQ(r ? ok : r.error(), c.message) << c.what;
  }
}

TEST(ShapeStrokeStoredForm, EmptyObjectIsTheDefault) {
  const ShapeStroke s = read_ok<ShapeStroke>("{}");
  EXPECT_EQ(s, ShapeStroke{});
  // The defaults are spelled out because the comparison above would still pass if the type and the
  // reader changed together. Stored strokes that leave out a key depend on these values.
  EXPECT_EQ(s.width, 3.0f);
  EXPECT_EQ(s.paint, Fill(Fill::Solid{Color{ColorMode::Rgb, {0, 0, 0, 0}, 1.0f}}));
  EXPECT_EQ(s.opacity, 1.0f);
  EXPECT_EQ(s.align, StrokeAlign::Center);
  EXPECT_EQ(s.cap, LineCap::Butt);
  EXPECT_EQ(s.join, LineJoin::Miter);
  EXPECT_EQ(s.miter_limit, 100.0f);
  EXPECT_TRUE(s.dashes.empty());
  EXPECT_EQ(s.dash_offset, 0.0f);
}

TEST(ShapeStrokeStoredForm, WritesAllNineKeysAndRoundTrips) {
  // Sets all nine fields away from their defaults, so a key that is not written or not read back
  // cannot go unnoticed.
  ShapeStroke s;
  s.width = 2.5f;
  s.paint = Fill{Fill::Solid{Color{ColorMode::Rgb, {1, 0.5f, 0, 0}, 0.25f}}};
  s.opacity = 0.5f;
  s.align = StrokeAlign::Outside;
  s.cap = LineCap::Square;
  s.join = LineJoin::Bevel;
  s.miter_limit = 4;
  s.dashes = {1, 0.5f};
  // Written as -0.1, the short form that reads back to the same float, and not with the extra
  // digits the value shows as a double.
  s.dash_offset = -0.1f;
  EXPECT_EQ(record::to_text(s),
            R"({"width":2.5,"paint":{"Solid":{"mode":"Rgb","c":[1.0,0.5,0.0,0.0],"alpha":0.25}},)"
            R"("opacity":0.5,"align":"Outside","cap":"Square","join":"Bevel","miter_limit":4.0,)"
            R"("dashes":[1.0,0.5],"dash_offset":-0.1})");
  EXPECT_EQ(round_trip(s), s);
  // An invalid stroke is still stored and read as it is.
  const ShapeStroke bad = stroke_with(-5, 7, 0, 3, {-1});
  EXPECT_EQ(round_trip(bad), bad);
}

TEST(ShapeStrokeStoredForm, ReadingRules) {
  EXPECT_EQ(read_ok<ShapeStroke>(R"({"width": 2, "colour": "red"})").width, 2.0f);
  EXPECT_EQ(read_ok<ShapeStroke>(R"({"cap": {"Round": null}})").cap, LineCap::Round);
  // 1e40 is beyond the largest float, about 3.4e38, and is refused instead of turning into
  // infinity.
  EXPECT_EQ(error_of<ShapeStroke>(R"({"miter_limit": 1e40})"),
            "invalid type: floating point `1e40`, expected f32");

  // A stroke array may stop at any point, because each field has a default. The four values given
  // are width, paint, opacity and alignment.
  const ShapeStroke arr = read_ok<ShapeStroke>(R"([7, {"Solid": {"mode": "Rgb", "c": [0, 1, 0, 0], "alpha": 1}}, 0.5, "Inside"])");
  EXPECT_EQ(arr.width, 7.0f);
  EXPECT_EQ(arr.opacity, 0.5f);
  EXPECT_EQ(arr.align, StrokeAlign::Inside);
  EXPECT_EQ(arr.cap, LineCap::Butt);  // trailing values take their defaults

  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // A position in place of a variant name is refused under default options, as the `align` case
  // shows. The last case has ten elements for nine fields.
  const std::vector<Case> cases{
      {R"({"width": 2, "width": 4})", "duplicate field `width`"},
      {R"({"cap": "round"})", "unknown variant `round`, expected one of `Butt`, `Round`, `Square`"},
      {R"({"width": "3"})", "invalid type: string \"3\", expected f32"},
      {R"({"dashes": [1, true]})", "invalid type: boolean `true`, expected f32"},
      {R"({"align": 1})", "invalid type: integer `1`, expected string or map"},
      {R"([1, {"Solid": {"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1}}, 1, "Center", "Butt",)"
       R"( "Miter", 100, [], 0, 5])",
       "invalid length 10, expected fewer elements in array"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of<ShapeStroke>(c.text), c.message) << c.text;
}

TEST(ShapeStrokeStoredForm, ManifestAcceptsVariantPositions) {
  // Positions follow the order of the variants: cap 2 is Square, counting from Butt at 0.
  const json::Value v = parse(R"({"align": 0, "cap": 2, "join": 1})");
  const auto s = ShapeStroke::deserialize(v, kInLayerContent);
  // Fatal, since the lines below dereference the result.
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->align, StrokeAlign::Inside);
  EXPECT_EQ(s->cap, LineCap::Square);
  EXPECT_EQ(s->join, LineJoin::Round);
  EXPECT_FALSE(ShapeStroke::deserialize(v));  // not outside the manifest

  // With three joins the valid positions are 0 to 2, so 3 is the first one past the end and -1
  // lies below the start.
  for (std::string_view text : {R"({"join": 3})", R"({"join": -1})"}) {
    const auto r = ShapeStroke::deserialize(parse(text), kInLayerContent);
    ASSERT_FALSE(r) << text;
    // The first 15 characters are exactly "invalid value: ". Head and range are checked apart,
    // which leaves the wording of the number between them open.
    EXPECT_EQ(r.error().message().substr(0, 15), "invalid value: ");
    EXPECT_NE(r.error().message().find("expected variant index 0 <= i < 3"), std::string::npos);
  }
}

// ---- Vector masks and clipping paths -----------------------------------------------------

TEST(VectorMaskStoredForm, RoundTripAndRefusals) {
  // `enabled` and `linked` hold opposite values, so exchanging the two would be caught.
  VectorMask m{sample_path(), false, true, 0.75f, 2.5f};
  EXPECT_EQ(round_trip(m), m);
  // Takes the path's text from the writer, so this test pins the mask's own keys and does not
  // repeat the path format.
  const std::string path_text = record::to_text(Path{});
  EXPECT_EQ(record::to_text(VectorMask{Path{}, true, false, 1, 0}),
            R"({"path":)" + path_text + R"(,"enabled":true,"linked":false,"density":1.0,"feather":0.0})");

  EXPECT_EQ(read_ok<VectorMask>(R"([{"subpaths": []}, true, true, 1, 3])"),
            (VectorMask{Path{}, true, true, 1.0f, 3.0f}));
  EXPECT_EQ(read_ok<VectorMask>(
                R"({"path": {"subpaths": []}, "enabled": true, "linked": true, "density": 1,)"
                R"( "feather": 0, "other": null})"),
            (VectorMask{Path{}, true, true, 1.0f, 0.0f}));

  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // A mask has no optional fields, in contrast to a stroke: leaving out `feather` is refused in
  // the object form, and an array needs exactly five elements.
  const std::vector<Case> cases{
      {R"({"path": {"subpaths": []}, "enabled": true, "linked": true, "density": 1})",
       "missing field `feather`"},
      {R"({"path": {"subpaths": []}, "enabled": 1, "linked": true, "density": 1, "feather": 0})",
       "invalid type: integer `1`, expected a boolean"},
      {R"([{"subpaths": []}, true, true, 1])",
       "invalid length 4, expected struct VectorMask with 5 elements"},
      {R"([{"subpaths": []}, true, true, 1, 0, 0])",
       "invalid length 6, expected fewer elements in array"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of<VectorMask>(c.text), c.message) << c.text;
}

TEST(ClippingPathStoredForm, RoundTripAndRefusals) {
  const ClippingPath c{"Path 1", 0.5f};
  EXPECT_EQ(record::to_text(c), R"({"name":"Path 1","flatness":0.5})");
  EXPECT_EQ(round_trip(c), c);
  // Keys may come in a different order from the one they are written in, and an unknown one is
  // ignored.
  EXPECT_EQ(read_ok<ClippingPath>(R"({"flatness": 2, "name": "x", "z": 1})"), (ClippingPath{"x", 2}));
  EXPECT_EQ(error_of<ClippingPath>(R"({"flatness": 2})"), "missing field `name`");
  EXPECT_EQ(error_of<ClippingPath>(R"({"name": "a", "flatness": "1"})"),
            "invalid type: string \"1\", expected f32");
  EXPECT_EQ(record::to_text(std::optional<ClippingPath>{}), "null");
}

// ---- Shape layers ------------------------------------------------------------------------

TEST(ShapeLayerEquality, EveryFieldCounts) {
  // Fills the optional fields so that the changes below have something to remove or alter. `cache`
  // stays unset so that setting it is a change too.
  ShapeLayer base;
  base.path = sample_path();
  base.fill = Fill{};
  base.stroke = ShapeStroke{};
  base.live = LiveShape{LiveShape::Ellipse{{0, 0, 1, 1}}};
  base.psd_raw = make_shared_bytes({1, 2, 3});

  ShapeLayer copy = base;
  EXPECT_EQ(copy, base);
  // Copying a layer does not duplicate these bytes, so they have to be replaced and not edited in
  // place.
  EXPECT_EQ(copy.psd_raw.get(), base.psd_raw.get());  // the copy shares the buffer

  ShapeLayer same_bytes = base;
  // A separate buffer with equal content: the bytes are compared, not the pointers.
  same_bytes.psd_raw = make_shared_bytes({1, 2, 3});
  EXPECT_EQ(same_bytes, base);

  // Presence counts as well as content: a default-constructed `Surface` in `cache` already makes
  // the layers differ, and so does a null buffer against one with bytes.
  for (auto change : std::vector<void (*)(ShapeLayer&)>{
           [](ShapeLayer& s) { s.psd_raw = make_shared_bytes({1, 2, 4}); },
           [](ShapeLayer& s) { s.psd_raw = nullptr; },
           [](ShapeLayer& s) { s.cache = Surface{}; },
           [](ShapeLayer& s) { s.stroke.reset(); },
           [](ShapeLayer& s) { s.stroke->width = 4; },
           [](ShapeLayer& s) { s.live.reset(); },
           [](ShapeLayer& s) { s.live = LiveShape{LiveShape::Rect{{0, 0, 1, 1}, {}}}; },
           [](ShapeLayer& s) { s.fill.reset(); },
           [](ShapeLayer& s) { s.path.inverted = false; },
       }) {
    // The copy shares its byte buffer with `base`; the changes assign a new pointer, so `base` is
    // unaffected for the next round.
    ShapeLayer other = base;
    change(other);
    EXPECT_NE(other, base);
  }
}

TEST(LiveShapeEquality, VariantAndFields) {
  // The same rectangle in two variants, so the kind of shape alone must make them unequal.
  EXPECT_NE(LiveShape(LiveShape::Ellipse{{0, 0, 1, 1}}),
            LiveShape(LiveShape::Rect{{0, 0, 1, 1}, {0, 0, 0, 0}}));
  const LiveShape nan{LiveShape::Line{{0, 0}, {1, 1}, kNaN}};
  EXPECT_NE(nan, nan);
  // The shape's numbers follow the same rule as path coordinates: a zero's sign does not matter.
  EXPECT_EQ(LiveShape(LiveShape::Polygon{{0, 0, 1, 1}, 5, -0.0}),
            LiveShape(LiveShape::Polygon{{0, 0, 1, 1}, 5, 0.0}));
}

}  // namespace
}  // namespace brevanto::vector
