// Common effect settings and the global light: stored forms, the reading rules shared by
// every effect record (value tree vs buffered content), writing and equality.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "base/fields.hpp"
#include "color/blend_names.hpp"
#include "doc/effects/fx_common.hpp"
#include "doc/effects/fx_light.hpp"
#include "doc/tests/fx_test_util.hpp"

namespace brevanto::effects {
namespace fx_common_test {
using namespace testing;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Two nullptr entries mark the one case that has no exact text here and is checked by its prefix
// instead.
struct ReadCase {
  const char* text;
  const char* from_value;     // outcome read from a JSON value tree
  const char* from_buffered;  // outcome read from buffered content; nullptr: the same
};

// Needs a non-null from_value, because comparing a string with a null character pointer is
// undefined. The loop over the table keeps the case with two null entries away from here.
void run(const ReadCase& c) {
  EXPECT_EQ(outcome<FxCommon>(c.text, kValue), c.from_value) << c.text;
  // A null from_buffered falls back to the value-tree text, so a second text is written only where
  // the two sources disagree.
  EXPECT_EQ(outcome<FxCommon>(c.text, kBuffered), c.from_buffered ? c.from_buffered : c.from_value)
      << c.text;
}

TEST(FxCommonStoredForm, Reading) {
  // All three fields are required, and the first absent one in declared order is named. Keys match
  // with their case, so Enabled counts as an unknown key and enabled is still missing. An integer
  // is accepted for opacity and prints as 1.0, but 1 is not accepted as a boolean. The value 1e39
  // lies above the largest 32-bit float, about 3.4e38, and is refused instead of becoming
  // infinity. The two sources differ in only two ways: the wording for a surplus element, and an
  // empty object as the data of a blend name.
  const ReadCase cases[] = {
      {R"({"enabled": true, "blend": "Multiply", "opacity": 0.75})",
       "ok: FxCommon { enabled: true, blend: Multiply, opacity: 0.75 }", nullptr},
      // Keys in any order; unknown keys are skipped with their values.
      {R"({"opacity": 0.5, "mode": [1, {"x": null}], "blend": "Screen", "enabled": false})",
       "ok: FxCommon { enabled: false, blend: Screen, opacity: 0.5 }", nullptr},
      {R"({"Enabled": true, "blend": "Normal", "opacity": 1})", "missing field `enabled`", nullptr},
      {R"({"enabled": true})", "missing field `blend`", nullptr},
      {R"({"enabled": true, "blend": "Normal"})", "missing field `opacity`", nullptr},
      {R"({"enabled": true, "blend": "Normal", "opacity": 1})",
       "ok: FxCommon { enabled: true, blend: Normal, opacity: 1.0 }", nullptr},
      {R"({"enabled": true, "blend": "Normal", "opacity": "0.5"})",
       "invalid type: string \"0.5\", expected f32", nullptr},
      {R"({"enabled": true, "blend": "Normal", "opacity": null})",
       "invalid type: null, expected f32", nullptr},
      {R"({"enabled": 1, "blend": "Normal", "opacity": 1})",
       "invalid type: integer `1`, expected a boolean", nullptr},
      {R"({"enabled": true, "blend": "Normal", "opacity": 1e39})",
       "invalid type: floating point `1e39`, expected f32", nullptr},
      {R"([true, "Multiply", 0.75])",
       "ok: FxCommon { enabled: true, blend: Multiply, opacity: 0.75 }", nullptr},
      {R"([true, "Multiply"])", "invalid length 2, expected struct FxCommon with 3 elements",
       nullptr},
      {R"([])", "invalid length 0, expected struct FxCommon with 3 elements", nullptr},
      {R"([true, "Multiply", 0.75, 1])", "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence"},
      // A surplus is judged only after the fields themselves were read.
      {R"([true, "Bogus", 0.75, 1])", nullptr, nullptr},
      {R"(5)", "invalid type: integer `5`, expected struct FxCommon", nullptr},
      {R"("Normal")", "invalid type: string \"Normal\", expected struct FxCommon", nullptr},
      {R"(true)", "invalid type: boolean `true`, expected struct FxCommon", nullptr},
      {R"(null)", "invalid type: null, expected struct FxCommon", nullptr},
      // Blend modes follow the enumeration rules.
      {R"({"enabled": true, "blend": {"Multiply": null}, "opacity": 1})",
       "ok: FxCommon { enabled: true, blend: Multiply, opacity: 1.0 }", nullptr},
      {R"({"enabled": true, "blend": {"Multiply": {}}, "opacity": 1})",
       "invalid type: map, expected unit",
       "ok: FxCommon { enabled: true, blend: Multiply, opacity: 1.0 }"},
      {R"({"enabled": true, "blend": {"Multiply": {"a": 1}}, "opacity": 1})",
       "invalid type: map, expected unit", nullptr},
      {R"({"enabled": true, "blend": {}, "opacity": 1})",
       "invalid value: map, expected map with a single key", nullptr},
      {R"({"enabled": true, "blend": {"Normal": null, "Screen": null}, "opacity": 1})",
       "invalid value: map, expected map with a single key", nullptr},
      {R"({"enabled": true, "blend": 5, "opacity": 1})",
       "invalid type: integer `5`, expected string or map", nullptr},
      {R"({"enabled": true, "blend": "Xor", "opacity": 1})",
       "ok: FxCommon { enabled: true, blend: Xor, opacity: 1.0 }", nullptr},
  };
  for (const auto& c : cases) {
    // The case without an expected text has four elements, one too many, and a bad blend name in
    // second place. Elements are read in turn before the count is judged, so the name is what
    // fails.
    if (c.from_value) {
      run(c);
    } else {
      // Same failure from both sources: the unknown blend mode, not the surplus.
      EXPECT_TRUE(outcome<FxCommon>(c.text, kValue).starts_with("unknown variant `Bogus`"));
      EXPECT_TRUE(outcome<FxCommon>(c.text, kBuffered).starts_with("unknown variant `Bogus`"));
    }
  }
}

TEST(FxCommonStoredForm, UnknownBlendModeListsAllNamesInOrder) {
  // The message is assembled from the same entry table that defines the names, so a new blend mode
  // extends the expected text by itself. The literal checks at the end of the test pin the first
  // three and the last two names, which catches a reordering there that the assembled text would
  // simply follow.
  std::string expected = "unknown variant `multiply`, expected one of ";
  const auto& entries = record::EnumInfo<BlendMode>::entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The separator goes before every name except the first, giving "`PassThrough`, `Normal`" with
    // nothing left over at the end.
    if (i) expected += ", ";
    expected += "`" + std::string(entries[i].name) + "`";
  }
  EXPECT_EQ(outcome<FxCommon>(R"({"enabled": true, "blend": "multiply", "opacity": 1})", kValue),
            expected);
  EXPECT_TRUE(
      expected.starts_with("unknown variant `multiply`, expected one of `PassThrough`, "
                           "`Normal`, `Dissolve`"));
  EXPECT_TRUE(expected.ends_with("`PaintNetColorBurn`, `PaintNetColorDodge`"));
}

TEST(FxCommonStoredForm, RepeatedKeys) {
  // The two enabled values differ, so the result tells which one was kept: true can only come from
  // the last key.
  const char* text = R"({"enabled": false, "blend": "Normal", "opacity": 1, "enabled": true})";
  // Buffered content keeps both keys and refuses the second; a value tree keeps the last.
  EXPECT_TRUE(outcome<FxCommon>(text, kBuffered).starts_with("duplicate field `enabled`"))
      << outcome<FxCommon>(text, kBuffered);
  EXPECT_EQ(outcome<FxCommon>(text, kValue),
            "ok: FxCommon { enabled: true, blend: Normal, opacity: 1.0 }");
}

TEST(FxCommonStoredForm, Writing) {
  // The opacity 0.3 has no exact binary form, so the shortest text of the float and the text of
  // the same value widened to double come out different.
  const FxCommon c{true, BlendMode::Multiply, 0.3f};
  // Manifest text: declared order, shortest f32 text.
  EXPECT_EQ(record::to_text(c), R"({"enabled":true,"blend":"Multiply","opacity":0.3})");
  EXPECT_EQ(record::to_text(c, true),
            "{\n  \"enabled\": true,\n  \"blend\": \"Multiply\",\n  \"opacity\": 0.3\n}");
  // Value tree: sorted keys, the exact double value of the 32-bit float.
  char buf[64];
  // Called without a format, to_chars writes the shortest digits that read back to the same double
  // and adds no terminator. The string therefore has to be built from the start of the buffer and
  // the returned end.
  auto end = std::to_chars(buf, buf + sizeof buf, static_cast<double>(0.3f)).ptr;
  // Confirms the long literal on its own first, so that a mismatch in the next check points to the
  // writer and not to the expected number.
  ASSERT_EQ(std::string(buf, end), "0.30000001192092896");
  EXPECT_EQ(json::write_compact(record::to_value(c)),
            R"({"blend":"Multiply","enabled":true,"opacity":0.30000001192092896})");
  // Both read back to the same bits.
  auto a = must_read<FxCommon>(record::to_text(c));
  auto b = FxCommon::deserialize(record::to_value(c));
  ASSERT_TRUE(b.has_value());
  // Both paths arrive at the same float. The manifest's short 0.3 is rounded to the nearest one,
  // and the tree's double is a widened float that narrows back without loss.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(a.opacity), std::bit_cast<std::uint32_t>(0.3f));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(b->opacity), std::bit_cast<std::uint32_t>(0.3f));
}

TEST(FxCommonStoredForm, RoundTrips) {
  // The list takes the first and the last blend mode, a negative opacity and a very small one. The
  // -2.5 has to come back as it is, so neither the writer nor the reader may limit opacity to
  // 0..1.
  for (const FxCommon& c :
       {FxCommon{true, BlendMode::PassThrough, 0.0f},
        FxCommon{false, BlendMode::PaintNetColorDodge, 1.0f},
        FxCommon{true, BlendMode::Normal, -2.5f}, FxCommon{true, BlendMode::Color, 1e-30f}})
    expect_round_trips(c);
  // The generic record reader finds the reader too (value-tree rules).
  auto r = record::read_value<FxCommon>(record::to_value(FxCommon{true, BlendMode::Hue, 0.5f}));
  // Checked before the result is dereferenced below.
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (FxCommon{true, BlendMode::Hue, 0.5f}));
}

