// Effect paints: stored form of the three variants with their refusals, and equality.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "doc/effects/fx_paint.hpp"
#include "doc/tests/fx_test_util.hpp"

namespace brevanto::effects {
namespace fx_paint_test {
using namespace testing;

// Drives FxPaint through its reader, its two writers and its equality operator, using tables of
// JSON texts with the exact result each must give. A read is turned into one line of text, either
// "ok: " plus the paint's debug form or the bare error message, so error wording is pinned as
// strictly as values. The reading table is run from a parsed value and from buffered content,
// because the two sources differ on surplus elements, unit variants and array payloads. The small
// builders here supply the colour and gradient that the later tests wrap in paints.
Color rgb(float r, float g, float b) {
  return Color{ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f};
}

// Leaves opacity_stops at its default; RoundTrips fills it in where both lists are needed. The
// first stop must stay at position 0, since Writing checks a prefix that begins with it.
Gradient two_stops() {
  Gradient g;
  g.stops = {{0.0f, rgb(1, 1, 1)}, {1.0f, rgb(0, 0, 0)}};
  g.angle = 90.0f;
  return g;
}

// The two adjacent literals join into one JSON object. It is only the payload, so a row has to
// wrap it in {"Gradient": ...} and close the outer brace itself. The numbers are integers on
// purpose: angle 0 and scale 1 must come back as 0.0 and 1.0.
constexpr const char* kGradient =
    R"({"stops": [], "opacity_stops": [], "style": "Radial", "angle": 0, "scale": 1,)"
    R"( "reverse": false, "align": true, "offset": [0, 0]})";

// Each text is read twice, once per source. Missing pattern fields are reported in the order name,
// id, scale, whatever the order in the text: {"scale": 1, "id": ""} complains of `name`. Unknown
// keys such as the pattern's "angle" are ignored, and empty strings and zero or negative scales
// are accepted.
TEST(FxPaintStoredForm, Reading) {
  // A std::string is needed because the gradient row joins a literal, this text and "}" with +,
  // and two raw character pointers cannot be added.
  const std::string grad = kGradient;
  // Rows with surplus elements show how far a reader goes. In "c": [1, 0, 0, 0, "x"] the four
  // channels are read first and the fifth element is only counted, giving "invalid length 5". In
  // [1, 0, "x", 0, 0] the bad element lies within the first four, so its type error comes out and
  // the surplus is not mentioned.
  const struct {
    // Owns its text, as one row is assembled at run time rather than taken from a literal.
    std::string text;
    const char* from_value;
    const char* from_buffered;  // nullptr: as from a value
  } cases[] = {
      {R"({"Color": {"mode": "Rgb", "c": [1, 0.5, 0, 0], "alpha": 1}})",
       "ok: Color(Color { mode: Rgb, c: [1.0, 0.5, 0.0, 0.0], alpha: 1.0 })", nullptr},
      {R"({"Color": ["Grayscale", [0.5, 0, 0, 0], 0.25]})",
       "ok: Color(Color { mode: Grayscale, c: [0.5, 0.0, 0.0, 0.0], alpha: 0.25 })", nullptr},
      {R"({"Gradient": )" + grad + "}",
       "ok: Gradient(Gradient { stops: [], opacity_stops: [], style: Radial, angle: 0.0, scale: "
       "1.0, "
       "reverse: false, align: true, offset: (0.0, 0.0) })",
       nullptr},
      {R"({"Pattern": {"name": "Dots", "id": "abc", "scale": 0.5, "angle": 3}})",
       "ok: Pattern { name: \"Dots\", id: \"abc\", scale: 0.5 }", nullptr},
      {R"({"Pattern": {"name": "", "id": "", "scale": 0}})",
       "ok: Pattern { name: \"\", id: \"\", scale: 0.0 }", nullptr},
      {R"({"Pattern": {"name": "N", "id": "", "scale": -2}})",
       "ok: Pattern { name: \"N\", id: \"\", scale: -2.0 }", nullptr},
      // Colours follow the rules of their source.
      {R"({"Color": {"mode": {"Rgb": {}}, "c": [1, 0, 0, 0], "alpha": 1}})",
       "invalid type: map, expected unit",
       "ok: Color(Color { mode: Rgb, c: [1.0, 0.0, 0.0, 0.0], alpha: 1.0 })"},
      {R"({"Color": ["Rgb", [1, 0, 0, 0], 1, 0]})",
       "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence"},
      {R"({"Color": {"mode": "Rgb", "c": [1, 0, 0, 0, 0], "alpha": 1}})",
       "invalid length 5, expected fewer elements in array",
       "invalid length 5, expected 4 elements in sequence"},
      {R"({"Color": {"mode": "Rgb", "c": [1, 0, 0, 0, "x"], "alpha": 1}})",
       "invalid length 5, expected fewer elements in array",
       "invalid length 5, expected 4 elements in sequence"},
      {R"({"Color": {"mode": "Rgb", "c": [1, 0, "x", 0, 0], "alpha": 1}})",
       "invalid type: string \"x\", expected f32", nullptr},
      {R"({"Color": {"mode": "Rgb", "c": [1, 0, 0], "alpha": 1}})",
       "invalid length 3, expected an array of length 4", nullptr},
      {R"({"Color": {"mode": "Rgb", "c": "x", "alpha": 1}})",
       "invalid type: string \"x\", expected an array of length 4", nullptr},
      {R"({"Color": ["Rgb", [1, 0, 0, 0]]})",
       "invalid length 2, expected struct Color with 3 elements", nullptr},
      {R"({"Color": {"mode": "RGB", "c": [1, 0, 0, 0], "alpha": 1}})",
       "unknown variant `RGB`, expected one of `Bitmap`, `Grayscale`, `Indexed`, `Rgb`, `Cmyk`, "
       "`Lab`, `Multichannel`, `Duotone`",
       nullptr},
      {R"({"Color": {"mode": "Rgb", "c": [1, 0, 0, 0]}})", "missing field `alpha`", nullptr},
      // Variant names.
      {R"("Solid")", "unknown variant `Solid`, expected one of `Color`, `Gradient`, `Pattern`",
       nullptr},
      {R"({"color": null})",
       "unknown variant `color`, expected one of `Color`, `Gradient`, `Pattern`", nullptr},
      {R"("Color")", "invalid type: unit variant, expected newtype variant", nullptr},
      {R"("Gradient")", "invalid type: unit variant, expected newtype variant", nullptr},
      {R"("Pattern")", "invalid type: unit variant, expected struct variant", nullptr},
      {R"({"Color": {"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1}, "Gradient": {}})",
       "invalid value: map, expected map with a single key", nullptr},
      {R"({})", "invalid value: map, expected map with a single key", nullptr},
      {R"(5)", "invalid type: integer `5`, expected string or map", nullptr},
      {R"([])", "invalid type: sequence, expected string or map", nullptr},
      // Payloads fail as their own readers say.
      {R"({"Color": null})", "invalid type: null, expected struct Color", nullptr},
      {R"({"Gradient": 5})", "invalid type: integer `5`, expected struct Gradient", nullptr},
      {R"({"Gradient": {"stops": []}})", "missing field `opacity_stops`", nullptr},
      {R"({"Pattern": 5})", "invalid type: integer `5`, expected struct variant", nullptr},
      {R"({"Pattern": null})", "invalid type: null, expected struct variant", nullptr},
      {R"({"Pattern": {}})", "missing field `name`", nullptr},
      {R"({"Pattern": {"scale": 1, "id": ""}})", "missing field `name`", nullptr},
      {R"({"Pattern": {"name": "N", "scale": 1}})", "missing field `id`", nullptr},
      {R"({"Pattern": {"name": "N", "id": ""}})", "missing field `scale`", nullptr},
      {R"({"Pattern": {"name": 1, "id": "", "scale": 1}})",
       "invalid type: integer `1`, expected a string", nullptr},
      {R"({"Pattern": {"name": "N", "id": "", "scale": "1"}})",
       "invalid type: string \"1\", expected f32", nullptr},
      // The array form of the pattern payload: buffered content only.
      {R"({"Pattern": ["Dots", "", 1]})", "invalid type: sequence, expected struct variant",
       "ok: Pattern { name: \"Dots\", id: \"\", scale: 1.0 }"},
      {R"({"Pattern": ["Dots", ""]})", "invalid type: sequence, expected struct variant",
       "invalid length 2, expected struct variant FxPaint::Pattern with 3 elements"},
      {R"({"Pattern": ["Dots", "", 1, 2]})", "invalid type: sequence, expected struct variant",
       "invalid length 4, expected 3 elements in sequence"},
      // Buffered rules reach the gradient inside a paint.
      {R"({"Gradient": [[], [], {"Angle": {}}, 0, 1, false, true, [0, 0]]})",
       "invalid type: map, expected unit",
       "ok: Gradient(Gradient { stops: [], opacity_stops: [], style: Angle, angle: 0.0, scale: "
       "1.0, "
       "reverse: false, align: true, offset: (0.0, 0.0) })"},
  };
  // The expectations are non-fatal, so one failing row does not hide the rest; the streamed text
  // identifies the row.
  for (const auto& c : cases) {
    EXPECT_EQ(outcome<FxPaint>(c.text, kValue), c.from_value) << c.text;
    // Resolves nullptr to the value result before comparing. For a colour array with four elements
    // the two differ: "expected fewer elements in array" above, "expected 3 elements in sequence"
    // here.
    EXPECT_EQ(outcome<FxPaint>(c.text, kBuffered), c.from_buffered ? c.from_buffered : c.from_value)
        << c.text;
  }
}

