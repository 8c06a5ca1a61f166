// The stroke and satin settings records: their stored form, refusals and equality.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "doc/effects/effect.hpp"
#include "doc/tests/fx_effects_test_util.hpp"

namespace brevanto::effects {
namespace fx_stroke_satin_test {
using namespace testing;

// Checks the stored form of StrokeFx and Satin: round trips, key order in both writers, refusals
// with their exact messages, equality and debug text. Inputs are made by altering a sample's JSON
// value, and a small runner compares each read with an error text or with the sample. Checks that
// need another source, or a look at the resulting field, sit outside the runner's tables.
struct Case {
  const char* what;
  json::Value input;
  std::string expected;  // an error message, or "" for "reads back as the sample"
};

// Takes no read options, so its rows use the default source; buffered content has to be checked by
// a direct call, as the Satin test does. An empty expectation turns into "ok: " plus the sample's
// debug text.
template <class T>
void run_cases(const T& sample, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const std::string want = c.expected.empty() ? "ok: " + to_string(sample) : c.expected;
    EXPECT_EQ(outcome_of<T>(c.input), want) << c.what;
  }
}

TEST(StrokeFx, RoundTripsWithEveryPaintAndPosition) {
  for (StrokePosition p : {StrokePosition::Outside, StrokePosition::Inside, StrokePosition::Center}) {
    // Built afresh on each pass, so that only the position differs between the three strokes.
    StrokeFx s = sample_stroke();
    s.position = p;
    expect_round_trips(s);
  }
  expect_round_trips(sample_stroke(FxPaint(two_stop_gradient())));
  expect_round_trips(sample_stroke(FxPaint(FxPaint::Pattern{"Dots", "id-7", 2.0f})));
}

TEST(StrokeFx, KeyOrderOfTheTwoWriters) {
  // Text keeps the declared order; the value form below swaps `size` and `paint` because it sorts
  // by name.
  EXPECT_EQ(manifest_keys(sample_stroke()),
            (std::vector<std::string>{"common", "size", "position", "paint"}));
  EXPECT_EQ(value_keys(sample_stroke()),
            (std::vector<std::string>{"common", "paint", "position", "size"}));
}

TEST(StrokeFx, Reading) {
  const StrokeFx s = sample_stroke();
  // When `position` and `size` are both gone, `size` is reported, being declared first. Position
  // names must match in case, and an array needs exactly four elements.
  run_cases(s, {
                   {"object", record::to_value(s), ""},
                   {"array of four", as_array(s, 4), ""},
                   {"no paint", without(s, {"paint"}), "missing field `paint`"},
                   {"no size, no position", without(s, {"position", "size"}),
                    "missing field `size`"},
                   {"lower-case position", with(s, "position", "outside"),
                    "unknown variant `outside`, expected one of `Outside`, `Inside`, `Center`"},
                   {"three elements", as_array(s, 3),
                    "invalid length 3, expected struct StrokeFx with 4 elements"},
                   {"five elements", as_array(s, 5),
                    "invalid length 5, expected fewer elements in array"},
                   {"a boolean", json::Value(true),
                    "invalid type: boolean `true`, expected struct StrokeFx"},
               });
  // A width beyond the float range is refused: an infinity could never be written back.
  auto wide = StrokeFx::deserialize(with(s, "size", 1e39));
  // Fatal, because the error may be inspected only if the read failed. 1e39 exceeds the largest
  // float, about 3.4e38.
  ASSERT_FALSE(wide.has_value());
  EXPECT_EQ(wide.error().msg, "invalid type: floating point `1e39`, expected f32");
  auto three = StrokeFx::deserialize(with(s, "size", 3));
  // Fatal too, since the next line dereferences the result. The integer 3 is accepted for the
  // float size and becomes 3.0.
  ASSERT_TRUE(three.has_value());
  EXPECT_EQ(three->size, 3.0f);
}

TEST(Satin, RoundTrips) {
  expect_round_trips(sample_satin());
  // The sample has a Linear contour and invert set; this copy reverses both, so a custom curve and
  // a false flag are covered as well.
  Satin custom = sample_satin();
  custom.contour = ring();
  custom.invert = false;
  expect_round_trips(custom);
}

TEST(Satin, KeyOrderOfTheTwoWriters) {
  EXPECT_EQ(manifest_keys(sample_satin()),
            (std::vector<std::string>{"common", "color", "angle", "distance", "size", "contour",
                                      "anti_alias", "invert"}));
  EXPECT_EQ(value_keys(sample_satin()),
            (std::vector<std::string>{"angle", "anti_alias", "color", "common", "contour",
                                      "distance", "invert", "size"}));
}

TEST(Satin, Reading) {
  const Satin s = sample_satin();
  // With three fields missing, `contour` is reported. It is the first of them in declared order,
  // whereas sorting by name would have put `anti_alias` first. The stray "opacity" key is ignored
  // at this level; the real one lives inside `common`.
  run_cases(s, {
                   {"object", record::to_value(s), ""},
                   {"array of eight", as_array(s, 8), ""},
                   {"extra key", with(s, "opacity", 0.5), ""},
                   {"no contour, anti_alias, invert", without(s, {"invert", "anti_alias", "contour"}),
                    "missing field `contour`"},
                   {"invert as integer", with(s, "invert", 1),
                    "invalid type: integer `1`, expected a boolean"},
                   {"seven elements", as_array(s, 7),
                    "invalid length 7, expected struct Satin with 8 elements"},
                   {"null", json::Value(), "invalid type: null, expected struct Satin"},
               });
  // Nine elements, one too many. Buffered content states the exact count wanted, where a plain
  // value would say "expected fewer elements in array".
  EXPECT_EQ(outcome_of<Satin>(as_array(s, 9), kBuffered),
            "invalid length 9, expected 8 elements in sequence");
}

TEST(Satin, SettingsThatDrawAlikeStillCompareUnequal) {
  Satin a = sample_satin();
  a.anti_alias = !a.anti_alias;
  EXPECT_NE(a, sample_satin());
  Satin angle = sample_satin();
  // The sample's angle is 19, and 379 is 19 + 360: the same direction, but a different stored
  // number. The two must compare unequal, and the read below must return 379, not 19.
  angle.angle = 379.0f;  // not reduced to a range
  EXPECT_NE(angle, sample_satin());
  EXPECT_EQ(must_read<Satin>(record::to_text(angle)).angle, 379.0f);
}

TEST(StrokeAndSatin, DebugText) {
  // In the stroke the colour prints as Color(Color { ... }), the paint's variant around the
  // struct. Satin holds a colour directly, so its text has the struct alone.
  EXPECT_EQ(to_string(sample_stroke()),
            "StrokeFx { common: FxCommon { enabled: true, blend: Normal, opacity: 1.0 }, "
            "size: 3.0, position: Center, paint: Color(Color { mode: Rgb, c: [1.0, 0.5, 0.0, "
            "0.0], alpha: 1.0 }) }");
  // A contour variant without data prints as its bare name, Linear, with no braces.
  EXPECT_EQ(to_string(sample_satin()),
            "Satin { common: FxCommon { enabled: false, blend: Multiply, opacity: 0.5 }, "
            "color: Color { mode: Rgb, c: [0.0, 0.0, 0.0, 0.0], alpha: 1.0 }, angle: 19.0, "
            "distance: 11.0, size: 14.0, contour: Linear, anti_alias: true, invert: true }");
}

}  // namespace
}  // namespace brevanto::effects
