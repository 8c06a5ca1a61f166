// The stored form of a stroke point: its keys, defaults and order, and what reading refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/record.hpp"
#include "base/testing/json_mutator.hpp"
#include "base/testing/scale.hpp"
#include "brush_test_util.hpp"
#include "paint/dabs/dab.hpp"

namespace brevanto::paint {
namespace {

using brush_testing::outcome;
using brush_testing::with_key;

// Reads a point straight from JSON text. Tests that go through an already parsed value call
// read_value or deserialize themselves, so both ways in are covered.
record::Result<StrokePoint> read_point(std::string_view text) {
  return record::read_text<StrokePoint>(text);
}

// One row per key in declaration order: the type its wrong-type message names, a value
// and the field it lands in.
struct PointKeyRow {
  std::string_view key;
  std::string_view expects;
  // Widens to double, so one comparison serves the 32-bit and the 64-bit fields.
  double (*get)(const StrokePoint&);
};
// The keys are in camel case where the members are not: "tiltX" lands in tilt_x. A key added to
// the stored form needs a row here to be covered by the per-key test.
constexpr PointKeyRow kPointKeys[] = {
    {"x", "f64", [](const StrokePoint& p) { return p.x; }},
    {"y", "f64", [](const StrokePoint& p) { return p.y; }},
    {"pressure", "f32", [](const StrokePoint& p) { return double{p.pressure}; }},
    {"tiltX", "f32", [](const StrokePoint& p) { return double{p.tilt_x}; }},
    {"tiltY", "f32", [](const StrokePoint& p) { return double{p.tilt_y}; }},
    {"rotation", "f32", [](const StrokePoint& p) { return double{p.rotation}; }},
    {"time", "f64", [](const StrokePoint& p) { return p.time; }},
    {"wheel", "f32", [](const StrokePoint& p) { return double{p.wheel}; }},
};

// Pressure and wheel default to 1 and the rest to 0, so a device that reports neither still paints
// at full strength.
TEST(StrokePointForm, AbsentKeysTakeTheirDefaults) {
  auto p = read_point(R"({"x": 5, "y": 7})");
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->x, 5.0);
  EXPECT_EQ(p->y, 7.0);
  EXPECT_EQ(p->pressure, 1.0f);
  EXPECT_EQ(p->wheel, 1.0f);
  EXPECT_EQ(p->tilt_x, 0.0f);
  EXPECT_EQ(p->tilt_y, 0.0f);
  EXPECT_EQ(p->rotation, 0.0f);
  EXPECT_EQ(p->time, 0.0);
  // No key is required, not even the position.
  EXPECT_EQ(read_point("{}"), StrokePoint{});
}

// Runs the same four reads for each row: a fraction, an integer, null and a quoted number. Reading
// back through the row's getter shows that the key fills its own field and not a neighbour's.
TEST(StrokePointForm, EachKeyReadsItsFieldAndRefusesNull) {
  for (const PointKeyRow& row : kPointKeys) {
    SCOPED_TRACE(std::string(row.key));
    // 0.25 has an exact binary form, so the float fields can be compared for equality after
    // widening; 0.1 would not survive that.
    auto p = read_point(with_key(row.key, "0.25"));
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(row.get(*p), 0.25);
    // An integer is a number too.
    EXPECT_EQ(row.get(*read_point(with_key(row.key, "3"))), 3.0);
    EXPECT_EQ(outcome(read_point(with_key(row.key, "null"))),
              "invalid type: null, expected " + std::string(row.expects));
    // A number in quotes is refused, not converted. This read starts from a parsed value, not from
    // text.
    EXPECT_EQ(outcome(record::read_value<StrokePoint>(*json::parse(with_key(row.key, "\"1\"")))),
              "invalid type: string \"1\", expected " + std::string(row.expects));
  }
}

TEST(StrokePointForm, WritesEveryKeyInOrderAndReadsBack) {
  // 0.1f is not exactly 0.1 as a double, yet the text must say 0.1 and not the longer widened
  // digits. A rotation of 370 is stored as given, without wrapping to 10.
  const StrokePoint p{.x = 1.5, .y = -2.0, .pressure = 0.1f, .tilt_x = 30, .tilt_y = -45,
                      .rotation = 370, .time = 1234.5, .wheel = 0.5f};
  const std::string text = record::to_text(p);
  EXPECT_EQ(text,
            R"({"x":1.5,"y":-2.0,"pressure":0.1,"tiltX":30.0,"tiltY":-45.0,"rotation":370.0,)"
            R"("time":1234.5,"wheel":0.5})");
  // Both routes back are checked, through the text and through the value tree.
  EXPECT_EQ(read_point(text), p);
  EXPECT_EQ(record::read_value<StrokePoint>(record::to_value(p)), p);
}

// An array of coordinates is refused even though it could be matched to fields by order.
TEST(StrokePointForm, ObjectFormOnly) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"[1, 2]", "invalid type: sequence, expected struct StrokePoint at line 1 column 1"},
      {"[]", "invalid type: sequence, expected struct StrokePoint at line 1 column 1"},
      {"null", "invalid type: null, expected struct StrokePoint at line 1 column 1"},
      {"5", "invalid type: integer `5`, expected struct StrokePoint at line 1 column 1"},
      {"\"p\"", "invalid type: string \"p\", expected struct StrokePoint at line 1 column 1"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(std::string(text));
    auto v = json::parse(text);
    ASSERT_TRUE(v);
    // Deserializing works on the parsed value, which gives no place in the text. locate_in_text
    // then takes the error, the text and the value together to add the line and column that the
    // expected messages contain.
    auto r = StrokePoint::deserialize(*v, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(record::locate_in_text(r.error(), text, *v, {}).message(), message);
  }
}