TEST(FxCommonStoredForm, NonFiniteOpacityIsWrittenAsNullAndRefusedOnReading) {
  // JSON has no notation for NaN or the infinities, so the writer puts null in their place. Null
  // is not a number to the reader, so such a record can be written but does not read back.
  for (float bad : {kNaN, kInf, -kInf}) {
    const FxCommon c{true, BlendMode::Normal, bad};
    json::Value v = record::to_value(c);
    // The pointer returned by find is tested first, because the next line dereferences it.
    ASSERT_NE(v.find("opacity"), nullptr);
    EXPECT_TRUE(v.find("opacity")->is_null());
    EXPECT_EQ(record::to_text(c), R"({"enabled":true,"blend":"Normal","opacity":null})");
    auto back = FxCommon::deserialize(v);
    ASSERT_FALSE(back.has_value());
    EXPECT_EQ(back.error().message(), "invalid type: null, expected f32");
  }
}

TEST(FxCommonEquality, FieldWiseWithFloatsByValue) {
  const FxCommon a{true, BlendMode::Normal, 0.0f};
  // Zero and negative zero are equal as floats although their bits differ, so equality must not
  // compare raw memory.
  EXPECT_EQ(a, (FxCommon{true, BlendMode::Normal, -0.0f}));
  EXPECT_NE(a, (FxCommon{false, BlendMode::Normal, 0.0f}));
  EXPECT_NE(a, (FxCommon{true, BlendMode::Screen, 0.0f}));
  EXPECT_NE(a, (FxCommon{true, BlendMode::Normal, 0.5f}));
  // Because NaN is unequal to itself, a record with a NaN opacity differs even from itself.
  const FxCommon n{true, BlendMode::Normal, kNaN};
  EXPECT_NE(n, n);
}

