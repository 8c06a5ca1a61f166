// The measurement annex and the document notes: defaults, the scale's text and default
// test, and the stored form with points as [x, y] pairs.
#include "doc/annex/analysis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/record.hpp"
#include "base/testing/scale.hpp"
#include "annex_test_util.hpp"

namespace brevanto {
namespace analysis_test {

// The text joins two number styles: the pixel length takes only the digits it needs (100, 2.5,
// -3), and the logical length has exactly four decimals. Whole pixel lengths beyond the signed
// 64-bit range stop at its ends, so 1e300 prints as 9223372036854775807. Units are copied as they
// are, and empty units still leave the space after the number.
TEST(MeasurementScale, DescribeAndIsDefault) {
  const struct {
    double pixel_length;
    double logical_length;
    std::string units;
    std::string text;
  } cases[] = {
      {1.0, 1.0, "pixels", "1 pixels = 1.0000 pixels"},
      {100.0, 2.54, "cm", "100 pixels = 2.5400 cm"},
      {2.5, 1.0, "in", "2.5 pixels = 1.0000 in"},
      {0.1, 0.00005, "mm", "0.1 pixels = 0.0001 mm"},  // 0.00005 lies just above the midpoint
      {1e-7, 3.0, "u", "0.0000001 pixels = 3.0000 u"},  // never an exponent
      {-3.0, -0.5, "", "-3 pixels = -0.5000 "},
      {1e300, 1.0, "x", "9223372036854775807 pixels = 1.0000 x"},  // saturated
      {-1e300, 1.0, "x", "-9223372036854775808 pixels = 1.0000 x"},
      {123456.25, 1e6, "km", "123456.25 pixels = 1000000.0000 km"},
  };
  for (const auto& c : cases) {
    const MeasurementScale s{c.pixel_length, c.logical_length, c.units};
    EXPECT_EQ(s.describe(), c.text);
    // The four decimals agree with the C library's rounding of the same double.
    char buf[64];
    // The widest logical length in the table, 1000000.0000, takes 12 characters, so 64 bytes
    // suffice. Searching with " = " before and a space after the number makes the match cover all
    // of it, not a run of digits inside a longer one.
    std::snprintf(buf, sizeof buf, "%.4f", c.logical_length);
    EXPECT_NE(s.describe().find(std::string(" = ") + buf + " "), std::string::npos) << buf;
  }

  // The default test compares all three fields exactly: a difference of 1e-7 in either length, a
  // capital letter or a trailing space in the units is enough to make it false.
  EXPECT_TRUE(MeasurementScale{}.is_default());
  EXPECT_EQ(MeasurementScale{}, (MeasurementScale{1.0, 1.0, "pixels"}));
  EXPECT_FALSE((MeasurementScale{1.0, 1.0, "Pixels"}.is_default()));
  EXPECT_FALSE((MeasurementScale{1.0000001, 1.0, "pixels"}.is_default()));
  EXPECT_FALSE((MeasurementScale{1.0, 0.9999999, "pixels"}.is_default()));
  EXPECT_FALSE((MeasurementScale{1.0, 1.0, "pixels "}.is_default()));
}

// Shared by the round trip and the mutation test. The first group changes only its points, while
// the second changes the other fields and leaves its points empty, so a field that is dropped or
// swapped shows up as an inequality.
Measurement sample_measurement() {
  Measurement m;
  m.scale = MeasurementScale{72.0, 2.54, "cm"};
  CountGroup g;
  g.points = {Point{10, 20}, Point{-1.5, 0.25}};
  CountGroup h;
  h.name = "Cells";
  h.color = Color{ColorMode::Lab, {50, -20, 30, 0}, 0.5f};
  h.marker_size = 4;
  // The largest 32-bit unsigned value; one more, 4294967296, is refused for the sibling field
  // marker_size in BadInputIsRefused.
  h.label_size = 4294967295u;
  h.visible = false;
  m.count_groups = {g, h};
  // The largest 64-bit unsigned value. A double cannot hold it exactly, so it comes back intact
  // only if integers are never passed through floating point. It is also far past the two groups,
  // which the round trip must accept.
  m.active_count_group = 18446744073709551615ull;
  m.ruler = Ruler{Point{0, 0}, Point{3, 4}, Point{-2, 7.5}};
  return m;
}

TEST(MeasurementStoredForm, ExactTextDefaultsAndRoundTrip) {
  // Comparing whole strings fixes the field order, the ".0" on whole floating-point values, and
  // that a missing ruler is written as null instead of being left out.
  EXPECT_EQ(record::to_text(Measurement{}),
            R"({"scale":{"pixel_length":1.0,"logical_length":1.0,"units":"pixels"},)"
            R"("count_groups":[],"active_count_group":0,"ruler":null})");
  Measurement one;
  one.count_groups.push_back(CountGroup{});
  one.count_groups[0].points = {Point{10, 20}};
  one.ruler = Ruler{Point{0, 0}, Point{3, 4}, std::nullopt};
  EXPECT_EQ(record::to_text(one),
            R"({"scale":{"pixel_length":1.0,"logical_length":1.0,"units":"pixels"},)"
            R"("count_groups":[{"name":"Count Group 1","color":{"mode":"Rgb","c":[1.0,0.0,0.0,0.0],)"
            R"("alpha":1.0},"marker_size":1,"label_size":8,"visible":true,"points":[[10.0,20.0]]}],)"
            R"("active_count_group":0,"ruler":{"start":[0.0,0.0],"end":[3.0,4.0],"protractor":null}})");
  const Measurement m = sample_measurement();
  EXPECT_EQ(record::read_text<Measurement>(record::to_text(m)), m);
  EXPECT_EQ(record::read_text<Measurement>(record::to_text(m, true)), m);

  // No field of a measurement is required: an empty object reads as the default record.
  auto empty = record::read_text<Measurement>("{}");
  ASSERT_TRUE(empty) << empty.error().msg;
  EXPECT_EQ(*empty, Measurement{});
  EXPECT_TRUE(empty->scale.is_default());
  EXPECT_FALSE(empty->ruler.has_value());

  // Whole numbers are accepted where doubles are stored, so [10,20] reads as 10.0 and 20.0. The
  // reverse is refused: 1.0 is an error for an integer field.
  auto group = record::read_text<CountGroup>(R"({"points":[[10,20]]})");
  ASSERT_TRUE(group) << group.error().msg;
  CountGroup want;
  want.points = {Point{10, 20}};
  EXPECT_EQ(*group, want);
  EXPECT_EQ(group->color, (Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}));