// "pressure_" is skipped although it resembles a real key, and so is its null, which "pressure"
// itself would refuse. Skipping covers nested values as well.
TEST(StrokePointForm, UnknownKeysSkippedRepeatedKeysRefused) {
  auto p = read_point(R"({"x": 2, "name": {"deep": [1, null]}, "pressure_": null, "y": 3})");
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->x, 2.0);
  EXPECT_EQ(p->y, 3.0);
  // Column 10 is the opening quote of the second "x", so the error points at the repeat and not at
  // the first use.
  EXPECT_EQ(outcome(read_point(R"({"x": 1, "x": 2})")), "duplicate field `x` at line 1 column 10");
  // Repeating a key is an error even when both values agree.
  EXPECT_EQ(outcome(read_point(R"({"wheel": 1, "wheel": 1})")),
            "duplicate field `wheel` at line 1 column 14");
}

TEST(StrokePointForm, OutOfRangeAndNonFiniteValues) {
  // A 32-bit key refuses a number beyond its range; a 64-bit one takes it.
  EXPECT_EQ(outcome(read_point(R"({"pressure": 1e39})")),
            "invalid type: floating point `1e39`, expected f32");
  // 1e300 is far beyond a float's largest value of about 3.4e38 but fits a double.
  EXPECT_EQ(read_point(R"({"x": 1e300})")->x, 1e300);
  // Not finite: written as null, which does not read back.
  StrokePoint p;
  p.x = std::numeric_limits<double>::quiet_NaN();
  p.wheel = std::numeric_limits<float>::infinity();
  const std::string text = record::to_text(p);
  // JSON has no notation for NaN or infinity, so such a point can be written but its text is
  // refused on reading.
  EXPECT_NE(text.find(R"("x":null)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("wheel":null)"), std::string::npos) << text;
  EXPECT_FALSE(read_point(text));
}

// Mutated point texts give a point or an error, never a crash; a point accepted writes a text
// that reads back as the same point.
TEST(StrokePointForm, MutatedTextsGiveAPointOrAnError) {
  // Fragments at the limits of the form: 1e39 overflows a float, 1e309 a double, and
  // 18446744073709551616 is 2^64, one past the largest unsigned 64-bit integer. The last two are a
  // lone surrogate escape and a byte that is not valid UTF-8.
  constexpr std::string_view kSnippets[] = {
      "null", "[]", "{}", "1e39", "-1e39", "1e308", "1e309", "-0", "18446744073709551616",
      "\"x\":1,\"x\":2,", "\"pressure\":", "\"time\":-1e300,", "\"\\ud800\"", "\xff"};
  const std::string seeds[] = {
      "{}", R"({"x":5,"y":7})",
      record::to_text(StrokePoint{.x = -3.25, .y = 1e6, .pressure = 0.5f, .tilt_x = 12,
                                  .tilt_y = -80, .rotation = 359, .time = 16.5, .wheel = 0.25f})};
  testing::JsonMutator m(0x5709, kSnippets);
  const std::size_t rounds = testing::scaled(3000, 200);
  std::size_t accepted = 0;
  for (std::size_t i = 0; i < rounds; ++i) {
    // The three seeds take turns, and each round applies at least one mutation to a new copy.
    std::string text = seeds[i % std::size(seeds)];
    for (std::size_t k = 1 + m.below(3); k > 0; --k) m.mutate(text);
    auto p = read_point(text);
    if (!p) {
      // A refusal has to come with a message.
      EXPECT_FALSE(p.error().message().empty());
      continue;
    }
    ++accepted;
    // An accepted point must be finite for this to hold, since NaN and infinity are written as
    // null and would not read back.
    EXPECT_EQ(read_point(record::to_text(*p)), p) << text;
  }
  // Guards against a run in which nearly every text is refused and the round trip is hardly
  // tested: 3000 rounds need at least 151 accepted points.
  EXPECT_GT(accepted, rounds / 20);
}

}  // namespace
}  // namespace brevanto::paint
