// Effect contours: stored form with its refusals, the corner-list rule, equality.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "doc/effects/fx_contour.hpp"
#include "doc/tests/fx_test_util.hpp"

namespace brevanto::effects {
namespace fx_contour_test {
using namespace testing;
using adjust::CurvePoint;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Builds a custom contour. Leaving out corners gives an empty list, which is a state of its own:
// both writers omit it, and it is not equal to a list of false flags.
Contour custom(std::string name, std::vector<CurvePoint> points, std::vector<bool> corners = {}) {
  return Contour(Contour::Custom{std::move(name), std::move(points), std::move(corners)});
}

// A contour is stored as a variant. Linear has no data and may be a bare name or a one-key map,
// while Custom needs its payload, so the bare name "Custom" is refused. The error names the level
// that failed: the outer choice, the payload, or a single point inside it.
TEST(ContourStoredForm, Reading) {
  // In an object payload name and points are required. Corners may be absent, which gives an empty
  // list, but an explicit null is an error. A curve point can be an object or a two-element array,
  // and one list may mix both. The point ["a", 0, 0] fails on its string before its surplus is
  // noticed. Buffered content also takes the payload as an array of name, points and corners. Two
  // elements are enough there because corners comes last, but one or four are refused.
  const struct {
    const char* text;
    const char* from_value;
    const char* from_buffered;  // nullptr: as from a value
  } cases[] = {
      {R"("Linear")", "ok: Linear", nullptr},
      {R"({"Linear": null})", "ok: Linear", nullptr},
      {R"({"Linear": {}})", "invalid type: map, expected unit", "ok: Linear"},
      {R"({"Linear": {"a": 1}})", "invalid type: map, expected unit", nullptr},
      {R"({"Linear": 0})", "invalid type: integer `0`, expected unit", nullptr},
      {R"({"Linear": []})", "invalid type: sequence, expected unit", nullptr},
      {R"("linear")", "unknown variant `linear`, expected `Linear` or `Custom`", nullptr},
      {R"({"Gaussian": null})", "unknown variant `Gaussian`, expected `Linear` or `Custom`",
       nullptr},
      {R"({})", "invalid value: map, expected map with a single key", nullptr},
      {R"({"Linear": null, "Custom": {}})", "invalid value: map, expected map with a single key",
       nullptr},
      {R"(5)", "invalid type: integer `5`, expected string or map", nullptr},
      {R"(null)", "invalid type: null, expected string or map", nullptr},
      {R"(["Linear"])", "invalid type: sequence, expected string or map", nullptr},
      {R"("Custom")", "invalid type: unit variant, expected struct variant", nullptr},
      {R"({"Custom": null})", "invalid type: null, expected struct variant", nullptr},
      {R"({"Custom": 5})", "invalid type: integer `5`, expected struct variant", nullptr},
      {R"({"Custom": "Ring"})", "invalid type: string \"Ring\", expected struct variant", nullptr},
      // Object payload; "corners" is optional, other keys skipped.
      {R"({"Custom": {"name": "Ring", "points": [{"input": 0, "output": 0}, [0.5, 1]], "x": 1}})",
       "ok: Custom { name: \"Ring\", points: [CurvePoint { input: 0.0, output: 0.0 }, "
       "CurvePoint { input: 0.5, output: 1.0 }], corners: [] }",
       nullptr},
      {R"({"Custom": {"name": "C", "points": [[1, 1], [0, 0], [0.5, 0.2]], "corners": [true]}})",
       "ok: Custom { name: \"C\", points: [CurvePoint { input: 1.0, output: 1.0 }, "
       "CurvePoint { input: 0.0, output: 0.0 }, CurvePoint { input: 0.5, output: 0.2 }], "
       "corners: [true] }",
       nullptr},
      {R"({"Custom": {"name": "", "points": []}})",
       "ok: Custom { name: \"\", points: [], corners: [] }", nullptr},
      {R"({"Custom": {"name": "C", "points": [], "corners": [false, true, false]}})",
       "ok: Custom { name: \"C\", points: [], corners: [false, true, false] }", nullptr},
      {R"({"Custom": {}})", "missing field `name`", nullptr},
      {R"({"Custom": {"points": []}})", "missing field `name`", nullptr},
      {R"({"Custom": {"name": "C"}})", "missing field `points`", nullptr},
      {R"({"Custom": {"name": 5, "points": []}})", "invalid type: integer `5`, expected a string",
       nullptr},
      {R"({"Custom": {"name": "C", "points": {}}})", "invalid type: map, expected a sequence",
       nullptr},
      {R"({"Custom": {"name": "C", "points": [], "corners": "no"}})",
       "invalid type: string \"no\", expected a sequence", nullptr},
      {R"({"Custom": {"name": "C", "points": [], "corners": null}})",
       "invalid type: null, expected a sequence", nullptr},
      {R"({"Custom": {"name": "C", "points": [], "corners": [1]}})",
       "invalid type: integer `1`, expected a boolean", nullptr},
      // Curve points.
      {R"({"Custom": {"name": "C", "points": [[0]]}})",
       "invalid length 1, expected struct CurvePoint with 2 elements", nullptr},
      {R"({"Custom": {"name": "C", "points": [[0, 0, 0]]}})",
       "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"Custom": {"name": "C", "points": [["a", 0, 0]]}})",
       "invalid type: string \"a\", expected f32", nullptr},
      {R"({"Custom": {"name": "C", "points": ["x"]}})",
       "invalid type: string \"x\", expected struct CurvePoint", nullptr},
      {R"({"Custom": {"name": "C", "points": [{"output": 1}]}})", "missing field `input`", nullptr},
      {R"({"Custom": {"name": "C", "points": [{}]}})", "missing field `input`", nullptr},
      {R"({"Custom": {"name": "C", "points": [{"input": 1}]}})", "missing field `output`", nullptr},
      {R"({"Custom": {"name": "C", "points": [{"input": 0, "output": null}]}})",
       "invalid type: null, expected f32", nullptr},
      // Array payload: buffered content only.
      {R"({"Custom": ["Ring", [[0, 0], [0.5, 1], [1, 0]]]})",
       "invalid type: sequence, expected struct variant",
       "ok: Custom { name: \"Ring\", points: [CurvePoint { input: 0.0, output: 0.0 }, "
       "CurvePoint { input: 0.5, output: 1.0 }, CurvePoint { input: 1.0, output: 0.0 }], "
       "corners: [] }"},
      {R"({"Custom": ["R", [], [true]]})", "invalid type: sequence, expected struct variant",
       "ok: Custom { name: \"R\", points: [], corners: [true] }"},
      {R"({"Custom": ["R"]})", "invalid type: sequence, expected struct variant",
       "invalid length 1, expected struct variant Contour::Custom with 3 elements"},
      {R"({"Custom": []})", "invalid type: sequence, expected struct variant",
       "invalid length 0, expected struct variant Contour::Custom with 3 elements"},
      {R"({"Custom": ["R", [], [], 1]})", "invalid type: sequence, expected struct variant",
       "invalid length 4, expected 3 elements in sequence"},
  };
  // Each text is read from both sources, so a case with a null third entry also asserts that the
  // two agree.
  for (const auto& c : cases) {
    EXPECT_EQ(outcome<Contour>(c.text, kValue), c.from_value) << c.text;
    EXPECT_EQ(outcome<Contour>(c.text, kBuffered), c.from_buffered ? c.from_buffered : c.from_value)
        << c.text;
  }
}

// The contour and its custom payload name a null "null" whatever the wording of the read;
// the points inside follow the read's wording.
TEST(ContourStoredForm, NullWording) {
  // Only the wording for null is changed here, and the other read options keep their defaults.
  const record::ReadOptions unit_wording{.null_wording = record::NullWording::UnitValue};
  // The wording reaches only the inner values. A null output becomes "unit value, expected f32"
  // and null corners "unit value, expected a sequence", while a null in place of the contour or
  // its payload is still called null. Linear accepts its null payload under this wording as well.
  const struct {
    const char* text;
    record::ReadOptions from;
    const char* expected;
  } cases[] = {
      {"null", unit_wording, "invalid type: null, expected string or map"},
      {R"({"Custom": null})", unit_wording, "invalid type: null, expected struct variant"},
      {R"({"Linear": null})", unit_wording, "ok: Linear"},
      {R"({"Linear": 0})", unit_wording, "invalid type: integer `0`, expected unit"},
      {R"({"Custom": {"name": "C", "points": [{"input": 0, "output": null}]}})", unit_wording,
       "invalid type: unit value, expected f32"},
      {R"({"Custom": {"name": "C", "points": [], "corners": null}})", unit_wording,
       "invalid type: unit value, expected a sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<Contour>(c.text, c.from), c.expected) << c.text;
}

TEST(ContourStoredForm, RepeatedPayloadKeyFromBufferedContent) {
  // The two names differ, so the name B in the value-tree result shows that the later key won.
  // Buffered content fails instead, and only the start of that message is compared.
  const char* text = R"({"Custom": {"name": "A", "points": [], "name": "B"}})";
  EXPECT_TRUE(outcome<Contour>(text, kBuffered).starts_with("duplicate field `name`"));
  EXPECT_EQ(outcome<Contour>(text, kValue), "ok: Custom { name: \"B\", points: [], corners: [] }");
}

TEST(ContourStoredForm, Writing) {
  // A default-built contour is Linear and is written as the bare name, not as a one-key map,
  // although both forms can be read.
  EXPECT_EQ(record::to_text(Contour()), R"("Linear")");
  EXPECT_EQ(json::write_compact(record::to_value(Contour())), R"("Linear")");

  // Empty corner list: left out by both writers.
  const Contour plain = custom("Ring", {{1.0f, 0.0f}, {0.0f, 1.0f}});
  // With corners left out, the declared order name, points is also the sorted order, so both
  // writers produce the same text for this contour.
  EXPECT_EQ(record::to_text(plain),
            R"({"Custom":{"name":"Ring","points":[{"input":1.0,"output":0.0},)"
            R"({"input":0.0,"output":1.0}]}})");
  EXPECT_EQ(
      json::write_compact(record::to_value(plain)),
      R"({"Custom":{"name":"Ring","points":[{"input":1.0,"output":0.0},{"input":0.0,"output":1.0}]}})");

  // A list of false flags is written in full; the value tree sorts the keys.
  const Contour flagged = custom("Ring", {{0.5f, 0.25f}}, {false, false});
  // The coordinates 0.5 and 0.25 are exact in binary and print alike from both writers, so the
  // place of the corners key is the only difference between the two texts.
  EXPECT_EQ(record::to_text(flagged),
            R"({"Custom":{"name":"Ring","points":[{"input":0.5,"output":0.25}],)"
            R"("corners":[false,false]}})");
  EXPECT_EQ(
      json::write_compact(record::to_value(flagged)),
      R"({"Custom":{"corners":[false,false],"name":"Ring","points":[{"input":0.5,"output":0.25}]}})");

  // Reading a payload without corners and writing it back leaves them out again.
  auto back = must_read<Contour>(R"({"Custom": {"name": "N", "points": [[0, 1]]}})");
  // The point was given as the array [0, 1] but comes back as an object with input and output. The
  // writer has a single form for points, whichever one was read.
  EXPECT_EQ(record::to_text(back),
            R"({"Custom":{"name":"N","points":[{"input":0.0,"output":1.0}]}})");
}

TEST(ContourStoredForm, NaNOutputBecomesNullAndIsRefusedOnReading) {
  // Only the output is NaN. The input stays an ordinary 0.0 in the tree, so the refusal below
  // comes from the null output.
  const Contour c = custom("N", {{0.0f, kNaN}});
  json::Value v = record::to_value(c);
  EXPECT_EQ(json::write_compact(v),
            R"({"Custom":{"name":"N","points":[{"input":0.0,"output":null}]}})");
  auto back = Contour::deserialize(v);
  // The assertion guards the error() call on the next line, which needs a failed result.
  ASSERT_FALSE(back.has_value());
  EXPECT_EQ(back.error().message(), "invalid type: null, expected f32");
}

TEST(ContourStoredForm, RoundTripsKeepEverythingAsGiven) {
  // Nothing is put in order, limited or padded on the way. Points may run backwards or lie outside
  // 0..1, and the number of corner flags is not tied to the number of points: the list has one
  // flag for three points and four flags for one point.
  const Contour cases[] = {
      Contour(),
      custom("", {}),
      custom("Cove - Deep",
             {{0.0f, 0.0f}, {0.3f, 0.02f}, {0.6f, 0.12f}, {0.85f, 0.4f}, {1.0f, 1.0f}}),
      // Out of order, nearly coincident inputs, values outside 0..1: all kept.
      custom("Odd", {{1.0f, 0.0f}, {0.0f, 1.0f}, {0.0f, 0.0000001f}, {-3.0f, 7.5f}}),
      // Fewer flags than points, more flags than points, all false.
      custom("Three", {{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 0.0f}}, {true}),
      custom("Many", {{0.0f, 0.0f}}, {false, true, true, false}),
      custom("Flat", {{0.0f, 0.0f}, {1.0f, 1.0f}}, {false, false}),
      custom("Ünïcode \"quoted\"\n", {{0.25f, 0.75f}}),
  };
  for (const Contour& c : cases) expect_round_trips(c);
  // Copies are deep and equal.
  Contour a = cases[4];
  // The entry at index 4 is "Three", a custom contour with one corner flag. The copy check depends
  // on that position, since a Linear contour would have no corner list to change.
  Contour b = a;
  // std::get throws if the contour is not custom. The push turns the copy's flags from {true} into
  // {true, false} and must leave the source alone.
  std::get<Contour::Custom>(b.value).corners.push_back(false);
  // If the two copies shared their lists, the push would show up in a and this comparison would
  // fail.
  EXPECT_EQ(a, cases[4]);
  EXPECT_NE(a, b);
}

TEST(ContourEquality, Rules) {
  // These two points describe a straight line from 0,0 to 1,1. A custom contour with them, even
  // one named "Linear", is still not equal to the Linear variant, because equality looks at the
  // stored form and not at the shape.
  const std::vector<CurvePoint> identity{{0.0f, 0.0f}, {1.0f, 1.0f}};
  // Names are compared with their case, and points and flags as ordered lists. Swapping two points
  // makes a difference, as does adding a false flag: {true} is not {true, false}, and an empty
  // list is not {false, false}. Coordinates follow float rules, so 0.0 equals -0.0 and NaN matches
  // nothing.
  const struct {
    Contour a, b;
    bool equal;
  } cases[] = {
      {Contour(), Contour(), true},
      {Contour(), custom("Linear", identity), false},
      {custom("A", identity), custom("A", identity), true},
      {custom("A", identity), custom("a", identity), false},
      {custom("A", identity), custom("A", {{0.0f, 0.0f}}), false},
      {custom("A", identity), custom("A", {{1.0f, 1.0f}, {0.0f, 0.0f}}), false},
      {custom("A", identity), custom("A", identity, {false, false}), false},
      {custom("A", identity, {true}), custom("A", identity, {true}), true},
      {custom("A", identity, {true}), custom("A", identity, {true, false}), false},
      {custom("A", {{0.0f, 0.0f}}), custom("A", {{-0.0f, 0.0f}}), true},
      {custom("A", {{0.0f, kNaN}}), custom("A", {{0.0f, kNaN}}), false},
  };
  // Compares the result of == with the flag, so one loop serves both the equal and the unequal
  // pairs, and a failure prints both contours.
  for (const auto& c : cases)
    EXPECT_EQ(c.a == c.b, c.equal) << to_string(c.a) << " vs " << to_string(c.b);
}

TEST(Contour, Accessors) {
  const Contour linear;
  EXPECT_TRUE(linear.is_linear());
  // For a Linear contour custom() gives a null pointer, so callers have to test it, or ask
  // is_linear(), before using the payload.
  EXPECT_EQ(linear.custom(), nullptr);
  const Contour c = custom("R", {{0.5f, 1.0f}}, {true});
  // Stops the test here if the payload is missing, because the name is read through this pointer
  // below.
  ASSERT_NE(c.custom(), nullptr);
  EXPECT_FALSE(c.is_linear());
  EXPECT_EQ(c.custom()->name, "R");
}

}  // namespace
}  // namespace brevanto::effects