  // Only the protractor may be left out of a ruler; an object without its end point is an error.
  auto ruler = record::read_text<Ruler>(R"({"start":[0,0],"end":[3,4]})");
  ASSERT_TRUE(ruler) << ruler.error().msg;
  EXPECT_EQ(*ruler, (Ruler{Point{0, 0}, Point{3, 4}, std::nullopt}));
  // An explicit null means the same as an absent ruler, and an unknown key is skipped, not
  // refused.
  auto no_ruler = record::read_text<Measurement>(R"({"ruler":null,"unknown":1})");
  ASSERT_TRUE(no_ruler);
  EXPECT_FALSE(no_ruler->ruler.has_value());

  // The array forms, trailing values at their defaults.
  auto arr = record::read_text<Measurement>(R"([[2, 3], [["G"]], 1, [[1, 2], [3, 4], [5, 6]]])");
  // Array elements fill the fields in the order they are written out: [2, 3] sets the two lengths
  // and leaves units at "pixels", and ["G"] is a group with only its name given.
  ASSERT_TRUE(arr) << arr.error().msg;
  EXPECT_EQ(arr->scale, (MeasurementScale{2.0, 3.0, "pixels"}));
  ASSERT_EQ(arr->count_groups.size(), 1u);
  EXPECT_EQ(arr->count_groups[0].name, "G");
  EXPECT_EQ(arr->count_groups[0].label_size, 8u);
  // Index 1 is kept although there is a single group, so reading does not check it against the
  // list.
  EXPECT_EQ(arr->active_count_group, 1u);
  EXPECT_EQ(arr->ruler, (Ruler{Point{1, 2}, Point{3, 4}, Point{5, 6}}));
}

TEST(NotesStoredForm, ExactTextDefaultsAndRoundTrip) {
  const Note pale;
  EXPECT_EQ(pale.color, (Color{ColorMode::Rgb, {1.0f, 1.0f, 0.51f, 0.0f}, 1.0f}));
  // The colour value 0.51f must print as 0.51. Widened to double first, it would show as
  // 0.5099999904632568.
  EXPECT_EQ(record::to_text(std::vector<Note>{pale}),
            R"([{"author":"","color":{"mode":"Rgb","c":[1.0,1.0,0.51,0.0],"alpha":1.0},)"
            R"("text":"","position":[0.0,0.0],"popup":[0.0,0.0,0.0,0.0],"open":false,)"
            R"("modified":""}])");
  Note n;
  n.author = "Ann";
  // The line break must be escaped in the text and restored on reading.
  n.text = "fix the sky\n";
  n.position = Point{3.5, -4};
  n.popup = {1, 2, 300.5, 400};
  n.open = true;
  n.modified = "D:20261217104700Z";
  const std::vector<Note> notes{n, pale};
  EXPECT_EQ(record::read_text<std::vector<Note>>(record::to_text(notes)), notes);
  // A list may mix both forms: {} is a note with all defaults, and ["Bo"] sets only the first
  // field, the author.
  auto defaults = record::read_text<std::vector<Note>>(R"([{}, ["Bo"]])");
  ASSERT_TRUE(defaults) << defaults.error().msg;
  Note bo;
  bo.author = "Bo";
  EXPECT_EQ(*defaults, (std::vector<Note>{Note{}, bo}));
}

TEST(AnalysisStoredForm, BadInputIsRefused) {
  // Each row breaks one rule: required fields, array lengths, integer ranges, value types or
  // repeated keys. A repeated key is an error even though an unknown one is ignored.
  const struct {
    std::string text;
    std::string error;
  } measurement_cases[] = {
      {R"({"ruler":{"start":[0,0]}})", "missing field `end`"},
      {R"({"ruler":[[0,0]]})", "invalid length 1, expected struct Ruler with 3 elements"},
      {R"({"active_count_group":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"active_count_group":1.0})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"count_groups":[{"marker_size":4294967296}]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"count_groups":[{"points":[[1,2,3]]}]})",
       "invalid length 3, expected fewer elements in array"},
      {R"({"count_groups":[{"points":[{"x":1,"y":2}]}]})",
       "invalid type: map, expected a tuple of size 2"},
      {R"({"count_groups":[{"visible":null}]})", "invalid type: null, expected a boolean"},
      {R"({"scale":{"units":5}})", "invalid type: integer `5`, expected a string"},
      {R"({"scale":{"pixel_length":"1"}})", "invalid type: string \"1\", expected f64"},
      {R"({"scale":[1,1,"px",0]})", "invalid length 4, expected fewer elements in array"},
      {R"({"ruler":{"start":[0,0],"end":[1,1],"start":[2,2]}})", "duplicate field `start`"},
      {"true", "invalid type: boolean `true`, expected struct Measurement"},
  };
  for (const auto& c : measurement_cases) {
    auto r = record::read_text<Measurement>(c.text);
    // Stops the test on an unexpected success, since the next line needs an error to inspect.
    ASSERT_FALSE(r) << c.text;
    // Only the start of the message is compared, so it may go on after the expected text. A
    // message shorter than expected fails the comparison.
    EXPECT_EQ(r.error().msg.substr(0, c.error.size()), c.error) << c.text;
  }
  // Fixed-size fields need their exact length, variant names are case-sensitive ("Rgb", not
  // "RGB"), and a list of notes must be an array at the top level.
  const struct {
    std::string text;
    std::string error;
  } note_cases[] = {
      {R"([{"popup":[0,0,0]}])", "invalid length 3, expected an array of length 4"},
      {R"([{"position":[1]}])", "invalid length 1, expected a tuple of size 2"},
      {R"([{"open":"no"}])", "invalid type: string \"no\", expected a boolean"},
      {R"([{"color":{"mode":"RGB","c":[0,0,0,0],"alpha":1}}])", "unknown variant `RGB`"},
      {R"({"author":""})", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : note_cases) {
    auto r = record::read_text<std::vector<Note>>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().msg.substr(0, c.error.size()), c.error) << c.text;
  }
}

// Random finite records survive the trip through text unchanged.
TEST(AnalysisStoredForm, RandomRecordsRoundTrip) {
  std::mt19937_64 rng(0x5ca1e);
  std::uniform_real_distribution<double> coord(-1e6, 1e6);
  // About a third of the values are cut to whole numbers, so both the ".0" form and long fractions
  // are written.
  auto number = [&] {
    const double v = coord(rng);
    return (rng() % 3 == 0) ? std::trunc(v) : v;
  };
  for (std::size_t round = 0; round < testing::scaled(300, 30); ++round) {
    Measurement m;
    // Braces evaluate their elements from left to right, so the draws happen in a fixed order for
    // the fixed seed. Units are zero to three letters long, which includes the empty string.
    m.scale = MeasurementScale{number(), number(), std::string(rng() % 4, 'u')};
    // The count, 0 to 2, is drawn once in the initializer; drawing it in the condition would
    // change the limit on every pass. The points loop does the same with 0 to 3.
    for (std::size_t g = rng() % 3; g > 0; --g) {
      CountGroup cg;
      cg.name = "g" + std::to_string(rng() % 100);
      // The cast keeps the low 32 bits, so the whole range of the field can occur.
      cg.marker_size = static_cast<std::uint32_t>(rng());
      cg.visible = rng() % 2;
      for (std::size_t p = rng() % 4; p > 0; --p) cg.points.push_back(Point{number(), number()});
      m.count_groups.push_back(cg);
    }
    m.active_count_group = rng();
    if (rng() % 2)
      m.ruler = Ruler{Point{number(), number()}, Point{number(), number()},
                      rng() % 2 ? std::optional<Point>(Point{number(), number()}) : std::nullopt};
    // Doubles are compared exactly, so the text must carry enough digits to restore every bit that
    // affects equality.
    EXPECT_EQ(record::read_text<Measurement>(record::to_text(m)), m);
    Note n;
    n.position = Point{number(), number()};
    n.popup = {number(), number(), number(), number()};
    n.open = rng() % 2;
    EXPECT_EQ(record::read_text<Note>(record::to_text(n, rng() % 2)), n);
  }
}

// Mutated texts give a record or an error, never a crash.
TEST(AnalysisStoredForm, MutatedTextsReadOrFail) {
  const std::string measurement = record::to_text(sample_measurement());
  Note n;
  n.author = "a";
  n.popup = {1, 2, 3, 4};
  const std::string notes = record::to_text(std::vector<Note>{n, Note{}});
  std::mt19937_64 rng(0xa7a1);
  // Counts the mutated texts that still read. Single results are not asserted, because either
  // outcome is allowed.
  std::size_t read = 0;
  for (std::size_t i = 0; i < testing::scaled(6000, 200); ++i) {
    if (i % 2 == 0)
      read += record::read_text<Measurement>(
                  annex_testing::mutate(measurement, rng, annex_testing::kJsonAlphabet))
                  .has_value();
    else
      read += record::read_text<std::vector<Note>>(
                  annex_testing::mutate(notes, rng, annex_testing::kJsonAlphabet))
                  .has_value();
  }
  // Without at least one success, the loop would pass even if every text were refused early and no
  // complete record were ever built.
  EXPECT_GT(read, 0u);
}

}  // namespace analysis_test
}  // namespace brevanto