// The paint and its pattern payload name a null "null" whatever the wording of the read;
// the colour inside follows the read's wording.
TEST(FxPaintStoredForm, NullWording) {
  // Sets only the null wording; the other options keep their defaults, so a difference from the
  // kValue rows comes from this setting alone.
  const record::ReadOptions unit_wording{.null_wording = record::NullWording::UnitValue};
  // Here each row carries its own read options. Inside a pattern the wording does reach the
  // fields: a null name is called "unit value", although a null in place of the whole payload is
  // called "null". The last row shows that the setting leaves a good read unchanged.
  const struct {
    const char* text;
    record::ReadOptions from;
    const char* expected;
  } cases[] = {
      {"null", kValue, "invalid type: null, expected string or map"},
      {"null", unit_wording, "invalid type: null, expected string or map"},
      {"null", kBuffered, "invalid type: null, expected string or map"},
      {R"({"Pattern": null})", unit_wording, "invalid type: null, expected struct variant"},
      {R"({"Color": null})", unit_wording, "invalid type: unit value, expected struct Color"},
      {R"({"Gradient": null})", unit_wording, "invalid type: unit value, expected struct Gradient"},
      {R"({"Pattern": {"name": null, "id": "", "scale": 1}})", unit_wording,
       "invalid type: unit value, expected a string"},
      {R"({"Pattern": {"name": "", "id": "", "scale": 1}})", unit_wording,
       "ok: Pattern { name: \"\", id: \"\", scale: 1.0 }"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<FxPaint>(c.text, c.from), c.expected) << c.text;
}

// Covers two writers with different key orders. Direct text keeps the declared order, while going
// through a value sorts the keys. Both omit spaces and give whole floats a fraction, as in 1.0.
TEST(FxPaintStoredForm, Writing) {
  // The fourth channel and the alpha come from rgb(), which fills in 0 and 1.
  EXPECT_EQ(record::to_text(FxPaint(rgb(1, 0, 0))),
            R"({"Color":{"mode":"Rgb","c":[1.0,0.0,0.0,0.0],"alpha":1.0}})");
  // Empty strings must still be written, because the reader refuses a pattern without `name` or
  // `id`.
  EXPECT_EQ(record::to_text(FxPaint(FxPaint::Pattern{"", "", 1.0f})),
            R"({"Pattern":{"name":"","id":"","scale":1.0}})");
  // Through a value the pattern's keys come out as id, name, scale instead of name, id, scale.
  EXPECT_EQ(json::write_compact(record::to_value(FxPaint(FxPaint::Pattern{"Dots", "x-1", 0.5f}))),
            R"({"Pattern":{"id":"x-1","name":"Dots","scale":0.5}})");
  // Checks just the start: a stop is written as an array with its position first, not as an object
  // with named keys.
  EXPECT_TRUE(record::to_text(FxPaint(two_stops())).starts_with(R"({"Gradient":{"stops":[[0.0,)"));
}

TEST(FxPaintStoredForm, RoundTrips) {
  Gradient g = two_stops();
  // Gives the gradient opacity stops as well, so both stop lists make the trip with content in
  // them.
  g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.0f}};
  // Includes the edges of each payload: a default paint, a gradient with nothing set, empty
  // strings, a quoted name that needs escaping in JSON, and zero and negative scales.
  for (const FxPaint& p : {FxPaint(), FxPaint(rgb(0.2f, 0.4f, 0.6f)),
                           FxPaint(Color{ColorMode::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}, 0.7f}),
                           FxPaint(g), FxPaint(Gradient{}), FxPaint(FxPaint::Pattern{"", "", 1.0f}),
                           FxPaint(FxPaint::Pattern{"Wood \"grain\"", "0f1e2d3c", 0.0f}),
                           FxPaint(FxPaint::Pattern{"Dots", "", -3.5f})})
    expect_round_trips(p);
}

