// Effect gradients: stored form with its refusals, equality, and how the stop lists are
// read along the ramp.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>

#include "doc/effects/fx_gradient.hpp"
#include "doc/tests/fx_test_util.hpp"

namespace brevanto::effects {
namespace fx_gradient_test {
using namespace testing;

// Covers two sides of a gradient: its stored form, read from assembled JSON texts under both
// source rules and written back, and the ramp, where rgb_at and opacity_at look up a position
// among the stops in the order they were given. with_key and gradient_text produce a complete
// gradient with one part varied, so a refusal can be traced to that part, and error_of shortens a
// success to "ok" so that tables can mix accepted and refused inputs. The equality and round-trip
// tests start from sample() and edit copies of it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

Color rgb(float r, float g, float b, float a = 1.0f) {
  return Color{ColorMode::Rgb, {r, g, b, 0.0f}, a};
}

// Style, scale, reverse, align and offset differ from the values a plain Gradient has, so losing
// one of them in a round trip is noticed. The two stops use different colour modes, because each
// stop's colour carries its own.
Gradient sample() {
  Gradient g;
  g.stops = {{0.0f, rgb(1, 0, 0)}, {1.0f, Color{ColorMode::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}, 0.5f}}};
  g.opacity_stops = {{0.0f, 1.0f}, {0.75f, 0.25f}};
  g.style = GradientStyle::Reflected;
  g.angle = 90.0f;
  g.scale = 1.5f;
  g.reverse = true;
  g.align = false;
  g.offset = {0.1f, -0.2f};
  return g;
}

constexpr std::string_view kRed = R"({"mode": "Rgb", "c": [1, 0, 0, 0], "alpha": 1})";

// A gradient text in which "RED" stands for a red colour and the given fields replace or
// extend the defaults. `fields` is spliced in after the standard keys.
std::string gradient_text(std::string_view stops, std::string_view rest = "") {
  // `rest` follows the offset directly, so it has to bring its own leading comma.
  std::string s = R"({"stops": )" + std::string(stops) +
                  R"(, "opacity_stops": [], "style": "Linear", "angle": 90, "scale": 1,)"
                  R"( "reverse": false, "align": true, "offset": [0, 0])" +
                  std::string(rest) + "}";
  // Each pass searches again from the start of the text. The loop ends because the replacement
  // does not contain "RED" itself; a colour text that did would keep it running forever.
  for (std::size_t at; (at = s.find("RED")) != std::string::npos;) s.replace(at, 3, kRed);
  return s;
}

// A text with one key replaced: `key` gets `value` (or is dropped when value is empty).
std::string with_key(std::string_view key, std::string_view value) {
  // Holds a valid value for each of the eight fields, in declared order. A key that is not in this
  // table changes nothing, so a misspelt key in a test case would leave the text valid.
  const std::array<std::pair<std::string_view, std::string_view>, 8> fields{{
      {"stops", "[[0, RED]]"},
      {"opacity_stops", "[[0, 1]]"},
      {"style", "\"Linear\""},
      {"angle", "90"},
      {"scale", "1"},
      {"reverse", "false"},
      {"align", "true"},
      {"offset", "[0, 0]"},
  }};
  std::string s = "{";
  for (const auto& [k, v] : fields) {
    std::string_view use = k == key ? value : v;
    if (use.empty()) continue;
    // A length above 1 means a field already follows the brace. Testing the length and not the
    // loop position keeps the text valid when the first field, `stops`, is the one dropped.
    if (s.size() > 1) s += ", ";
    s += "\"" + std::string(k) + "\": " + std::string(use);
  }
  s += "}";
  // Done after the text is assembled, so the placeholder works in the caller's value as well as in
  // the default stop.
  for (std::size_t at; (at = s.find("RED")) != std::string::npos;) s.replace(at, 3, kRed);
  return s;
}

// Drops the debug text after "ok: " because the tables below care only whether the text was
// accepted. Error messages pass through unchanged.
std::string error_of(const std::string& text, const record::ReadOptions& from = kValue) {
  auto r = outcome<Gradient>(text, from);
  return r.starts_with("ok: ") ? "ok" : r;
}

TEST(GradientStoredForm, FieldRefusals) {
  // Each row is read under both source rules and has to give the same message. A stop or offset
  // with too few values is reported against "a tuple of size 2", one with too many as "expected
  // fewer elements in array". A style may also be written as a one-key object holding null, which
  // is why {"Radial": null} is accepted and {"Radial": 1} is not.
  const struct {
    const char* key;
    const char* value;  // "" drops the key
    const char* error;
  } cases[] = {
      {"stops", "", "missing field `stops`"},
      {"offset", "", "missing field `offset`"},
      {"align", "", "missing field `align`"},
      {"stops", "{}", "invalid type: map, expected a sequence"},
      {"stops", "[]", "ok"},
      {"stops", "[RED]", "invalid type: map, expected a tuple of size 2"},
      {"stops", "[[0, RED, 1]]", "invalid length 3, expected fewer elements in array"},
      {"stops", "[[0]]", "invalid length 1, expected a tuple of size 2"},
      {"stops", "[[]]", "invalid length 0, expected a tuple of size 2"},
      {"stops", "[[\"0\", RED]]", "invalid type: string \"0\", expected f32"},
      {"stops", "[[0, 5]]", "invalid type: integer `5`, expected struct Color"},
      {"stops", "[[0, {\"mode\": \"Rgb\", \"c\": [1, 0, 0], \"alpha\": 1}]]",
       "invalid length 3, expected an array of length 4"},
      {"opacity_stops", "[]", "ok"},
      {"opacity_stops", "[[0, 1], [1]]", "invalid length 1, expected a tuple of size 2"},
      {"opacity_stops", "[[0, true]]", "invalid type: boolean `true`, expected f32"},
      {"opacity_stops", "5", "invalid type: integer `5`, expected a sequence"},
      {"style", "\"linear\"",
       "unknown variant `linear`, expected one of `Linear`, `Radial`, `Angle`, `Reflected`, "
       "`Diamond`"},
      {"style", "{\"Radial\": null}", "ok"},
      {"style", "{\"Radial\": 1}", "invalid type: integer `1`, expected unit"},
      {"style", "3", "invalid type: integer `3`, expected string or map"},
      {"angle", "\"90\"", "invalid type: string \"90\", expected f32"},
      {"scale", "null", "invalid type: null, expected f32"},
      {"reverse", "1", "invalid type: integer `1`, expected a boolean"},
      {"align", "\"true\"", "invalid type: string \"true\", expected a boolean"},
      {"offset", "[0, 0]", "ok"},
      {"offset", "[0]", "invalid length 1, expected a tuple of size 2"},
      {"offset", "[0, 0, 0]", "invalid length 3, expected fewer elements in array"},
      {"offset", "{\"x\": 0}", "invalid type: map, expected a tuple of size 2"},
  };
  for (const auto& c : cases) {
    const std::string text = with_key(c.key, c.value);
    EXPECT_EQ(error_of(text, kValue), c.error) << text;
    EXPECT_EQ(error_of(text, kBuffered), c.error) << text;
  }
}

TEST(GradientStoredForm, RecordRefusals) {
  // Collects the inputs where the two sources can part ways: buffered content accepts an empty
  // object as the payload of a plain name and words a record's surplus values differently. The
  // first row lacks both `stops` and `angle`, and the error names the one declared first. The
  // array form needs the eight values in declared order, so seven are refused, eight are read, and
  // nine are too many.
  const struct {
    std::string text;
    const char* from_value;
    const char* from_buffered;  // nullptr: as from a value
  } cases[] = {
      {R"({"opacity_stops": [], "style": "Linear", "scale": 1, "reverse": false, "align": true,)"
       R"( "offset": [0, 0]})",
       "missing field `stops`", nullptr},
      {gradient_text("[]", R"(, "dither": true, "midpoints": [0.5])"), "ok", nullptr},
      {R"([[], [], "Linear", 0, 1, false, true])",
       "invalid length 7, expected struct Gradient with 8 elements", nullptr},
      {R"([[], [], "Linear", 0, 1, false, true, [0, 0]])", "ok", nullptr},
      {R"([[], [], "Linear", 0, 1, false, true, [0, 0], 9])",
       "invalid length 9, expected fewer elements in array",
       "invalid length 9, expected 8 elements in sequence"},
      {R"([[], [], {"Diamond": {}}, 0, 1, false, true, [0, 0]])",
       "invalid type: map, expected unit", "ok"},
      // Stop colours follow the rules of their source.
      {gradient_text(R"([[0, {"mode": {"Lab": {}}, "c": [50, 0, 0, 0], "alpha": 1}]])"),
       "invalid type: map, expected unit", "ok"},
      {gradient_text(R"([[0, ["Rgb", [0, 0, 0, 0], 1, 1]]])"),
       "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence"},
      // A stop itself names its surplus alike from both sources.
      {gradient_text(R"([[0, RED, 1]])"), "invalid length 3, expected fewer elements in array",
       nullptr},
      {R"(5)", "invalid type: integer `5`, expected struct Gradient", nullptr},
      {R"("Linear")", "invalid type: string \"Linear\", expected struct Gradient", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(c.text, kValue), c.from_value) << c.text;
    // A null entry falls back to the message expected from a value, so a row spells out the second
    // message only when the two differ.
    EXPECT_EQ(error_of(c.text, kBuffered), c.from_buffered ? c.from_buffered : c.from_value)
        << c.text;
  }
}

TEST(GradientStoredForm, ReadsValuesAsGiven) {
  const Gradient g = must_read<Gradient>(gradient_text("[[0.75, RED], [0.25, RED]]"));
  EXPECT_EQ(g.angle, 90.0f);
  EXPECT_EQ(g.scale, 1.0f);
  EXPECT_EQ(g.offset, (std::pair{0.0f, 0.0f}));
  // Stops the test if the count is wrong, since the next lines index both stops.
  ASSERT_EQ(g.stops.size(), 2u);
  EXPECT_EQ(g.stops[0].first, 0.75f);  // not sorted
  EXPECT_EQ(g.stops[1].first, 0.25f);
  EXPECT_EQ(must_read<Gradient>(with_key("style", "{\"Radial\": null}")).style,
            GradientStyle::Radial);
  // Beyond the float range: refused, since an infinity could never be written back.
  EXPECT_EQ(error_of(with_key("angle", "1e39"), kValue),
            "invalid type: floating point `1e39`, expected f32");
}

TEST(GradientStoredForm, Writing) {
  Gradient g;
  g.stops = {{0.5f, rgb(0, 1, 0)}};
  // 0.3 has no exact binary form. The expected text still says 0.3, so the writer has to print the
  // short form of the float and not its longer double expansion.
  g.opacity_stops = {{0.0f, 0.3f}};
  g.angle = 30.0f;
  // Manifest text: declared order.
  EXPECT_EQ(record::to_text(g),
            R"({"stops":[[0.5,{"mode":"Rgb","c":[0.0,1.0,0.0,0.0],"alpha":1.0}]],)"
            R"("opacity_stops":[[0.0,0.3]],"style":"Linear","angle":30.0,"scale":1.0,)"
            R"("reverse":false,"align":true,"offset":[0.0,0.0]})");
  // Value tree: keys sorted.
  const json::Value v = record::to_value(g);
  std::string keys;
  // Joins the keys in the order the object yields them, so one string comparison checks both which
  // keys exist and how they are sorted.
  for (const auto& [k, _] : *v.if_object()) keys += k + " ";
  EXPECT_EQ(keys, "align angle offset opacity_stops reverse scale stops style ");

  // Empty lists are written as empty arrays; non-finite numbers as null.
  Gradient e;
  // The other fields keep the values of a plain Gradient, so the text below also pins those:
  // Linear, scale 1, not reversed, aligned, no offset.
  e.angle = kNaN;
  EXPECT_EQ(record::to_text(e),
            R"({"stops":[],"opacity_stops":[],"style":"Linear","angle":null,"scale":1.0,)"
            R"("reverse":false,"align":true,"offset":[0.0,0.0]})");
}

TEST(GradientStoredForm, RoundTrips) {
  Gradient descending = sample();
  // Positions run from 1 down to 0. A reader or writer that sorted the stops would return a
  // different gradient.
  descending.stops = {{1.0f, rgb(0, 0, 1)}, {0.5f, rgb(0, 1, 0)}, {0.0f, rgb(1, 0, 0, 0.25f)}};
  descending.style = GradientStyle::Diamond;
  Gradient odd = sample();
  // Positions outside 0 to 1, channels such as 2 and -1, an opacity of 1.5, two opacity stops at
  // one position and a scale of 0 are all stored as they are. Clamping or rejecting one of them
  // would break the round trip.
  odd.stops = {{-1.0f, rgb(2, -1, 0)}, {5.0f, Color{ColorMode::Lab, {50, -20, 30, 0}, 1}}};
  odd.opacity_stops = {{0.5f, 0.5f}, {0.5f, 1.5f}};
  odd.scale = 0.0f;
  odd.style = GradientStyle::Angle;
  for (const Gradient& g : {Gradient{}, sample(), descending, odd}) expect_round_trips(g);
}

TEST(GradientEquality, AllFieldsAndStopOrder) {
  const Gradient a = sample();
  Gradient swapped = a;
  // The same two stops in the other order make a different gradient, even though each keeps its
  // own position.
  std::swap(swapped.stops[0], swapped.stops[1]);
  EXPECT_NE(a, swapped);
  // Applies an edit to a copy of the sample and returns the copy, so the edits do not build up
  // from one check to the next.
  auto changed = [&](auto edit) {
    Gradient b = a;
    edit(b);
    return b;
  };
  // The control case: with an edit that does nothing the copy is equal, so the differences below
  // come from the edits and not from the copying.
  EXPECT_EQ(a, changed([](Gradient&) {}));
  EXPECT_NE(a, changed([](Gradient& b) { b.stops.pop_back(); }));
  EXPECT_NE(a, changed([](Gradient& b) { b.stops[1].second.alpha = 0.6f; }));
  EXPECT_NE(a, changed([](Gradient& b) { b.opacity_stops[1].second = 0.3f; }));
  EXPECT_NE(a, changed([](Gradient& b) { b.style = GradientStyle::Linear; }));
  EXPECT_NE(a, changed([](Gradient& b) { b.angle = 91.0f; }));
  EXPECT_NE(a, changed([](Gradient& b) { b.scale = 1.0f; }));
  EXPECT_NE(a, changed([](Gradient& b) { b.reverse = false; }));
  EXPECT_NE(a, changed([](Gradient& b) { b.align = true; }));
  EXPECT_NE(a, changed([](Gradient& b) { b.offset.second = 0.0f; }));
  // Both sides get the same edit and still differ, because NaN is unequal to itself.
  EXPECT_NE(changed([](Gradient& b) { b.angle = kNaN; }),
            changed([](Gradient& b) { b.angle = kNaN; }));
  // Zero and negative zero count as equal, so the comparison goes by value and not by bit pattern.
  EXPECT_EQ(changed([](Gradient& b) { b.angle = 0.0f; }),
            changed([](Gradient& b) { b.angle = -0.0f; }));
}

TEST(GradientRamp, ColourAlongTheStops) {
  using Rgb = std::array<float, 3>;
  // The ramp covers 0.2 to 0.6, which leaves room to look up positions on both sides of it.
  // Halfway, at 0.4, the fraction is 0.5 and the colour (0.5, 0.25, 0).
  Gradient two;
  two.stops = {{0.2f, rgb(0, 0, 0)}, {0.6f, rgb(1, 0.5f, 0)}};
  Gradient same;
  same.stops = {{0.5f, rgb(1, 0, 0)}, {0.5f, rgb(0, 0, 1)}};
  Gradient descending;
  descending.stops = {{1.0f, rgb(1, 0, 0)}, {0.0f, rgb(0, 0, 1)}};
  // With one stop there is nothing to blend, so positions 0 and 1, on either side of 0.7, both
  // give its colour.
  Gradient one;
  one.stops = {{0.7f, rgb(0.1f, 0.2f, 0.3f)}};
  const struct {
    // A pointer lets several rows share a gradient; the gradients are locals declared above and
    // outlive the table.
    const Gradient* g;
    float t;
    Rgb expected;
  } cases[] = {
      {&two, 0.0f, {0, 0, 0}},         // before the first stop
      {&two, 0.2f, {0, 0, 0}},         // at the first stop
      {&two, 0.4f, {0.5f, 0.25f, 0}},  // halfway: (0.4 - 0.2) / (0.6 - 0.2)
      {&two, 0.6f, {1, 0.5f, 0}},       {&two, 1.0f, {1, 0.5f, 0}},  // past every stop: the last
      {&same, 0.5f, {1, 0, 0}},        // coincident stops: the first at their position
      {&same, 0.51f, {0, 0, 1}},       // and the second above it
      {&descending, 0.5f, {1, 0, 0}},  // read in the given order: t is before the first stop
      {&descending, 1.0f, {1, 0, 0}},   {&one, 0.0f, {0.1f, 0.2f, 0.3f}},
      {&one, 1.0f, {0.1f, 0.2f, 0.3f}},
  };
  // EXPECT_FLOAT_EQ allows a few units of rounding, needed because fractions such as (0.4 - 0.2) /
  // (0.6 - 0.2) are not exact in binary.
  for (const auto& c : cases) {
    const Rgb got = c.g->rgb_at(c.t);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(got[i], c.expected[i]) << "t=" << c.t << " i=" << i;
  }
  // Coincident neighbours after the first: the fraction is 0, so the earlier stop wins.
  Gradient tie;
  tie.stops = {
      {0.0f, rgb(0, 0, 0)}, {0.5f, rgb(1, 1, 1)}, {0.5f, rgb(0, 1, 0)}, {1.0f, rgb(0, 0, 1)}};
  EXPECT_EQ(tie.rgb_at(0.5f), (Rgb{1, 1, 1}));
  // Above the tie the blend starts from the later of the two stops: 0.75 is halfway from green at
  // 0.5 to blue at 1, giving (0, 0.5, 0.5). Starting from the white stop would leave red in the
  // result.
  EXPECT_EQ(tie.rgb_at(0.75f), (Rgb{0, 0.5f, 0.5f}));
}

TEST(GradientRamp, EmptyListsGiveAGreyOpaqueRamp) {
  const Gradient g = must_read<Gradient>(gradient_text("[]"));
  EXPECT_TRUE(g.stops.empty());
  EXPECT_TRUE(g.opacity_stops.empty());
  EXPECT_TRUE(record::to_text(g).starts_with(R"({"stops":[],"opacity_stops":[],)"));
  for (float t : {0.0f, 0.25f, 1.0f}) {
    // Without colour stops the position itself becomes the grey level, so 0.25 gives (0.25, 0.25,
    // 0.25).
    EXPECT_EQ(g.rgb_at(t), (std::array<float, 3>{t, t, t}));
    // Without opacity stops the ramp is fully opaque at each position tried, and does not follow
    // the position as the grey does.
    EXPECT_EQ(g.opacity_at(t), 1.0f);
  }
}

TEST(GradientRamp, OpacityAlongTheStops) {
  Gradient g;
  g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.0f}};
  // A quarter of the way from 1 down to 0 gives 1 - 0.25 = 0.75.
  EXPECT_FLOAT_EQ(g.opacity_at(0.25f), 0.75f);
  // Positions outside the stops take the nearest end stop's opacity; extending the slope would
  // give 2 here and -1 on the next line.
  EXPECT_EQ(g.opacity_at(-1.0f), 1.0f);
  EXPECT_EQ(g.opacity_at(2.0f), 0.0f);
  // Two stops at one position make a hard step: the first applies at 0.5 itself and the second
  // beyond it, the same rule the colour stops follow.
  g.opacity_stops = {{0.5f, 0.2f}, {0.5f, 0.9f}};
  EXPECT_EQ(g.opacity_at(0.5f), 0.2f);
  EXPECT_EQ(g.opacity_at(0.7f), 0.9f);
}

}  // namespace
}  // namespace brevanto::effects
