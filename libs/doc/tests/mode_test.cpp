/*
 * Pins down how colour tables, duotones and stack modes are read from and written to JSON, and
 * which preview colour a duotone gives for a grey value. Reading goes through record::read_text
 * for raw text or record::read_value for a parsed value, and writing through record::to_text or
 * record::to_value, so the round trips check both directions together. The refusal tests run
 * tables of bad inputs through error_of and compare exact messages, so rewording a reader error
 * breaks them. The render tests feed in grey values and compare channels with hand-worked results.
 * The tests share only constants and a sample builder that returns a fresh object, so they can run
 * in any order.
 */
#include "doc/model/mode.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include "base/tests/record_test_util.hpp"

namespace brevanto::mode {
namespace mode_test {
using adjust::CurvePoint;

using test::error_of;

using test::ErrorCase;

// ---- Colour table ----------------------------------------------------------------------

TEST(ColorTable, ReadsWithoutTransparentIndexAndWritesItAsNull) {
  const auto t = record::read_text<ColorTable>(R"({"colors": [[0, 0, 0], [255, 255, 255]]})");
  ASSERT_TRUE(t.has_value()) << t.error().message();
  // The extra parentheses keep the commas of the template arguments and braces from splitting the
  // macro's arguments.
  EXPECT_EQ(t->colors, (std::vector<std::array<std::uint8_t, 3>>{{0, 0, 0}, {255, 255, 255}}));
  EXPECT_FALSE(t->transparent.has_value());
  // An absent index is written as an explicit null, so the output has both keys even though the
  // input had one.
  EXPECT_EQ(record::to_text(*t), R"({"colors":[[0,0,0],[255,255,255]],"transparent":null})");
}

TEST(ColorTable, ObjectAndArrayFormsReadAlike) {
  const ColorTable expected{{{10, 20, 30}, {40, 50, 60}}, 1};
  // Object members may come in any order and an unknown key is skipped, while the array form is
  // purely positional: colours first, then the transparent index.
  for (std::string_view text : {
           R"({"colors": [[10, 20, 30], [40, 50, 60]], "transparent": 1})",
           R"({"transparent": 1, "extra": "skipped", "colors": [[10, 20, 30], [40, 50, 60]]})",
           R"([[[10, 20, 30], [40, 50, 60]], 1])",
       })
    EXPECT_EQ(record::read_text<ColorTable>(text), expected) << text;
  // The index may be null or left out in either form, but the colours have to be present, even if
  // empty.
  for (std::string_view text : {R"({"colors": [], "transparent": null})", "[[]]", "[[], null]"})
    EXPECT_EQ(record::read_text<ColorTable>(text), ColorTable{}) << text;

  EXPECT_EQ(record::to_text(expected), R"({"colors":[[10,20,30],[40,50,60]],"transparent":1})");
  // Text and value forms are separate paths, so each gets its own round trip.
  EXPECT_EQ(record::read_text<ColorTable>(record::to_text(expected)), expected);
  EXPECT_EQ(record::read_value<ColorTable>(record::to_value(expected)), expected);
}

TEST(ColorTable, Refusals) {
  // The cases separate three kinds of failure. A whole number outside 0 to 255 is an invalid
  // value, a fraction or boolean is an invalid type, and a wrong element count is an invalid
  // length. The count message differs by direction: two components report the length that was
  // expected, four report that fewer elements were expected.
  const ErrorCase cases[] = {
      {"{}", "missing field `colors`"},
      {R"({"transparent": 0})", "missing field `colors`"},
      {"[]", "invalid length 0, expected struct ColorTable with 2 elements"},
      {"[[], null, 3]", "invalid length 3, expected fewer elements in array"},
      {R"("colors")", "invalid type: string \"colors\", expected struct ColorTable"},
      {R"({"colors": {}})", "invalid type: map, expected a sequence"},
      {R"({"colors": [[0, 0]]})", "invalid length 2, expected an array of length 3"},
      {R"({"colors": [[0, 0, 0, 0]]})", "invalid length 4, expected fewer elements in array"},
      {R"({"colors": [7]})", "invalid type: integer `7`, expected an array of length 3"},
      {R"({"colors": [[0, 256, 0]]})", "invalid value: integer `256`, expected u8"},
      {R"({"colors": [[0, -1, 0]]})", "invalid value: integer `-1`, expected u8"},
      {R"({"colors": [[0, 0.5, 0]]})", "invalid type: floating point `0.5`, expected u8"},
      {R"({"colors": [], "transparent": 256})", "invalid value: integer `256`, expected u8"},
      {R"({"colors": [], "transparent": true})", "invalid type: boolean `true`, expected u8"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<ColorTable>(c.text), c.error) << c.text;
}

TEST(ColorTable, RepeatedKeyIsRefusedFromTextAndLastWinsInAParsedValue) {
  constexpr std::string_view text = R"({"colors": [[1, 1, 1]], "colors": [[2, 2, 2]]})";
  // The text reader sees both members as they go by and can refuse the second one; once parsed,
  // only one is left to find.
  EXPECT_EQ(record::read_text<ColorTable>(text).error().msg, "duplicate field `colors`");
  // A manifest parsed into a value keeps the later member.
  const auto parsed = json::parse(text);
  ASSERT_TRUE(parsed.has_value());
  const auto t = record::read_value<ColorTable>(*parsed);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->colors, (std::vector<std::array<std::uint8_t, 3>>{{2, 2, 2}}));
}

// ---- Duotone stored forms -----------------------------------------------------------------

Duotone sample_duotone() {
  // The first ink has a two-point curve and the second an empty one, so both shapes pass through
  // every test that uses the sample. The raw bytes include 0 and 255, the ends of the u8 range.
  return Duotone{{DuotoneInk{"Black", {0.0f, 0.0f, 0.0f}, {{0.0f, 0.0f}, {1.0f, 1.0f}}},
                  DuotoneInk{"Pantone 186", {0.8f, 0.1f, 0.2f}, {}}},
                 std::vector<std::uint8_t>{0, 1, 255}};
}

TEST(Duotone, WritesEveryKeyInOrder) {
  // Key order is part of the expected text. Floats keep a decimal point, as in 0.0, and 0.8f must
  // come out as 0.8, not as the longer digits it would show when widened to double. Raw bytes are
  // written as a plain number array.
  EXPECT_EQ(record::to_text(sample_duotone()),
            R"({"inks":[{"name":"Black","color":[0.0,0.0,0.0],"curve":[)"
            R"({"input":0.0,"output":0.0},{"input":1.0,"output":1.0}]},)"
            R"({"name":"Pantone 186","color":[0.8,0.1,0.2],"curve":[]}],"psd_raw":[0,1,255]})");
  EXPECT_EQ(record::to_text(Duotone{}), R"({"inks":[],"psd_raw":null})");
}

TEST(Duotone, RoundTripsInTextAndValueForm) {
  const Duotone d = sample_duotone();
  EXPECT_EQ(record::read_text<Duotone>(record::to_text(d)), d);
  // The layout chosen by the extra flag must not affect what is read back.
  EXPECT_EQ(record::read_text<Duotone>(record::to_text(d, true)), d);
  EXPECT_EQ(record::read_value<Duotone>(record::to_value(d)), d);
}

TEST(Duotone, ReadsDefaultsAndArrayForms) {
  EXPECT_EQ(record::read_text<Duotone>(R"({"inks": []})"), Duotone{});
  EXPECT_EQ(record::read_text<Duotone>(R"({"inks": [], "psd_raw": null, "other": 1})"),
            Duotone{});
  const Duotone expected{{DuotoneInk{"Cyan", {0.0f, 1.0f, 1.0f}, {{0.5f, 0.25f}}}},
                         std::vector<std::uint8_t>{9}};
  // The second text uses the positional form at each level: duotone, ink and curve point. Whole
  // numbers are accepted for the float colour channels, and 0.5 and 0.25 are exact in binary, so
  // plain equality is enough.
  for (std::string_view text : {
           R"({"psd_raw": [9], "inks": [{"curve": [{"input": 0.5, "output": 0.25}],)"
           R"( "color": [0, 1, 1], "name": "Cyan"}]})",
           R"([[["Cyan", [0, 1, 1], [[0.5, 0.25]]]], [9]])",
       })
    EXPECT_EQ(record::read_text<Duotone>(text), expected) << text;
  EXPECT_EQ(record::read_text<Duotone>("[[]]"), Duotone{});
}

TEST(Duotone, Refusals) {
  // Unlike psd_raw, none of an ink's fields has a default: an ink without a curve must still say
  // so with an empty list. Errors from nested inks and points surface with the inner message
  // alone, with no path to the failing element.
  const ErrorCase cases[] = {
      {"{}", "missing field `inks`"},
      {"[]", "invalid length 0, expected struct Duotone with 2 elements"},
      {"[[], null, null]", "invalid length 3, expected fewer elements in array"},
      {"false", "invalid type: boolean `false`, expected struct Duotone"},
      {R"({"inks": {}})", "invalid type: map, expected a sequence"},
      {R"({"inks": [], "psd_raw": [256]})", "invalid value: integer `256`, expected u8"},
      {R"({"inks": [], "psd_raw": "AAEC"})", "invalid type: string \"AAEC\", expected a sequence"},
      // Inks.
      {R"({"inks": [{"color": [0, 0, 0], "curve": []}]})", "missing field `name`"},
      {R"({"inks": [{"name": "K", "curve": []}]})", "missing field `color`"},
      {R"({"inks": [{"name": "K", "color": [0, 0, 0]}]})", "missing field `curve`"},
      {R"({"inks": [{"name": 1, "color": [0, 0, 0], "curve": []}]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"inks": [{"name": "K", "color": [0, 0], "curve": []}]})",
       "invalid length 2, expected an array of length 3"},
      {R"({"inks": [{"name": "K", "color": [0, 0, 0, 0], "curve": []}]})",
       "invalid length 4, expected fewer elements in array"},
      {R"({"inks": [{"name": "K", "color": [0, true, 0], "curve": []}]})",
       "invalid type: boolean `true`, expected f32"},
      {R"({"inks": [{"name": "K", "color": [0, 0, 0], "curve": [{"input": 0}]}]})",
       "missing field `output`"},
      {R"({"inks": [["K", [0, 0, 0]]]})",
       "invalid length 2, expected struct DuotoneInk with 3 elements"},
      {R"({"inks": [7]})", "invalid type: integer `7`, expected struct DuotoneInk"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<Duotone>(c.text), c.error) << c.text;
}

TEST(Duotone, EqualityComparesFloatsByIeeeAndRawBytesByPresence) {
  const Duotone d = sample_duotone();
  Duotone copy = d;
  EXPECT_EQ(copy, d);
  // The copy owns its raw bytes.
  ASSERT_TRUE(copy.psd_raw.has_value());
  // Different data pointers show that the bytes were duplicated, which equality alone could not
  // tell.
  EXPECT_NE(copy.psd_raw->data(), d.psd_raw->data());

  Duotone signed_zero = d;
  // The sample holds 0.0 here. The two zeros compare equal but differ in their bits, so a bytewise
  // comparison would fail this check.
  signed_zero.inks[0].color[0] = -0.0f;
  EXPECT_EQ(signed_zero, d);

  Duotone nan = d;
  // NaN is unequal to itself, so the whole duotone is too. An equality operator that returned
  // early for the same address would break this.
  nan.inks[1].color[2] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_NE(nan, nan);

  Duotone empty_raw = d;
  // An empty byte list and no byte list are different states, and the stored form keeps them apart
  // as [] and null.
  empty_raw.psd_raw = std::vector<std::uint8_t>{};
  Duotone no_raw = d;
  no_raw.psd_raw.reset();
  EXPECT_NE(empty_raw, no_raw);

  Duotone renamed = d;
  renamed.inks[1].name = "Pantone 187";
  EXPECT_NE(renamed, d);

  Duotone shorter_curve = d;
  // Drops the end point (1, 1), leaving one point, so curves of different length must compare
  // unequal.
  shorter_curve.inks[0].curve.pop_back();
  EXPECT_NE(shorter_curve, d);
}

// ---- Duotone preview colours -----------------------------------------------------------

constexpr std::array<float, 3> kBlack{0.0f, 0.0f, 0.0f};
constexpr std::array<float, 3> kRed{1.0f, 0.0f, 0.0f};

// One row of the render table: the ink set, the grey passed to render, and the expected channels
// in red, green, blue order. The text only labels a failure.
struct RenderCase {
  const char* what;
  Duotone duotone;
  float grey;
  std::array<float, 3> rgb;
};

TEST(DuotoneRender, MatchesTheWorkedExamples) {
  // With no inks there is nothing to multiply by, so each channel stays at 1 and the result is
  // white for any grey.
  const Duotone none{};
  const Duotone black{{DuotoneInk{"K", kBlack, {}}}, std::nullopt};
  // A single point makes the amount constant: 0.5 at any coverage, so black ink gives 1 - (1 - 0)
  // x 0.5 = 0.5 whatever the grey.
  const Duotone black_one_point{{DuotoneInk{"K", kBlack, {{0.3f, 0.5f}}}}, std::nullopt};
  const Duotone black_and_red{{DuotoneInk{"K", kBlack, {}}, DuotoneInk{"R", kRed, {}}},
                              std::nullopt};
  // An ink channel of 1 gives the factor 1 - (1 - 1) x amount = 1, so white ink has no effect at
  // any amount.
  const Duotone white_ink{{DuotoneInk{"W", {1.0f, 1.0f, 1.0f}, {}}}, std::nullopt};
  // Expected colours follow from the ink model by hand: each channel is multiplied by
  // 1 - (1 - ink) x amount, with the amount equal to the coverage 1 - grey here.
  const RenderCase cases[] = {
      {"no inks, black", none, 0.0f, {1.0f, 1.0f, 1.0f}},
      {"no inks, mid grey", none, 0.5f, {1.0f, 1.0f, 1.0f}},
      {"black ink, grey 0", black, 0.0f, {0.0f, 0.0f, 0.0f}},
      {"black ink, grey 0.25", black, 0.25f, {0.25f, 0.25f, 0.25f}},
      {"black ink, grey 0.5", black, 0.5f, {0.5f, 0.5f, 0.5f}},
      {"black ink, grey 1", black, 1.0f, {1.0f, 1.0f, 1.0f}},
      {"black ink, grey -0.2 clamps to 0", black, -0.2f, {0.0f, 0.0f, 0.0f}},
      {"black ink, grey 1.5 clamps to 1", black, 1.5f, {1.0f, 1.0f, 1.0f}},
      {"one-point curve, grey 0", black_one_point, 0.0f, {0.5f, 0.5f, 0.5f}},
      {"one-point curve, grey 0.9", black_one_point, 0.9f, {0.5f, 0.5f, 0.5f}},
      {"one-point curve, grey 1", black_one_point, 1.0f, {0.5f, 0.5f, 0.5f}},
      {"black and red, grey 0", black_and_red, 0.0f, {0.0f, 0.0f, 0.0f}},
      {"black and red, grey 0.5", black_and_red, 0.5f, {0.5f, 0.25f, 0.25f}},
      {"white ink changes nothing", white_ink, 0.3f, {1.0f, 1.0f, 1.0f}},
  };
  for (const auto& c : cases) {
    // For black and red at grey 0.5, both amounts are 0.5. Black scales each channel to 0.5; red
    // then leaves the red channel alone and halves green and blue, giving 0.5, 0.25, 0.25. Grey
    // -0.2 is clamped to 0, which means full coverage and solid black.
    const auto rgb = c.duotone.render(c.grey);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(rgb[i], c.rgb[i]) << c.what << " [" << i << "]";
  }
}

TEST(DuotoneRender, InterpolatesTheTransferCurve) {
  // A black ink prints 1 - amount; coverage t is 1 - grey.
  const std::vector<CurvePoint> three{{0.0f, 0.0f}, {0.5f, 0.8f}, {1.0f, 1.0f}};
  // This curve starts after 0 and ends before 1, so coverages outside 0.2 to 0.6 test that the end
  // outputs are held, not extrapolated.
  const std::vector<CurvePoint> inner{{0.2f, 0.1f}, {0.6f, 0.7f}};
  // Rows point at the curves above instead of copying them. The amount is the curve's expected
  // output: for the three-point curve, coverage 0.75 lies halfway between 0.5 and 1, giving 0.8 +
  // 0.5 x 0.2 = 0.9.
  struct Case {
    const std::vector<CurvePoint>* curve;
    float coverage;
    double amount;
  } cases[] = {
      {&three, 0.25f, 0.4},
      {&three, 0.75f, 0.9},
      {&three, 0.5f, 0.8},
      {&three, 0.0f, 0.0},
      {&three, 1.0f, 1.0},
      {&inner, 0.1f, 0.1},   // before the first point: its output
      {&inner, 0.2f, 0.1},   // at the first point
      {&inner, 0.4f, 0.4},   // halfway: 0.1 + 0.5 x 0.6
      {&inner, 0.9f, 0.7},   // beyond the last point: its output
  };
  for (const auto& c : cases) {
    const Duotone d{{DuotoneInk{"K", kBlack, *c.curve}}, std::nullopt};
    // render takes grey, so coverage is turned round first: 0.25 is passed as grey 0.75.
    const auto rgb = d.render(1.0f - c.coverage);
    // Black ink makes all three channels equal to 1 - amount. The tolerance absorbs float rounding
    // in the subtraction and the interpolation.
    for (float v : rgb) EXPECT_NEAR(v, 1.0 - c.amount, 1e-6) << "coverage " << c.coverage;
  }
}

// ---- Stack modes ------------------------------------------------------------------------------

TEST(StackMode, NamesReadAndWriteExactly) {
  const std::pair<StackMode, std::string_view> names[] = {
      {StackMode::Entropy, "Entropy"},     {StackMode::Kurtosis, "Kurtosis"},
      {StackMode::Maximum, "Maximum"},     {StackMode::Mean, "Mean"},
      {StackMode::Median, "Median"},       {StackMode::Minimum, "Minimum"},
      {StackMode::Range, "Range"},         {StackMode::Skewness, "Skewness"},
      {StackMode::StandardDeviation, "StandardDeviation"},
      {StackMode::Summation, "Summation"}, {StackMode::Variance, "Variance"},
  };
  for (const auto& [mode, name] : names) {
    // The quotes make the bare name a JSON string, which is the form written out.
    const std::string quoted = "\"" + std::string(name) + "\"";
    EXPECT_EQ(record::to_text(mode), quoted);
    EXPECT_EQ(record::read_text<StackMode>(quoted), mode) << name;
    // A map with the name as its single key and null as its value is accepted too, though it is
    // never the form written here.
    EXPECT_EQ(record::read_text<StackMode>("{" + quoted + ": null}"), mode) << name;
  }
}

TEST(StackMode, OptionalSlotReadsNullAsNone) {
  // value() unwraps the read result, leaving the optional itself, so null counts as a successful
  // read of an empty slot, not as an error.
  EXPECT_EQ(record::read_text<std::optional<StackMode>>("null").value(), std::nullopt);
  EXPECT_EQ(record::read_text<std::optional<StackMode>>(R"("Median")").value(),
            StackMode::Median);
  EXPECT_EQ(record::to_text(std::optional<StackMode>{}), "null");
}

TEST(StackMode, Refusals) {
  constexpr std::string_view all =
      "expected one of `Entropy`, `Kurtosis`, `Maximum`, `Mean`, `Median`, `Minimum`, "
      "`Range`, `Skewness`, `StandardDeviation`, `Summation`, `Variance`";
  // Names are case-sensitive: only the first letter differs from a valid one, and the error lists
  // the accepted names in alphabetical order.
  const std::string unknown_sd = "unknown variant `standardDeviation`, " + std::string(all);
  const std::string unknown_mean = "unknown variant `mean`, " + std::string(all);
  // The map form needs exactly one key, so an empty map and a two-key map get the same error. With
  // one valid key, the value must still be null.
  const ErrorCase cases[] = {
      {R"("standardDeviation")", unknown_sd},
      {R"("mean")", unknown_mean},
      {"3", "invalid type: integer `3`, expected string or map"},
      {"[]", "invalid type: sequence, expected string or map"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"Mean": null, "Median": null})", "invalid value: map, expected map with a single key"},
      {R"({"Mean": 1})", "invalid type: integer `1`, expected unit"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<StackMode>(c.text), c.error) << c.text;
  // The same reader serves the optional slot.
  EXPECT_EQ(error_of<std::optional<StackMode>>("3"),
            "invalid type: integer `3`, expected string or map");
}

TEST(DuotoneInk, CreateGivesTheIdentityCurve) {
  const DuotoneInk ink = DuotoneInk::create("PANTONE 7621 C", {0.7f, 0.1f, 0.2f});
  EXPECT_EQ(ink.name, "PANTONE 7621 C");
  EXPECT_EQ(ink.color, (std::array<float, 3>{0.7f, 0.1f, 0.2f}));
  // Stops the test here on a wrong size, since the checks below index both points.
  ASSERT_EQ(ink.curve.size(), 2u);
  // The points (0, 0) and (1, 1) make the amount equal the coverage, which is also how an empty
  // curve renders.
  EXPECT_EQ(ink.curve[0].input, 0.0f);
  EXPECT_EQ(ink.curve[0].output, 0.0f);
  EXPECT_EQ(ink.curve[1].input, 1.0f);
  EXPECT_EQ(ink.curve[1].output, 1.0f);
}

}  // namespace
}  // namespace brevanto::mode
