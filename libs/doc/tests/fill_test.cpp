/*
 * Checks a fill as a stored record, through colour mode conversion, and as a plain value with
 * equality, copying and debug text. Stored text goes through a local reader that parses it with
 * duplicate keys refused and hands the tree to Fill::deserialize, and a second helper turns the
 * outcome into a message that the refusal tables compare whole. The read options travel along that
 * path and decide whether a body may be written as an array. Two sample fills, one gradient and
 * one pattern, serve as the reference values that tests copy and then edit, so changing a sample
 * affects expected texts further down.
 */
#include "doc/model/fill.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "doc/model/fill_records.hpp"

namespace brevanto {
namespace fill_test {
using effects::GradientStyle;
using namespace std::string_literals;

// This is the float NaN, matching the float fields of a fill. It makes a fill unequal to itself
// and prints as NaN.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// RGB uses three of the four channels. The fourth is set to 0 because it is still written to the
// stored form and the debug text.
Color rgb(float r, float g, float b, float a = 1.0f) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, a}; }

// The five fields that AbsentKeysTakeTheirDefaults leaves out of its text all hold non-default
// values here, so losing one of them in a round trip changes the result. Later tests index
// stops[1], opacity_stops[1] and midpoints[0], so these lists must not become shorter.
Fill::Gradient sample_gradient() {
  Fill::Gradient g;
  g.stops = {{0.0f, rgb(1, 0, 0)}, {1.0f, rgb(0, 0, 1, 0.5f)}};
  g.angle = 90.0f;
  g.scale = 1.5f;
  g.style = GradientStyle::Reflected;
  g.reverse = true;
  g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.25f}};
  g.midpoints = {0.3f};
  g.offset = {0.1f, -0.2f};
  g.dither = true;
  g.align = false;
  return g;
}

// The members follow the order name, scale, id, angle, link, phase, which is also the key order in
// stored text and the element order of the array form. The last four may be absent when read, and
// all of them differ from their defaults here.
Fill::Pattern sample_pattern() { return Fill::Pattern{"Dots", 2.0f, "abc-id", 45.0f, false, {3.0f, -4.5f}}; }

// A parse error leaves through the same result as a deserialization error, so callers handle a
// single kind of failure. The duplicate-key option has to be set before parsing, as it acts while
// the tree is being built.
record::Result<Fill> read(std::string_view text, const record::ReadOptions& ro = {}) {
  json::ParseOptions o;
  o.duplicate_keys = json::DuplicateKeys::Refuse;
  auto v = json::parse(text, o);
  if (!v) return std::unexpected(v.error());
  return Fill::deserialize(*v, ro);
}

// A text that reads successfully yields the fill itself behind a "(read)" mark, so a refusal case
// that is wrongly accepted shows what was read.
std::string error_of(std::string_view text, const record::ReadOptions& o = {}) {
  auto r = read(text, o);
  return r ? "(read) " + to_string(*r) : r.error().message();
}

// The channels are written as integers, so each use also relies on integers being accepted for
// floats. The value equals rgb(1, 0, 0).
constexpr std::string_view kRed = R"({"mode": "Rgb", "c": [1, 0, 0, 0], "alpha": 1})";

std::string with_red(std::string_view format) {
  std::string s(format);
  // The search restarts from the beginning after each replacement. It ends because kRed does not
  // itself contain RED in capitals.
  for (std::size_t at; (at = s.find("RED")) != std::string::npos;) s.replace(at, 3, kRed);
  return s;
}

// ---- Stored form ---------------------------------------------------------------------------

TEST(FillStoredForm, WritesEveryKeyInOrder) {
  // The colour stands directly under the variant name, without a key for the color member.
  // Comparing the whole text fixes the key order and the float spelling, such as 1.0 for 1.
  EXPECT_EQ(record::to_text(Fill(Fill::Solid{rgb(1, 0, 0)})),
            R"({"Solid":{"mode":"Rgb","c":[1.0,0.0,0.0,0.0],"alpha":1.0}})");
  // Only the stops and the angle are set, so the rest of the expected text also shows the
  // defaults: scale 1.0, style Linear, empty lists and align true.
  Fill::Gradient g;
  g.stops = {{0.5f, rgb(0, 1, 0)}};
  g.angle = 30;
  // align true and dither false are written like any other value.
  EXPECT_EQ(record::to_text(Fill(g)),
            R"({"Gradient":{"stops":[[0.5,{"mode":"Rgb","c":[0.0,1.0,0.0,0.0],"alpha":1.0}]],)"
            R"("angle":30.0,"scale":1.0,"style":"Linear","reverse":false,"opacity_stops":[],)"
            R"("midpoints":[],"offset":[0.0,0.0],"dither":false,"align":true}})");
  EXPECT_EQ(record::to_text(Fill(sample_pattern())),
            R"({"Pattern":{"name":"Dots","scale":2.0,"id":"abc-id","angle":45.0,"link":false,)"
            R"("phase":[3.0,-4.5]}})");
}