TEST(FxReadingHelpers, ElementsInSequence) {
  // The noun follows the count. This is the closing phrase of the surplus message from buffered
  // content, such as "invalid length 4, expected 3 elements in sequence".
  EXPECT_EQ(fx::elements_in_sequence(1), "1 element in sequence");
  EXPECT_EQ(fx::elements_in_sequence(3), "3 elements in sequence");
}

// ---- Global light ----------------------------------------------------------------------------

std::string light_outcome(std::string_view text) {
  // Gives one text for each of three endings: the parser's message, the reader's message, or "ok:
  // " and the two numbers. The checks come in that order because each step needs the result of the
  // one before.
  auto v = json::parse(text);
  if (!v) return v.error().message();
  auto r = GlobalLight::deserialize(*v);
  if (!r) return r.error().message();
  std::string out = "ok: ";
  // The debug form keeps a decimal place on whole numbers, so an input of 120 and 30 yields "ok:
  // 120.0 30.0".
  record::append_debug_f32(out, r->angle);
  out += " ";
  record::append_debug_f32(out, r->altitude);
  return out;
}

TEST(GlobalLight, NewLightIs120And30) {
  const GlobalLight g;
  EXPECT_EQ(g.angle, 120.0f);
  EXPECT_EQ(g.altitude, 30.0f);
  // The indented manifest also writes whole floats with a decimal place, 120.0 and not 120.
  EXPECT_EQ(record::to_text(g, true), "{\n  \"angle\": 120.0,\n  \"altitude\": 30.0\n}");
}

