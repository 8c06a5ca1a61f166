// The shadow and glow settings records: their stored form, refusals and equality.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "doc/effects/effect.hpp"
#include "doc/tests/fx_effects_test_util.hpp"

namespace brevanto::effects {
namespace fx_shadow_glow_test {
using namespace testing;

// Checks that Shadow and Glow records survive writing and reading, refuse malformed input with
// exact messages, and compare field by field. Most inputs start from a sample record turned into a
// JSON value, which is then altered by one key, one missing field or a different array length. A
// shared runner reads each altered value and compares the outcome with an error text or with the
// sample itself. Separate checks handle changed values, buffered content and the order in which
// problems are reported.
struct Case {
  const char* what;
  json::Value input;
  std::string expected;  // an error message, or "" for "reads back as the sample"
};

// A row with an empty expectation must read back with the sample's debug text. The "extra key"
// rows therefore prove that the unknown key is dropped without disturbing a field. T is deduced
// from the sample, so the sample also selects the reader.
template <class T>
void run_cases(const T& sample, const std::vector<Case>& cases,
               const record::ReadOptions& from = kValue) {
  for (const Case& c : cases) {
    // "" is the marker for success, so a row cannot ask for an empty error message.
    const std::string want = c.expected.empty() ? "ok: " + to_string(sample) : c.expected;
    EXPECT_EQ(outcome_of<T>(c.input, from), want) << c.what;
  }
}

// ---- Shadow ----------------------------------------------------------------------------------

TEST(Shadow, RoundTripsThroughEveryWriterAndSource) {
  expect_round_trips(sample_shadow());
  // A second shadow with the plain contour and both flags off, since false has to be stored
  // explicitly: a record without `knocks_out` is refused on reading.
  Shadow plain = sample_shadow();
  plain.contour = Contour(Contour::Linear{});
  plain.use_global_light = false;
  plain.knocks_out = false;
  expect_round_trips(plain);
}

TEST(Shadow, KeepsItsOwnAngleWhileFollowingTheGlobalLight) {
  Shadow s = sample_shadow();
  s.use_global_light = true;
  // The shadow's own angle is stored even while the global light is in use, so turning the light
  // off later can restore it. -37.5 is exact in binary, which makes the exact comparison below
  // sound.
  s.angle = -37.5f;
  const Shadow back = must_read<Shadow>(record::to_text(s));
  EXPECT_TRUE(back.use_global_light);
  EXPECT_EQ(back.angle, -37.5f);
}

TEST(Shadow, KeyOrderOfTheTwoWriters) {
  // The order in which direct text is written, and also the order in which missing fields are
  // looked for.
  const std::vector<std::string> declared{"common",     "color", "angle",   "use_global_light",
                                          "distance",   "spread", "size",   "contour",
                                          "anti_alias", "noise",  "knocks_out"};
  EXPECT_EQ(manifest_keys(sample_shadow()), declared);
  std::vector<std::string> sorted = declared;
  // The value writer sorts by name, so "angle" precedes "anti_alias" and "common" moves from first
  // to fourth.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(value_keys(sample_shadow()), sorted);
}

TEST(Shadow, Reading) {
  const Shadow s = sample_shadow();
  // The expected result for a distance given as the JSON integer 5, which a float field accepts.
  Shadow five = s;
  five.distance = 5.0f;
  // With both `noise` and `color` removed, `color` is reported because it is declared earlier. An
  // array must have exactly eleven elements: ten are named as too short for the struct, twelve as
  // a surplus. Integers do not pass for flags, nor strings for numbers.
  run_cases(s, {
                   {"object", record::to_value(s), ""},
                   {"array of eleven", as_array(s, 11), ""},
                   {"extra key", with(s, "mode", "x"), ""},
                   {"no knocks_out", without(s, {"knocks_out"}), "missing field `knocks_out`"},
                   {"no color, no noise", without(s, {"noise", "color"}), "missing field `color`"},
                   {"ten elements", as_array(s, 10),
                    "invalid length 10, expected struct Shadow with 11 elements"},
                   {"twelve elements", as_array(s, 12),
                    "invalid length 12, expected fewer elements in array"},
                   {"a string", json::Value("x"), "invalid type: string \"x\", expected struct Shadow"},
                   {"flag as integer", with(s, "use_global_light", 1),
                    "invalid type: integer `1`, expected a boolean"},
                   {"number as string", with(s, "size", "9"),
                    "invalid type: string \"9\", expected f32"},
                   {"bad contour", with(s, "contour", "linear"),
                    "unknown variant `linear`, expected `Linear` or `Custom`"},
               });
  EXPECT_EQ(outcome_of<Shadow>(with(s, "distance", 5)), "ok: " + to_string(five));
  // The first problem in key order is reported, and missing fields only after every
  // member present has been read.
  json::Value two_bad = with(s, "size", "x");
  (*two_bad.if_object())["knocks_out"] = 1;
  // `size` is declared before `knocks_out`, yet the flag's error wins because "knocks_out" sorts
  // before "size" in the value's keys.
  EXPECT_EQ(outcome_of<Shadow>(two_bad), "invalid type: integer `1`, expected a boolean");
  json::Value bad_and_missing = without(s, {"color"});
  (*bad_and_missing.if_object())["angle"] = "x";
  // `color` is absent and `angle` is a string; the type error is found while reading members,
  // before absence is checked.
  EXPECT_EQ(outcome_of<Shadow>(bad_and_missing), "invalid type: string \"x\", expected f32");
  // Buffered content names a surplus in its own words.
  EXPECT_EQ(outcome_of<Shadow>(as_array(s, 12), kBuffered),
            "invalid length 12, expected 11 elements in sequence");
}

// Flags are flipped rather than set, so the test holds whatever the sample contains.
TEST(Shadow, EqualityComparesEveryField) {
  const Shadow s = sample_shadow();
  Shadow a = s;
  a.anti_alias = !a.anti_alias;
  EXPECT_NE(a, s);
  Shadow k = s;
  k.knocks_out = !k.knocks_out;
  EXPECT_NE(k, s);
  Shadow z = s;
  z.noise = 0.0f;
  Shadow nz = s;
  nz.noise = -0.0f;
  // Zero and negative zero have different bits but must count as the same noise.
  EXPECT_EQ(z, nz);
  Shadow nan = s;
  nan.spread = std::numeric_limits<float>::quiet_NaN();
  // Compares the object with itself on purpose: equality may not take a shortcut on identity, as a
  // NaN field makes a record unequal even to itself.
  EXPECT_NE(nan, nan);
}

// ---- Glow ------------------------------------------------------------------------------------

TEST(Glow, RoundTripsWithEveryPaint) {
  expect_round_trips(sample_glow());
  expect_round_trips(sample_glow(FxPaint(rgb(1.0f, 1.0f, 0.5f))));
  // The emptiest pattern payload, nested one level down, must not be lost or refused.
  expect_round_trips(sample_glow(FxPaint(FxPaint::Pattern{"", "", 0.0f})));
}

TEST(Glow, KeyOrderOfTheTwoWriters) {
  EXPECT_EQ(manifest_keys(sample_glow()),
            (std::vector<std::string>{"common", "paint", "technique", "spread", "size", "contour",
                                      "anti_alias", "range", "jitter", "noise", "source"}));
  EXPECT_EQ(value_keys(sample_glow()),
            (std::vector<std::string>{"anti_alias", "common", "contour", "jitter", "noise",
                                      "paint", "range", "size", "source", "spread",
                                      "technique"}));
}

// As with Shadow, eleven elements are required and `spread` is reported ahead of `noise` by
// declaration order. Enum names are case-sensitive, and errors from the nested paint come through
// unchanged.
TEST(Glow, Reading) {
  const Glow g = sample_glow();
  Glow five = g;
  five.size = 5.0f;
  // The sample uses Precise, so a Softer result can only come from the altered input.
  Glow softer = g;
  softer.technique = GlowTechnique::Softer;
  run_cases(g, {
                   {"object", record::to_value(g), ""},
                   {"array of eleven", as_array(g, 11), ""},
                   {"extra key", with(g, "choke", 0.5), ""},
                   {"no source", without(g, {"source"}), "missing field `source`"},
                   {"no spread, no noise", without(g, {"noise", "spread"}),
                    "missing field `spread`"},
                   {"lower-case technique", with(g, "technique", "softer"),
                    "unknown variant `softer`, expected `Softer` or `Precise`"},
                   {"unknown source", with(g, "source", "Middle"),
                    "unknown variant `Middle`, expected `Center` or `Edge`"},
                   {"ten elements", as_array(g, 10),
                    "invalid length 10, expected struct Glow with 11 elements"},
                   {"twelve elements", as_array(g, 12),
                    "invalid length 12, expected fewer elements in array"},
                   {"a number", json::Value(3), "invalid type: integer `3`, expected struct Glow"},
                   {"paint without payload", with(g, "paint", "Color"),
                    "invalid type: unit variant, expected newtype variant"},
               });
  EXPECT_EQ(outcome_of<Glow>(with(g, "size", 5)), "ok: " + to_string(five));
  // A unit variant may be written as a map whose payload is null; this form is accepted from a
  // plain value.
  EXPECT_EQ(outcome_of<Glow>(with(g, "technique", parse(R"({"Softer": null})"))),
            "ok: " + to_string(softer));
  // {"Softer": {}} is a unit variant only in buffered content.
  EXPECT_EQ(outcome_of<Glow>(with(g, "technique", parse(R"({"Softer": {}})")), kBuffered),
            "ok: " + to_string(softer));
  // The same input that buffered content accepts just above is refused here, so a change to one
  // source's rule must not leak into the other.
  EXPECT_EQ(outcome_of<Glow>(with(g, "technique", parse(R"({"Softer": {}})"))),
            "invalid type: map, expected unit");
}

// Equality is about stored settings, not about the picture. Each copy changes one field: jitter
// from 0.05 to 0.5, the anti-alias flag, or the source from Center to Edge.
TEST(Glow, SettingsThatDrawAlikeStillCompareUnequal) {
  const Glow g = sample_glow();
  Glow j = g;
  j.jitter = 0.5f;
  Glow a = g;
  a.anti_alias = !a.anti_alias;
  Glow s = g;
  s.source = GlowSource::Edge;
  EXPECT_NE(j, g);
  EXPECT_NE(a, g);
  EXPECT_NE(s, g);
  EXPECT_EQ(Glow(g), g);
}

// The fields appear in declared order with whole floats shown as 12.0. The contour's text is taken
// from ring() itself, so a change in how contours print does not break this test.
TEST(Glow, DebugTextNamesEveryField) {
  const std::string text = to_string(sample_glow(FxPaint(FxPaint::Pattern{"Dots", "", 0.5f})));
  EXPECT_EQ(text,
            "Glow { common: FxCommon { enabled: true, blend: Screen, opacity: 0.5 }, "
            "paint: Pattern { name: \"Dots\", id: \"\", scale: 0.5 }, technique: Precise, "
            "spread: 0.3, size: 12.0, contour: " +
                to_string(ring()) +
                ", anti_alias: true, range: 0.6, jitter: 0.05, noise: 0.2, source: Center }");
}

}  // namespace
}  // namespace brevanto::effects