TEST(FillStoredForm, RoundTrips) {
  Fill::Gradient unsorted = sample_gradient();
  unsorted.stops = {{0.9f, rgb(0, 0, 0)}, {0.1f, rgb(1, 1, 1)}, {0.5f, rgb(0.2f, 0.4f, 0.6f, 0.3f)}};
  unsorted.style = GradientStyle::Diamond;
  // The last pattern gathers awkward values: a name that needs escapes for the line break and
  // quotes, an empty id, and magnitudes from 1e-7 to 1e30.
  const Fill fills[] = {
      Fill(Fill::Solid{Color{ColorMode::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}, 0.5f}}),
      Fill(sample_gradient()),
      Fill(unsorted),  // stop order is kept, not sorted
      Fill(Fill::Gradient{}),
      Fill(sample_pattern()),
      Fill(Fill::Pattern{"$$$/Presets/Dots=Dots\n\"q\"", 1e-7f, "", -0.0f, true, {1e30f, -3.0f}}),
  };
  for (const Fill& f : fills) {
    const std::string text = record::to_text(f);
    // Each fill is read back by three routes: the default text, the text written with the second
    // argument set, and the value tree without any parsing. A read that fails holds no Fill and
    // therefore fails the comparison.
    EXPECT_EQ(read(text), f) << text;
    EXPECT_EQ(read(record::to_text(f, true)), f) << text;
    EXPECT_EQ(Fill::deserialize(record::to_value(f)), f) << text;
  }
}

TEST(FillStoredForm, AbsentKeysTakeTheirDefaults) {
  auto g = read(with_red(R"({"Gradient": {"stops": [[0, RED], [1, RED]], "angle": 0, "scale": 1,)"
                         R"( "style": "Linear", "reverse": false}})"));
  ASSERT_TRUE(g) << g.error().message();
  const auto& gb = std::get<Fill::Gradient>(g->value);
  EXPECT_EQ(gb.stops.size(), 2u);
  EXPECT_TRUE(gb.opacity_stops.empty());
  EXPECT_TRUE(gb.midpoints.empty());
  // The extra parentheses are needed because the macro would otherwise split its arguments at the
  // comma inside the braces.
  EXPECT_EQ(gb.offset, (std::pair{0.0f, 0.0f}));
  EXPECT_FALSE(gb.dither);
  EXPECT_TRUE(gb.align);

  // Integers are taken where floats are expected; unknown keys are skipped.
  auto p = read(R"({"Pattern": {"name": "Dots", "scale": 1, "tint": "blue"}})");
  ASSERT_TRUE(p) << p.error().message();
  // Only name and scale are given, so this fixes the other four defaults: an empty id, angle 0,
  // link true and phase (0, 0).
  EXPECT_EQ(*p, Fill(Fill::Pattern{"Dots", 1.0f, "", 0.0f, true, {0.0f, 0.0f}}));
}