// Floats compare as numbers, not as bits: 0.0 equals -0.0, and two NaN scales make otherwise
// identical patterns unequal. Names are case-sensitive, so "Dots" and "dots" differ. The last row
// pairs different variants, which are unequal whatever they hold.
TEST(FxPaintEquality, SameVariantAndEqualPayload) {
  const FxPaint pat(FxPaint::Pattern{"Dots", "a", 1.0f});
  const struct {
    FxPaint a, b;
    bool equal;
  } cases[] = {
      {pat, pat, true},
      {pat, FxPaint(FxPaint::Pattern{"Dots", "b", 1.0f}), false},
      {pat, FxPaint(FxPaint::Pattern{"dots", "a", 1.0f}), false},
      {pat, FxPaint(FxPaint::Pattern{"Dots", "a", 2.0f}), false},
      {FxPaint(FxPaint::Pattern{"D", "a", 0.0f}), FxPaint(FxPaint::Pattern{"D", "a", -0.0f}), true},
      {FxPaint(FxPaint::Pattern{"D", "a", std::numeric_limits<float>::quiet_NaN()}),
       FxPaint(FxPaint::Pattern{"D", "a", std::numeric_limits<float>::quiet_NaN()}), false},
      {FxPaint(rgb(1, 0, 0)), FxPaint(rgb(1, 0, 0)), true},
      {FxPaint(rgb(1, 0, 0)), FxPaint(rgb(1, 0, 0.5f)), false},
      {FxPaint(two_stops()), FxPaint(two_stops()), true},
      {FxPaint(two_stops()), FxPaint(Gradient{}), false},
      {FxPaint(Gradient{}), FxPaint(rgb(0, 0, 0)), false},
  };
  // Compares the result of == with the flag instead of using EXPECT_EQ on the paints, so that
  // equal and unequal pairs can share one table.
  for (const auto& c : cases)
    EXPECT_EQ(c.a == c.b, c.equal) << to_string(c.a) << " vs " << to_string(c.b);
}

}  // namespace
}  // namespace brevanto::effects