TEST(GlobalLight, Reading) {
  // Both numbers are required and have no fallback on reading: the defaults of a new light do not
  // fill a missing key. An empty object reports angle because it is declared first. The array form
  // takes exactly two elements, angle and then altitude, and an unknown key such as enabled is
  // skipped.
  const struct {
    const char* text;
    const char* outcome;
  } cases[] = {
      {R"({"angle": 120, "altitude": 30})", "ok: 120.0 30.0"},
      {R"({"altitude": 30, "angle": 120})", "ok: 120.0 30.0"},
      {R"({"angle": -45.5, "altitude": 90, "enabled": true})", "ok: -45.5 90.0"},
      {R"({"angle": 400, "altitude": -10})", "ok: 400.0 -10.0"},  // nothing clamped
      {R"({"angle": 1e39, "altitude": 0})", "invalid type: floating point `1e39`, expected f32"},
      {R"({"angle": 120})", "missing field `altitude`"},
      {R"({})", "missing field `angle`"},
      {R"({"altitude": 30})", "missing field `angle`"},
      {R"([120, 30])", "ok: 120.0 30.0"},
      {R"([120])", "invalid length 1, expected struct GlobalLight with 2 elements"},
      {R"([])", "invalid length 0, expected struct GlobalLight with 2 elements"},
      {R"([120, 30, 0])", "invalid length 3, expected fewer elements in array"},
      {R"({"angle": "120", "altitude": 30})", "invalid type: string \"120\", expected f32"},
      {R"({"angle": 120, "altitude": true})", "invalid type: boolean `true`, expected f32"},
      {R"("light")", "invalid type: string \"light\", expected struct GlobalLight"},
      {R"(120)", "invalid type: integer `120`, expected struct GlobalLight"},
  };
  for (const auto& c : cases) EXPECT_EQ(light_outcome(c.text), c.outcome) << c.text;
}

TEST(GlobalLight, RoundTripsAndEquality) {
  // The values 0.1f and 1e-7f have no exact binary form, so they return unchanged only if the text
  // carries enough digits for a 32-bit float.
  for (const GlobalLight& g : {GlobalLight{}, GlobalLight{-180.0f, 0.0f},
                               GlobalLight{179.9f, 90.0f}, GlobalLight{0.1f, 1e-7f}}) {
    // The parse result is dereferenced without a check, which relies on the writer producing valid
    // JSON for these finite values.
    auto back = GlobalLight::deserialize(*json::parse(record::to_text(g, true)));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, g);
  }
  EXPECT_NE((GlobalLight{120.0f, 30.0f}), (GlobalLight{120.0f, 31.0f}));
  // The altitudes match and both angles are NaN, yet the lights differ, because the fields are
  // compared as floats.
  EXPECT_NE((GlobalLight{kNaN, 30.0f}), (GlobalLight{kNaN, 30.0f}));
}

}  // namespace
}  // namespace brevanto::effects