TEST(FillStoredForm, Refusals) {
  // This is a gradient body without its braces, so that rows can append one more key to it. It
  // must end in false: one row cuts the last 5 characters and puts 0 there to give reverse the
  // wrong type.
  const std::string_view gradient_body =
      R"("stops": [], "angle": 0, "scale": 1, "style": "Linear", "reverse": false)";
  // The text is an owning string because some rows are assembled at run time, while the errors are
  // views of literals. When several keys are missing, one is named: a gradient with only an angle
  // also lacks scale, style and reverse, yet the message names stops. Pairs fail differently by
  // length: one element gives "expected a tuple of size 2", three give "expected fewer elements in
  // array".
  const struct {
    std::string text;
    std::string_view error;
  } cases[] = {
      {"5", "invalid type: integer `5`, expected string or map"},
      {"[]", "invalid type: sequence, expected string or map"},
      {"null", "invalid type: null, expected string or map"},
      {"{}", "invalid value: map, expected map with a single key"},
      {with_red(R"({"Solid": RED, "Pattern": {"name": "a", "scale": 1}})"),
       "invalid value: map, expected map with a single key"},
      {R"({"Noise": {}})", "unknown variant `Noise`, expected one of `Solid`, `Gradient`, `Pattern`"},
      {R"({"solid": {}})", "unknown variant `solid`, expected one of `Solid`, `Gradient`, `Pattern`"},
      {R"("Noise")", "unknown variant `Noise`, expected one of `Solid`, `Gradient`, `Pattern`"},
      // No variant is a unit variant.
      {R"("Solid")", "invalid type: unit variant, expected newtype variant"},
      {R"("Gradient")", "invalid type: unit variant, expected struct variant"},
      {R"("Pattern")", "invalid type: unit variant, expected struct variant"},
      {R"({"Solid": "red"})", "invalid type: string \"red\", expected struct Color"},
      // Required keys.
      {R"({"Gradient": {"stops": [], "angle": 0, "scale": 1, "style": "Linear"}})",
       "missing field `reverse`"},
      {R"({"Gradient": {"angle": 0}})", "missing field `stops`"},
      {R"({"Pattern": {"name": "Dots"}})", "missing field `scale`"},
      {R"({"Pattern": {"scale": 1}})", "missing field `name`"},
      // Wrong types.
      {"{\"Gradient\": {" + std::string(gradient_body.substr(0, gradient_body.size() - 5)) + "0}}",
       "invalid type: integer `0`, expected a boolean"},
      {R"({"Gradient": {"stops": [], "angle": "0", "scale": 1, "style": "Linear", "reverse": false}})",
       "invalid type: string \"0\", expected f32"},
      {R"({"Gradient": {"stops": [], "angle": 0, "scale": 1, "style": "linear", "reverse": false}})",
       "unknown variant `linear`, expected one of `Linear`, `Radial`, `Angle`, `Reflected`, `Diamond`"},
      {R"({"Gradient": {"stops": [], "angle": 0, "scale": 1, "style": 2, "reverse": false}})",
       "invalid type: integer `2`, expected string or map"},
      {R"({"Gradient": {"stops": {}, "angle": 0, "scale": 1, "style": "Linear", "reverse": false}})",
       "invalid type: map, expected a sequence"},
      {"{\"Gradient\": {" + std::string(gradient_body) + R"(, "offset": [1]}})",
       "invalid length 1, expected a tuple of size 2"},
      {"{\"Gradient\": {" + std::string(gradient_body) + R"(, "offset": [1, 2, 3]}})",
       "invalid length 3, expected fewer elements in array"},
      {"{\"Gradient\": {" + std::string(gradient_body) + R"(, "offset": {"x": 1, "y": 2}}})",
       "invalid type: map, expected a tuple of size 2"},
      {"{\"Gradient\": {" + std::string(gradient_body) + R"(, "opacity_stops": [[0, 1], [1]]}})",
       "invalid length 1, expected a tuple of size 2"},
      {with_red(R"({"Gradient": {"stops": [[0, RED, 1]], "angle": 0, "scale": 1, "style": "Linear", "reverse": false}})"),
       "invalid length 3, expected fewer elements in array"},
      {R"({"Gradient": {"stops": [[0]], "angle": 0, "scale": 1, "style": "Linear", "reverse": false}})",
       "invalid length 1, expected a tuple of size 2"},
      {"{\"Gradient\": {" + std::string(gradient_body) + R"(, "midpoints": [0.5, null]}})",
       "invalid type: null, expected f32"},
      {"{\"Gradient\": {" + std::string(gradient_body) + R"(, "align": "yes"}})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"Pattern": {"name": 5, "scale": 1}})", "invalid type: integer `5`, expected a string"},
      {R"({"Pattern": {"name": "a", "scale": 1, "link": 1}})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"Pattern": {"name": "a", "scale": 1, "phase": [0]}})",
       "invalid length 1, expected a tuple of size 2"},
      {R"({"Pattern": "Dots"})", "invalid type: string \"Dots\", expected struct variant Fill::Pattern"},
      // The positional body is not read outside a layer's content record.
      {R"({"Pattern": ["Dots", 1]})", "invalid type: sequence, expected struct variant Fill::Pattern"},
      {R"({"Gradient": [[], 0, 1, "Linear", false]})",
       "invalid type: sequence, expected struct variant Fill::Gradient"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(FillStoredForm, RepeatedKeyIsRefusedNamingIt) {
  // This goes through record::read_text and not the local reader, which sets the duplicate-key
  // option itself. It shows that the library's own entry point refuses repeated keys.
  auto r = record::read_text<Fill>(R"({"Pattern": {"name": "a", "scale": 1, "scale": 2}})");
  // The test must stop here if the read succeeds, because there would be no error to inspect
  // below.
  ASSERT_FALSE(r);
  // Only the phrase with the key name is looked for, so other text around it in the message does
  // not matter.
  EXPECT_NE(r.error().message().find("duplicate field `scale`"), std::string::npos)
      << r.error().message();
}

TEST(FillStoredForm, PositionalBodiesWithinLayerContent) {
  // This flag alone makes the array form readable. The same Pattern array of "Dots" and 1 is
  // refused in the table above, where the default options apply.
  const record::ReadOptions in_content{.in_layer_content = true};
  // Elements are matched by position and trailing ones may be left out, taking the same defaults
  // as absent keys. A pattern reads with 2 of its 6 elements and a gradient with 5 of its 10.
  const struct {
    std::string text;
    Fill expected;
  } reads[] = {
      {R"({"Pattern": ["Dots", 1]})", Fill(Fill::Pattern{"Dots", 1.0f, "", 0.0f, true, {0, 0}})},
      {R"({"Pattern": ["Dots", 2, "abc-id", 45, false, [3, -4.5]]})", Fill(sample_pattern())},
      {with_red(R"({"Gradient": [[[0, RED]], 0, 1, "Radial", true]})"),
       Fill(Fill::Gradient{{{0.0f, rgb(1, 0, 0)}}, 0.0f, 1.0f, GradientStyle::Radial, true, {}, {}})},
      // The object form is still read there.
      {R"({"Pattern": {"name": "Dots", "scale": 1}})",
       Fill(Fill::Pattern{"Dots", 1.0f, "", 0.0f, true, {0, 0}})},
  };
  for (const auto& c : reads) EXPECT_EQ(read(c.text, in_content), c.expected) << c.text;

  // An array that is too short is reported with the full element count, not the smallest accepted
  // one: a pattern of 1 element is told of 6, although 2 would do. One element too many, 7 for a
  // pattern or 11 for a gradient, is refused and not skipped as an unknown key would be.
  const struct {
    std::string_view text, error;
  } refusals[] = {
      {R"({"Pattern": ["Dots"]})",
       "invalid length 1, expected struct variant Fill::Pattern with 6 elements"},
      {R"({"Pattern": []})", "invalid length 0, expected struct variant Fill::Pattern with 6 elements"},
      {R"({"Gradient": [[], 0, 1, "Linear"]})",
       "invalid length 4, expected struct variant Fill::Gradient with 10 elements"},
      {R"({"Pattern": ["Dots", 1, "", 0, true, [0, 0], 7]})",
       "invalid length 7, expected fewer elements in array"},
      {R"({"Gradient": [[], 0, 1, "Linear", false, [], [], [0, 0], false, true, 1]})",
       "invalid length 11, expected fewer elements in array"},
      {R"({"Pattern": [1, 1]})", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : refusals) EXPECT_EQ(error_of(c.text, in_content), c.error) << c.text;
}

// ---- Mode conversion -------------------------------------------------------------------------

TEST(FillInMode, SolidAndGradientColoursConvertTheRestStays) {
  // Grey from RGB is 0.299 R + 0.587 G + 0.114 B.
  const Fill solid = Fill(Fill::Solid{rgb(1, 0, 0, 0.5f)}).in_mode(ColorMode::Grayscale);
  // This reference points into solid, so the converted fill has to be kept in a named variable for
  // as long as grey is used.
  const Color& grey = std::get<Fill::Solid>(solid.value).color;
  EXPECT_EQ(grey.mode, ColorMode::Grayscale);
  // The channel is computed in floats and gets a small tolerance, while alpha is carried over and
  // must match exactly.
  EXPECT_NEAR(grey.c[0], 0.299f, 1e-6f);
  EXPECT_EQ(grey.alpha, 0.5f);

  Fill::Gradient g = sample_gradient();
  // The locations run 0.8, 0.2, 0.5, so a conversion that sorted the stops would be noticed.
  g.stops = {{0.8f, rgb(0, 1, 0)}, {0.2f, rgb(0, 0, 1, 0.25f)}, {0.5f, rgb(1, 1, 1)}};
  const Fill converted = Fill(g).in_mode(ColorMode::Grayscale);
  const auto& cg = std::get<Fill::Gradient>(converted.value);
  // Pure green and pure blue give their own weights, and white gives the sum 0.299 + 0.587 + 0.114
  // = 1.
  const float expected_grey[] = {0.587f, 0.114f, 1.0f};
  ASSERT_EQ(cg.stops.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(cg.stops[i].first, g.stops[i].first) << i;  // given order and locations
    EXPECT_EQ(cg.stops[i].second.mode, ColorMode::Grayscale) << i;
    EXPECT_NEAR(cg.stops[i].second.c[0], expected_grey[i], 1e-6f) << i;
    EXPECT_EQ(cg.stops[i].second.alpha, g.stops[i].second.alpha) << i;
  }
  // Putting the original stops back into the converted gradient removes the one expected
  // difference. Whatever still differs from g would be a field that the conversion should have
  // left alone.
  Fill::Gradient rest = cg;
  rest.stops = g.stops;
  EXPECT_EQ(Fill(rest), Fill(g));  // opacity stops, midpoints and all else untouched
}

TEST(FillInMode, PatternUnchangedAndSameModeIsIdentity) {
  // A pattern holds no colour of its own, so conversion to each of these modes must return it
  // unchanged.
  const Fill p(sample_pattern());
  for (ColorMode m : {ColorMode::Grayscale, ColorMode::Cmyk, ColorMode::Lab, ColorMode::Rgb})
    EXPECT_EQ(p.in_mode(m), p);
  const Fill g(sample_gradient());
  // All stops of the sample are RGB already, and the comparison is exact, so even a rounding
  // change in a channel would fail.
  EXPECT_EQ(g.in_mode(ColorMode::Rgb), g);
  // Each colour goes through Color::in_mode, also from the moved-from form.
  Fill moved(Fill::Solid{rgb(0.2f, 0.4f, 0.6f)});
  // The expected colour is computed with Color::in_mode itself, so this checks that the fill
  // passes its colour on, not the CMYK formula. The source fill is not read again after the move.
  EXPECT_EQ(std::move(moved).in_mode(ColorMode::Cmyk),
            Fill(Fill::Solid{rgb(0.2f, 0.4f, 0.6f).in_mode(ColorMode::Cmyk)}));
}

// ---- Equality, copy, debug text ----------------------------------------------------------------

TEST(FillValue, EqualityFieldByField) {
  const Fill g(sample_gradient());
  EXPECT_EQ(g, Fill(sample_gradient()));
  EXPECT_NE(g, Fill(sample_pattern()));
  // Fills of different kinds are unequal whatever their contents.
  EXPECT_NE(Fill(Fill::Solid{rgb(0, 0, 0)}), Fill(Fill::Gradient{}));

  // Each call starts from a new sample, so edits do not build up from one entry to the next.
  auto changed = [](auto edit) {
    Fill::Gradient x = sample_gradient();
    edit(x);
    return Fill(x);
  };
  // Each entry departs from the sample in one respect, including list length, stop order and
  // values nested inside a stop's colour. An edit has to differ from the sample's value, or the
  // inequality below fails: the angle, for example, goes from 90 to 91.
  const Fill gradient_changes[] = {
      changed([](auto& x) { x.midpoints[0] = 0.31f; }),
      changed([](auto& x) { x.midpoints.push_back(0.5f); }),
      changed([](auto& x) { std::swap(x.stops[0], x.stops[1]); }),
      changed([](auto& x) { x.stops[1].second.mode = ColorMode::Lab; }),
      changed([](auto& x) { x.stops[1].second.alpha = 0.6f; }),
      changed([](auto& x) { x.opacity_stops[1].second = 0.3f; }),
      changed([](auto& x) { x.angle = 91; }),
      changed([](auto& x) { x.scale = 1; }),
      changed([](auto& x) { x.style = GradientStyle::Angle; }),
      changed([](auto& x) { x.reverse = false; }),
      changed([](auto& x) { x.offset.second = 0; }),
      changed([](auto& x) { x.dither = false; }),
      changed([](auto& x) { x.align = true; }),
  };
  for (const Fill& f : gradient_changes) EXPECT_NE(f, g) << to_string(f);

  auto pchanged = [](auto edit) {
    Fill::Pattern x = sample_pattern();
    edit(x);
    return Fill(x);
  };
  const Fill p(sample_pattern());
  // Names are compared with case, so "dots" differs from "Dots".
  const Fill pattern_changes[] = {
      pchanged([](auto& x) { x.name = "dots"; }),  pchanged([](auto& x) { x.id = ""; }),
      pchanged([](auto& x) { x.scale = 1; }),      pchanged([](auto& x) { x.angle = 0; }),
      pchanged([](auto& x) { x.link = true; }),    pchanged([](auto& x) { x.phase.first = 0; }),
  };
  for (const Fill& f : pattern_changes) EXPECT_NE(f, p) << to_string(f);

  // +0 equals -0; NaN equals nothing, itself included.
  EXPECT_EQ(changed([](auto& x) { x.angle = 0.0f; }), changed([](auto& x) { x.angle = -0.0f; }));
  const Fill nan = changed([](auto& x) { x.angle = kNaN; });
  // Writing the comparison with == tests that operator directly, and using one object on both
  // sides rules out a shortcut by address.
  EXPECT_FALSE(nan == nan);
  const Fill nan_copy = nan;
  EXPECT_FALSE(nan_copy == nan);
}

TEST(FillValue, CopyIsDeep) {
  Fill original(sample_gradient());
  Fill copy = original;
  auto& cg = std::get<Fill::Gradient>(copy.value);
  const auto& og = std::get<Fill::Gradient>(original.value);
  // Different buffer addresses show that the copy has its own list of stops.
  EXPECT_NE(cg.stops.data(), og.stops.data());
  cg.stops[0].second.c[0] = 0.5f;
  cg.midpoints.clear();
  // The writes through cg must not reach the original: its first red channel is still 1 and its
  // single midpoint is still there.
  EXPECT_EQ(og.stops[0].second.c[0], 1.0f);
  EXPECT_EQ(og.midpoints.size(), 1u);
  EXPECT_EQ(original, Fill(sample_gradient()));
}

// The text separates more than equality does: two patterns whose angles are 0.0 and -0.0 compare
// equal but must print differently.
TEST(FillValue, DebugText) {
  EXPECT_EQ(to_string(Fill(Fill::Solid{rgb(1, 0, 0)})),
            "Solid(Color { mode: Rgb, c: [1.0, 0.0, 0.0, 0.0], alpha: 1.0 })");
  // Floats are printed with the digits a float needs, so 0.3f appears as 0.3 and not as the longer
  // expansion it would have as a double.
  EXPECT_EQ(to_string(Fill(sample_gradient())),
            "Gradient { stops: [(0.0, Color { mode: Rgb, c: [1.0, 0.0, 0.0, 0.0], alpha: 1.0 }), "
            "(1.0, Color { mode: Rgb, c: [0.0, 0.0, 1.0, 0.0], alpha: 0.5 })], angle: 90.0, "
            "scale: 1.5, style: Reflected, reverse: true, opacity_stops: [(0.0, 1.0), (1.0, 0.25)], "
            "midpoints: [0.3], offset: (0.1, -0.2), dither: true, align: false }");
  // The s suffix keeps the zero character at the end of the name, giving 6 characters. As a plain
  // C string the name would end before it, and the escaped \0 would be absent from the text.
  EXPECT_EQ(to_string(Fill(Fill::Pattern{"Do\"ts\0"s, 1.0f, "", kNaN, true, {0.0f, 0.0f}})),
            "Pattern { name: \"Do\\\"ts\\0\", scale: 1.0, id: \"\", angle: NaN, link: true, "
            "phase: (0.0, 0.0) }");
  // Different values give different text.
  EXPECT_NE(to_string(Fill(Fill::Pattern{"a", 1.0f, "", 0.0f, true, {0.0f, 0.0f}})),
            to_string(Fill(Fill::Pattern{"a", 1.0f, "", -0.0f, true, {0.0f, 0.0f}})));
}

}  // namespace
}  // namespace brevanto
