// The effect list: the ten kinds with their settings, the overlay kinds' own fields, the
// stored form of one effect and of a list, copying, equality, and the conversion of an
// effect's colours to another colour mode.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "color/convert.hpp"
#include "doc/effects/effect.hpp"
#include "doc/tests/fx_effects_test_util.hpp"

namespace brevanto::effects {
namespace fx_effects_test {
using namespace testing;

// Runs effects through the record writers and readers and through in_mode, then compares the
// results with the samples from the test utilities or with exact text. Refusal tables work because
// read_one, read_text and read_list fold success and failure into one string, either "ok: ..." or
// the error message, so a row needs just one expected value. An effect's place in rich_effects()
// doubles as its variant index, and several tests pick entries by number, so that list has to stay
// in the order of kEffectNames. The last group converts colours, checks them against a grey
// computed here, and puts the originals back to show that the rest of the effect did not move.
const std::string kTenTags =
    "`DropShadow`, `InnerShadow`, `OuterGlow`, `InnerGlow`, `Stroke`, `ColorOverlay`, "
    "`GradientOverlay`, `PatternOverlay`, `Satin`, `BevelEmboss`";

// The options decide which source rules apply. A colour overlay given as an array, for example, is
// refused under kValue and accepted under kBuffered.
std::string read_one(const json::Value& v, const record::ReadOptions& from = kValue) {
  return outcome_of<Effect>(v, from);
}

// A text that does not parse returns the parser's own message, so a table row can expect a syntax
// error and a refused record in the same way. The same options go to the parser and to the reader.
std::string read_text(std::string_view text, const record::ReadOptions& from = kValue) {
  auto v = parse_for(text, from);
  if (!v) return v.error().message();
  return read_one(*v, from);
}

// On success this gives just the number of effects, so "ok: 0" says nothing about content. Tests
// that care about the entries call read_effect_list themselves.
std::string read_list(const json::Value& v, const record::ReadOptions& from = kValue) {
  auto r = read_effect_list(v, from);
  return r ? "ok: " + std::to_string(r->size()) : r.error().message();
}

// ---- Kinds and their stored form -------------------------------------------------------------

TEST(Effect, EveryKindRoundTripsThroughEveryWriterAndSource) {
  // The size check stops the test when it fails, because the loop indexes kEffectNames with the
  // positions of this list.
  const auto all = rich_effects();
  ASSERT_EQ(all.size(), kEffectNames.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Ties the order of the variant's alternatives to the name table: DropShadow is 0 and
    // BevelEmboss is 9. Moving an alternative without moving its name and its sample breaks this.
    EXPECT_EQ(all[i].value.index(), i);
    // The outer form of an effect is an object with a single key, the name of its kind.
    EXPECT_EQ(manifest_keys(all[i]), std::vector<std::string>{std::string(kEffectNames[i])});
    expect_round_trips(all[i]);
  }
  // The whole list, through the list reader, in its order.
  const json::Value list = record::to_value(all);
  for (const record::ReadOptions& from : {kValue, kBuffered}) {
    auto back = read_effect_list(list, from);
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a result that holds a list.
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(*back, all);
  }
}

// Both shadows are built from identical settings, and so are both glows. Their payloads compare
// equal, which leaves the kind as the one thing that can make the effects differ.
TEST(Effect, TheTwoShadowsAndTheTwoGlowsAreToldApartByTheirKindAlone) {
  const Effect drop = DropShadow(sample_shadow());
  const Effect inner = InnerShadow(sample_shadow());
  EXPECT_NE(drop, inner);
  // rfind with start position 0 can match only at the beginning, so a result of 0 means the text
  // starts with this prefix.
  EXPECT_EQ(record::to_text(inner).rfind("{\"InnerShadow\":{\"common\":", 0), 0u);
  auto back = record::read_text<Effect>(record::to_text(inner));
  ASSERT_TRUE(back.has_value());
  // Index 1 is InnerShadow. Reading the payload as the other shadow would give 0 with the same
  // settings inside.
  EXPECT_EQ(back->value.index(), 1u);
  EXPECT_NE(Effect(OuterGlow(sample_glow())), Effect(InnerGlow(sample_glow())));
}

TEST(Effect, ReadingRefusals) {
  struct Case {
    const char* text;
    record::ReadOptions from;
    // Compared as a whole string, so a change of wording in the readers shows up here as a
    // failure.
    std::string expected;
  };
  // The wording of the document records: the settings name null "unit value", the effect
  // itself and an overlay's payload check keep "null".
  const record::ReadOptions unit_wording{.null_wording = record::NullWording::UnitValue};
  // A bare string names a kind without a payload. Kinds that wrap a settings record then report
  // "newtype variant", while the three overlays, whose fields belong to the variant itself, report
  // "struct variant". The array given to BevelEmboss gets as far as the settings record, which
  // counts one value where 17 are needed.
  const Case cases[] = {
      {R"("InnerShadow")", kValue, "invalid type: unit variant, expected newtype variant"},
      {R"("OuterGlow")", kValue, "invalid type: unit variant, expected newtype variant"},
      {R"("InnerGlow")", kBuffered, "invalid type: unit variant, expected newtype variant"},
      {R"("Satin")", kValue, "invalid type: unit variant, expected newtype variant"},
      {R"("BevelEmboss")", kValue, "invalid type: unit variant, expected newtype variant"},
      {R"("GradientOverlay")", kValue, "invalid type: unit variant, expected struct variant"},
      {"null", kValue, "invalid type: null, expected string or map"},
      {"null", unit_wording, "invalid type: null, expected string or map"},
      {"true", unit_wording, "invalid type: boolean `true`, expected string or map"},
      {R"({"ColorOverlay": null})", unit_wording, "invalid type: null, expected struct variant"},
      {R"({"GradientOverlay": null})", kBuffered, "invalid type: null, expected struct variant"},
      {R"({"DropShadow": null})", unit_wording, "invalid type: unit value, expected struct Shadow"},
      {R"({"Satin": null})", unit_wording, "invalid type: unit value, expected struct Satin"},
      {R"({"BevelEmboss": [true]})", kValue,
       "invalid length 1, expected struct Bevel with 17 elements"},
      // An overlay reports the failure of the member first in key order.
      {R"({"ColorOverlay": {"common": 1, "color": 2}})", kValue,
       "invalid type: integer `2`, expected struct Color"},
      {R"("DropShadow")", kValue, "invalid type: unit variant, expected newtype variant"},
      {R"("Stroke")", kValue, "invalid type: unit variant, expected newtype variant"},
      {R"("ColorOverlay")", kValue, "invalid type: unit variant, expected struct variant"},
      {R"("PatternOverlay")", kBuffered, "invalid type: unit variant, expected struct variant"},
      {R"({"dropShadow": {}})", kValue, "unknown variant `dropShadow`, expected one of " + kTenTags},
      {R"("Glow")", kValue, "unknown variant `Glow`, expected one of " + kTenTags},
      {R"({"Satin": {}, "Stroke": {}})", kValue, "invalid value: map, expected map with a single key"},
      {"{}", kValue, "invalid value: map, expected map with a single key"},
      {"[1]", kValue, "invalid type: sequence, expected string or map"},
      {R"({"ColorOverlay": null})", kValue, "invalid type: null, expected struct variant"},
      {R"({"ColorOverlay": 4})", kBuffered, "invalid type: integer `4`, expected struct variant"},
      {R"({"DropShadow": null})", kValue, "invalid type: null, expected struct Shadow"},
      {R"({"OuterGlow": "x"})", kValue, "invalid type: string \"x\", expected struct Glow"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text(c.text, c.from), c.expected) << c.text;
}

TEST(Effect, OverlayFields) {
  const ColorOverlay color{common(), rgb(0.9f, 0.1f, 0.1f)};
  const GradientOverlay gradient{common(), two_stop_gradient(), true};
  const PatternOverlay pattern = sample_pattern_overlay();
  // These keys come in declared order, not sorted. The array rows further down depend on the same
  // order, because as_array lays the values out by it.
  EXPECT_EQ(manifest_keys(pattern), (std::vector<std::string>{"common", "name", "id", "scale",
                                                              "angle", "link", "phase"}));
  EXPECT_EQ(manifest_keys(gradient), (std::vector<std::string>{"common", "gradient", "dither"}));

  // Builds the outer one-key object around a payload, so each case below can spoil the payload
  // alone and still reach the reader of the intended kind.
  const auto wrap = [](std::string_view tag, json::Value payload) {
    json::Object o;
    o.emplace(std::string(tag), std::move(payload));
    return json::Value(std::move(o));
  };
  // A colour overlay with an extra member reads, and the member is not written back.
  auto extra = Effect::deserialize(wrap("ColorOverlay", with(color, "extra", 1)));
  ASSERT_TRUE(extra.has_value());
  // Equality with the plain overlay shows that the unknown member left no trace in the effect that
  // was read.
  EXPECT_EQ(*extra, Effect(color));
  EXPECT_EQ(record::to_text(*extra).find("extra"), std::string::npos);

  // A pattern overlay of only the required fields takes the three defaults and writes all
  // seven fields back.
  auto minimal = Effect::deserialize(
      wrap("PatternOverlay", without(pattern, {"angle", "link", "phase"})));
  ASSERT_TRUE(minimal.has_value());
  const auto& p = std::get<PatternOverlay>(minimal->value);
  // The sample the fields were removed from has angle 30, link false and phase (1, 2). Each
  // differs from its default, so these three checks can tell a default from a value carried over.
  EXPECT_EQ(p.angle, 0.0f);
  EXPECT_TRUE(p.link);
  EXPECT_EQ(p.phase, (std::pair{0.0f, 0.0f}));
  EXPECT_EQ(manifest_keys(p).size(), 7u);

  struct Case {
    // Printed when a row fails, since the input is a value tree and not a readable text as in
    // ReadingRefusals.
    const char* what;
    json::Value input;
    record::ReadOptions from;
    std::string expected;
  };
  // With both `id` and `name` gone the error names `name`, which is declared first although `id`
  // sorts first. as_array cuts the values or pads them with null: the pattern's seven cut to four
  // leave common, name, id and scale, just the required ones, so angle, link and phase take their
  // defaults. Cut to three, scale is missing and the array is refused; padded to eight, it is
  // refused for its surplus. A gradient overlay has no optional field, so two of its three values
  // are too few.
  const Case cases[] = {
      {"pattern without scale", wrap("PatternOverlay", without(pattern, {"scale"})), kValue,
       "missing field `scale`"},
      {"pattern without name and id", wrap("PatternOverlay", without(pattern, {"id", "name"})),
       kValue, "missing field `name`"},
      {"pattern phase of one", wrap("PatternOverlay", with(pattern, "phase", parse("[1]"))),
       kValue, "invalid length 1, expected a tuple of size 2"},
      {"pattern link as integer", wrap("PatternOverlay", with(pattern, "link", 0)), kValue,
       "invalid type: integer `0`, expected a boolean"},
      {"gradient dither 1", wrap("GradientOverlay", with(gradient, "dither", 1)), kValue,
       "invalid type: integer `1`, expected a boolean"},
      {"gradient without dither", wrap("GradientOverlay", without(gradient, {"dither"})), kValue,
       "missing field `dither`"},
      {"colour overlay without color", wrap("ColorOverlay", without(color, {"color"})), kValue,
       "missing field `color`"},
      // The array form is taken from buffered content only (layers inside groups).
      {"colour overlay array, value", wrap("ColorOverlay", as_array(color, 2)), kValue,
       "invalid type: sequence, expected struct variant"},
      {"colour overlay array, buffered", wrap("ColorOverlay", as_array(color, 2)), kBuffered,
       "ok: " + to_string(Effect(color))},
      {"colour overlay array of one", wrap("ColorOverlay", as_array(color, 1)), kBuffered,
       "invalid length 1, expected struct variant Effect::ColorOverlay with 2 elements"},
      {"colour overlay array of three", wrap("ColorOverlay", as_array(color, 3)), kBuffered,
       "invalid length 3, expected 2 elements in sequence"},
      {"gradient overlay array of two", wrap("GradientOverlay", as_array(gradient, 2)), kBuffered,
       "invalid length 2, expected struct variant Effect::GradientOverlay with 3 elements"},
      {"pattern overlay array of seven", wrap("PatternOverlay", as_array(pattern, 7)), kBuffered,
       "ok: " + to_string(Effect(pattern))},
      {"pattern overlay array of four", wrap("PatternOverlay", as_array(pattern, 4)), kBuffered,
       "ok: " + to_string(Effect(PatternOverlay{common(), "Dots", "pat-1", 0.5f}))},
      {"pattern overlay array of three", wrap("PatternOverlay", as_array(pattern, 3)), kBuffered,
       "invalid length 3, expected struct variant Effect::PatternOverlay with 7 elements"},
      {"pattern overlay array of eight", wrap("PatternOverlay", as_array(pattern, 8)), kBuffered,
       "invalid length 8, expected 7 elements in sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_one(c.input, c.from), c.expected) << c.what;
}

// ---- Lists -----------------------------------------------------------------------------------

TEST(EffectList, ReadingAWholeList) {
  // An empty list is valid in both directions: it reads as zero effects and is written as an empty
  // array, not as null.
  EXPECT_EQ(read_list(parse("[]")), "ok: 0");
  EXPECT_EQ(record::to_text(std::vector<Effect>{}), "[]");
  // A single effect is not taken as a list of one; the outer value has to be an array.
  EXPECT_EQ(read_list(parse(R"({"DropShadow": {}})")), "invalid type: map, expected a sequence");

  // The third entry is bad: the whole list is refused with its error.
  json::Array entries;
  for (const Effect& e : rich_effects()) entries.push_back(record::to_value(e));
  // Index 2 puts the bad entry behind two good ones and ahead of the other eight. A reader that
  // skipped it or kept the first two would return "ok: ..." and fail the comparison. The name is
  // refused for its lower-case first letter.
  entries.insert(entries.begin() + 2, json::Value("dropShadow"));
  EXPECT_EQ(read_list(json::Value(entries)),
            "unknown variant `dropShadow`, expected one of " + kTenTags);

  // Several effects of one kind, in any order, are kept as given.
  const std::vector<Effect> repeated{Effect(sample_satin()), Effect(DropShadow(sample_shadow())),
                                     Effect(sample_satin())};
  // The list holds a satin, a shadow and the same satin again, so a reader that merged duplicates
  // or sorted by kind would not return an equal list.
  auto back = read_effect_list(record::to_value(repeated));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, repeated);
  const std::vector<Effect> reordered{repeated[1], repeated[0], repeated[2]};
  // Swapping the first two entries is enough to make the lists unequal: order is part of a list's
  // value.
  EXPECT_NE(reordered, repeated);
}

TEST(EffectList, ANonFiniteNumberIsWrittenAsNullAndRefusedOnReading) {
  Shadow s = sample_shadow();
  s.distance = std::numeric_limits<float>::quiet_NaN();
  const Effect e = DropShadow(s);
  // NaN is not equal to itself and the comparison reaches the single floats, so an effect holding
  // one differs even from itself. That is why this test inspects the tree and does not compare a
  // round trip.
  EXPECT_NE(e, e);
  const json::Value tree = record::to_value(e);
  EXPECT_TRUE(tree.if_object()->at("DropShadow").if_object()->at("distance").is_null());
  // Writing succeeds but the result cannot be read back: the null that stands for the number is
  // refused where a float is required.
  EXPECT_EQ(read_one(tree), "invalid type: null, expected f32");
}

TEST(Effect, CopiesAreDeep) {
  const Effect original = OuterGlow(sample_glow());
  // The copy is changed in two nested places below. If clone() shared either of them with the
  // original, the change would show through in the final checks.
  Effect copy = original.clone();
  ASSERT_EQ(copy, original);
  auto& glow = std::get<OuterGlow>(copy.value);
  // The middle point of ring() is {0.5, 1.0}, so 0.25 is a new value for it.
  std::get<Contour::Custom>(glow.contour.value).points[1].output = 0.25f;
  std::get<Gradient>(glow.paint.value).stops.pop_back();
  EXPECT_NE(copy, original);
  const auto& kept = std::get<OuterGlow>(original.value);
  // The original is compared with freshly built samples and not with the copy, so a change that
  // reached both objects would still be caught.
  EXPECT_EQ(kept.contour, ring());
  EXPECT_EQ(std::get<Gradient>(kept.paint.value), two_stop_gradient());
}

TEST(Effect, DebugTextNamesTheKindAndItsSettings) {
  const auto all = rich_effects();
  // Kinds that wrap a settings record print as the kind's name with the record's own debug text in
  // parentheses, so the expected text is built from that record.
  EXPECT_EQ(to_string(all[0]), "DropShadow(" + to_string(sample_shadow()) + ")");
  EXPECT_EQ(to_string(all[1]), "InnerShadow(" + to_string(sample_shadow()) + ")");
  EXPECT_EQ(to_string(all[2]), "OuterGlow(" + to_string(sample_glow()) + ")");
  EXPECT_EQ(to_string(all[3]),
            "InnerGlow(" + to_string(std::get<InnerGlow>(all[3].value).settings()) + ")");
  // The inner text starts with the name of the settings record, Glow, and does not repeat the name
  // of the kind.
  EXPECT_EQ(to_string(all[3]).rfind("InnerGlow(Glow { ", 0), 0u);
  EXPECT_EQ(to_string(all[4]), "Stroke(" + to_string(sample_stroke()) + ")");
  EXPECT_EQ(to_string(all[8]), "Satin(" + to_string(sample_satin()) + ")");
  EXPECT_EQ(to_string(all[9]), "BevelEmboss(" + to_string(sample_bevel()) + ")");
  // An overlay prints its fields in braces directly after its name, with no record name in
  // between. Whole numbers keep a decimal, as in 1.0, and the fourth colour channel is printed
  // even for RGB.
  EXPECT_EQ(to_string(all[5]),
            "ColorOverlay { common: FxCommon { enabled: true, blend: Multiply, opacity: 0.75 }, "
            "color: Color { mode: Rgb, c: [0.9, 0.1, 0.1, 0.0], alpha: 1.0 } }");
  EXPECT_EQ(to_string(all[7]),
            "PatternOverlay { common: FxCommon { enabled: true, blend: Multiply, opacity: 0.75 }, "
            "name: \"Dots\", id: \"pat-1\", scale: 0.5, angle: 30.0, link: false, "
            "phase: (1.0, 2.0) }");
  EXPECT_EQ(to_string(all[6]).rfind("GradientOverlay { common: ", 0), 0u);
}

// ---- Colour-mode conversion -----------------------------------------------------------------

// The grey of an RGB colour, by the luma weights.
float luma(const Color& c) {
  // The weights add up to 1, so white gives 1 and black gives 0. For example (0.2, 0.4, 0.6) gives
  // 0.0598 + 0.2348 + 0.0684 = 0.363.
  return 0.299f * c.c[0] + 0.587f * c.c[1] + 0.114f * c.c[2];
}

// `from` has to be an RGB colour, because luma() reads its first three channels as red, green and
// blue. The grey is compared with a small tolerance since the conversion may round differently,
// while alpha must come through exactly.
void expect_grey_of(const Color& got, const Color& from) {
  EXPECT_EQ(got.mode, ColorMode::Grayscale);
  EXPECT_NEAR(got.c[0], luma(from), 1e-6f);
  EXPECT_EQ(got.c[1], 0.0f);
  EXPECT_EQ(got.c[2], 0.0f);
  EXPECT_EQ(got.alpha, from.alpha);
}

TEST(EffectInMode, ConvertsEveryColourOfEveryKindAndNothingElse) {
  const auto all = rich_effects();
  for (const Effect& e : all) {
    const Effect grey = e.in_mode(ColorMode::Grayscale);
    // Has to stop the test on failure: the visitor below fetches the same alternative from the
    // source effect, and std::get would throw if the kinds differed.
    ASSERT_EQ(grey.value.index(), e.value.index());
    // Putting the original colours back gives the original effect: nothing else changed.
    Effect restored = grey;
    std::visit(
        [&](auto& out) {
          using T = std::remove_cvref_t<decltype(out)>;
          // The type comes from the alternative held by the converted effect, which gives the
          // visitor the matching settings of the source to compare with.
          const T& in = std::get<T>(e.value);
          // The base-class test takes in both shadow kinds at once. The branches are chosen at
          // compile time, so each one may use members that the other kinds lack.
          if constexpr (std::is_base_of_v<Shadow, T> || std::is_same_v<T, Satin> ||
                        std::is_same_v<T, ColorOverlay>) {
            expect_grey_of(out.color, in.color);
            out.color = in.color;
          } else if constexpr (std::is_base_of_v<Glow, T> || std::is_base_of_v<StrokeFx, T>) {
            // A pattern paint matches neither of the two checks here and is simply copied back.
            // LeavesPatternsAndSameModeColoursAlone is where patterns are compared directly.
            if (const Color* c = std::get_if<Color>(&in.paint.value)) {
              expect_grey_of(std::get<Color>(out.paint.value), *c);
            } else if (const Gradient* g = std::get_if<Gradient>(&in.paint.value)) {
              const Gradient& og = std::get<Gradient>(out.paint.value);
              // A failing ASSERT returns from this lambda only, not from the test, and it needs
              // the lambda to return void.
              ASSERT_EQ(og.stops.size(), g->stops.size());
              for (std::size_t i = 0; i < g->stops.size(); ++i)
                expect_grey_of(og.stops[i].second, g->stops[i].second);
            }
            out.paint = in.paint;
          } else if constexpr (std::is_same_v<T, GradientOverlay>) {
            ASSERT_EQ(out.gradient.stops.size(), in.gradient.stops.size());
            for (std::size_t i = 0; i < in.gradient.stops.size(); ++i) {
              // Positions are checked here because the whole stop list is overwritten afterwards,
              // which would hide a position that had moved.
              EXPECT_EQ(out.gradient.stops[i].first, in.gradient.stops[i].first);
              expect_grey_of(out.gradient.stops[i].second, in.gradient.stops[i].second);
            }
            out.gradient.stops = in.gradient.stops;
          } else if constexpr (std::is_base_of_v<Bevel, T>) {
            // A bevel carries two colours, and converting just one of them would fail here.
            expect_grey_of(out.highlight_color, in.highlight_color);
            expect_grey_of(out.shadow_color, in.shadow_color);
            out.highlight_color = in.highlight_color;
            out.shadow_color = in.shadow_color;
          }
        },
        restored.value);
    // A pattern overlay enters no branch above, so for it this compares the converted effect as it
    // came out of in_mode.
    EXPECT_EQ(restored, e) << e.name();
  }
}

TEST(EffectInMode, LeavesPatternsAndSameModeColoursAlone) {
  const Effect pattern = sample_pattern_overlay();
  const Effect glow = OuterGlow(sample_glow(FxPaint(FxPaint::Pattern{"Dots", "x", 1.0f})));
  const Effect stroke = Stroke(sample_stroke(FxPaint(FxPaint::Pattern{"", "", 0.0f})));
  GradientOverlay empty{common(), two_stop_gradient(), false};
  // A gradient without stops has no colour to convert, and it has to stay empty instead of gaining
  // stops.
  empty.gradient.stops.clear();
  // Runs through the mode values 0 to 7 by cast, so it relies on ColorMode keeping its values in
  // that range.
  for (std::size_t m = 0; m < 8; ++m) {
    const auto mode = static_cast<ColorMode>(m);
    EXPECT_EQ(pattern.in_mode(mode), pattern);
    EXPECT_EQ(glow.in_mode(mode), glow);
    EXPECT_EQ(stroke.in_mode(mode), stroke);
    EXPECT_EQ(Effect(empty).in_mode(mode), Effect(empty));
  }
  // Already in the target mode, and RGB for an Indexed or Multichannel document.
  for (const Effect& e : rich_effects()) {
    // Exact equality holds because rich_effects() builds its colours with rgb() alone. A sample
    // colour in another mode would be converted and break these three checks.
    EXPECT_EQ(e.in_mode(ColorMode::Rgb), e) << e.name();
    EXPECT_EQ(e.in_mode(ColorMode::Indexed), e) << e.name();
    EXPECT_EQ(e.in_mode(ColorMode::Multichannel), e) << e.name();
  }
}

TEST(EffectInMode, ADisabledEffectIsConvertedAndTheSourceIsUntouched) {
  Shadow s = sample_shadow();
  s.common.enabled = false;
  // Alpha is 0.5 and not the default 1, so the check below can tell a kept alpha from one that was
  // reset.
  s.color = rgb(0.2f, 0.4f, 0.6f, 0.5f);
  const Effect e = DropShadow(s);
  const Effect lab = e.in_mode(ColorMode::Lab);
  const Color& c = std::get<DropShadow>(lab.value).color;
  EXPECT_EQ(c.mode, ColorMode::Lab);
  // The effect has to give the same result as converting the colour by itself, so the expected
  // value comes from Color::in_mode and no Lab numbers are needed here.
  EXPECT_EQ(c, s.color.in_mode(ColorMode::Lab));
  EXPECT_EQ(c.alpha, 0.5f);
  EXPECT_EQ(std::get<DropShadow>(e.value).color, s.color);
  // The converted effect is a temporary, but it lives until the end of this statement, so the
  // colour reference passed on stays valid. The expected grey is about 0.363.
  expect_grey_of(std::get<DropShadow>(e.in_mode(ColorMode::Grayscale).value).color, s.color);
}

}  // namespace
}  // namespace brevanto::effects
