// Command parameter readers: every reader's lenient rules, refusals and exact texts in one
// table per reader, with the numeric edges (2^63, huge floats, NaN-free halves, -0.0).
#include "engine/model/adjustment_table.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/registry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "doc/adjust/adjustment.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"

namespace brevanto {
namespace params_test {

using commands::Rgba;

// EXPECT rather than ASSERT, because a fatal assertion can only stand in a function returning
// void. Text that doesn't parse is recorded as a failure, and the caller goes on with a default
// value instead of dereferencing an empty result.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3, and a number beyond the 64-bit
// range is clamped to the nearer bound. A member of another type reads the same as a missing one,
// as do parameters that aren't an object; the caller can't tell these apart from the result.
TEST(ParamsTest, IntReadsEveryNumberFormAndTreatsOtherTypesAsAbsent) {
  struct Case {
    const char* params;
    std::optional<std::int64_t> want;
  };
  const Case cases[] = {
      {R"({"v": 12})", 12},
      {R"({"v": -12})", -12},
      {R"({"v": 9223372036854775807})", kMax},
      {R"({"v": 9223372036854775808})", kMax},   // 2^63 as an integer literal
      {R"({"v": 18446744073709551615})", kMax},  // 2^64 - 1
      {R"({"v": -9223372036854775808})", kMin},
      {R"({"v": 2.5})", 3},
      {R"({"v": -2.5})", -3},
      {R"({"v": -7.5})", -8},
      {R"({"v": 2.4999})", 2},
      {R"({"v": -0.0})", 0},
      {R"({"v": 9.223372036854775808e18})", kMax},  // 2^63 as a float
      {R"({"v": 1e300})", kMax},
      {R"({"v": -1e300})", kMin},
      {R"({"v": 99999999999999999999})", kMax},  // too big for u64: parsed as a float
      {R"({"v": "12"})", std::nullopt},
      {R"({"v": null})", std::nullopt},
      {R"({"v": true})", std::nullopt},
      {R"({"v": [1]})", std::nullopt},
      {R"({"w": 1})", std::nullopt},
      {R"(5)", std::nullopt},
      {R"([5])", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(commands::int_(parse(c.params), "v"), c.want) << c.params;
}

// Three outcomes are possible: a value, an accepted but empty optional when the number is absent
// or of another type, and an error. The range check comes after rounding: 2147483646.5 becomes
// 2147483647 and passes, 2147483647.5 becomes 2147483648 and is refused, and -2147483648.4 rounds
// back to the lower bound and passes.
TEST(ParamsTest, IntI32RefusesOutsideTheCoordinateRangeWithTheRoundedValue) {
  struct Case {
    const char* params;
    std::optional<std::int32_t> want;
    const char* error;  // the whole display text, or null when accepted
  };
  // The lowest int is written as -2147483647 - 1, because 2147483648 itself doesn't fit in a
  // 32-bit int and the minus sign would be applied only afterwards.
  const Case cases[] = {
      {R"({"x": 2147483647})", 2147483647, nullptr},
      {R"({"x": -2147483648})", -2147483647 - 1, nullptr},
      {R"({"x": -2147483648.4})", -2147483647 - 1, nullptr},
      {R"({"x": 2147483646.5})", 2147483647, nullptr},
      {R"({"x": "5"})", std::nullopt, nullptr},
      {R"({"x": null})", std::nullopt, nullptr},
      {R"({})", std::nullopt, nullptr},
      {R"({"x": 2147483648})", std::nullopt,
       "invalid parameters for `select.rect`: `x` = 2147483648 is outside the 32-bit "
       "coordinate range"},
      {R"({"x": 2147483647.5})", std::nullopt,
       "invalid parameters for `select.rect`: `x` = 2147483648 is outside the 32-bit "
       "coordinate range"},
      {R"({"x": -2147483649})", std::nullopt,
       "invalid parameters for `select.rect`: `x` = -2147483649 is outside the 32-bit "
       "coordinate range"},
      // Beyond the 64-bit range the message shows the number given, not the clamped bound.
      {R"({"x": 18446744073709551615})", std::nullopt,
       "invalid parameters for `select.rect`: `x` = 18446744073709551615 is outside the "
       "32-bit coordinate range"},
      {R"({"x": -1e30})", std::nullopt,
       "invalid parameters for `select.rect`: `x` = -1e30 is outside the "
       "32-bit coordinate range"},
      {R"({"x": 1e39})", std::nullopt,
       "invalid parameters for `select.rect`: `x` = 1e39 is outside the 32-bit coordinate "
       "range"},
      {R"({"x": 9223372036854775807})", std::nullopt,
       "invalid parameters for `select.rect`: `x` = 9223372036854775807 is outside the "
       "32-bit coordinate range"},
      {R"({"x": -9223372036854775808})", std::nullopt,
       "invalid parameters for `select.rect`: `x` = -9223372036854775808 is outside the "
       "32-bit coordinate range"},
  };
  for (const Case& c : cases) {
    const auto r = commands::int_i32("select.rect", parse(c.params), "x");
    if (c.error) {
      ASSERT_FALSE(r.has_value()) << c.params;
      EXPECT_EQ(r.error().kind, EngineError::Kind::InvalidParams);
      EXPECT_EQ(r.error().message(), c.error);
    } else {
      // The streamed text is evaluated only when the assertion fails, so error() isn't called on a
      // result that holds a value.
      ASSERT_TRUE(r.has_value()) << c.params << ": " << r.error().message();
      EXPECT_EQ(*r, c.want) << c.params;
    }
  }
}

// Stricter than int_: 2.0 and -0.0 are refused although they are whole numbers, because the JSON
// value must be an unsigned integer and no rounding takes place. 4294967295 is the last id
// accepted and 4294967296 the first refused.
TEST(ParamsTest, U32IdAcceptsOnlyUnsignedIntegersAndShowsTheValueAsJson) {
  struct Case {
    const char* value;
    std::optional<std::uint32_t> want;
    const char* shown;  // the value as the message shows it
  };
  const Case cases[] = {
      {"0", 0u, nullptr},
      {"4294967295", 4294967295u, nullptr},
      {"4294967296", std::nullopt, "4294967296"},
      {"-1", std::nullopt, "-1"},
      {"2.0", std::nullopt, "2.0"},
      {"3.5", std::nullopt, "3.5"},
      {"-0.0", std::nullopt, "-0.0"},
      {R"("2")", std::nullopt, R"("2")"},
      {"null", std::nullopt, "null"},
      {"true", std::nullopt, "true"},
      {"[1]", std::nullopt, "[1]"},
      {R"({"a":1})", std::nullopt, R"({"a":1})"},
  };
  for (const Case& c : cases) {
    const auto r = commands::u32_id("comps.apply", "comp", parse(c.value));
    if (c.want) {
      ASSERT_TRUE(r.has_value()) << c.value;
      EXPECT_EQ(*r, *c.want);
    } else {
      ASSERT_FALSE(r.has_value()) << c.value;
      EXPECT_EQ(r.error().kind, EngineError::Kind::InvalidParams);
      EXPECT_EQ(r.error().message(), std::string("invalid parameters for `comps.apply`: `comp` = ") +
                                         c.shown + " is not a valid id (0..=4294967295)");
    }
  }
}

TEST(ParamsTest, LayerParamTakesAnUnsignedLayerElseTheActiveLayer) {
  Session empty;
  // No member, a negative id and parameters that aren't an object all fall through to the active
  // layer, and an empty session has none.
  for (const char* p : {R"({})", R"({"layer": -1})", R"(null)"}) {
    const auto r = commands::layer_param(empty, parse(p));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), EngineError::failed("no active layer"));
  }
  // An explicit id is taken as given, even without documents.
  EXPECT_EQ(commands::layer_param(empty, parse(R"({"layer": 42})")), LayerId{42});

  Session s;
  Document d = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("a", PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
  // The id has to be read before the document is moved into the session. Nothing here chooses an
  // active layer, so the cases also rely on the added document having this one active.
  const LayerId active = d.layers.back().id;
  s.add_document(std::move(d));
  struct Case {
    const char* params;
    LayerId want;
  };
  // Only an unsigned integer counts as an explicit layer. 42.0, "42", -1 and null are passed over
  // without an error and give the active layer, unlike u32_id, which refuses such values.
  const Case cases[] = {
      {R"({"layer": 42})", LayerId{42}},       {R"({"layer": 42.0})", active},
      {R"({"layer": "42"})", active},          {R"({"layer": -1})", active},
      {R"({"layer": null})", active},          {R"({})", active},
      {R"([42])", active},
  };
  for (const Case& c : cases) EXPECT_EQ(commands::layer_param(s, parse(c.params)), c.want) << c.params;

  s.docs[0].active_layer.reset();
  EXPECT_EQ(commands::layer_param(s, parse("{}")).error().message(), "no active layer");
}

// After the leading hashes exactly six or eight characters must remain, each pair a byte divided
// by 255: 80 is 128, so the alpha of #ff000080 is 128/255. With six digits alpha is 1. Spaces at
// either end aren't trimmed, and the three-digit short form is refused.
TEST(ParamsTest, ParseHexReadsSixOrEightDigitsAfterAnyHashes) {
  struct Case {
    const char* text;
    std::optional<Rgba> want;
  };
  const Case cases[] = {
      {"#ff000080", Rgba{1, 0, 0, 128.0f / 255.0f}},
      {"ff0000", Rgba{1, 0, 0, 1}},
      {"##ff0000", Rgba{1, 0, 0, 1}},
      {"#00FF7f", Rgba{0, 1, 127.0f / 255.0f, 1}},
      {"+f0000", Rgba{15.0f / 255.0f, 0, 0, 1}},  // a leading plus reads as the platform's parser does
      {"#f00", std::nullopt},
      {" #ff0000", std::nullopt},
      {"#ff0000 ", std::nullopt},
      {"#ff00zz", std::nullopt},
      {"#ff00-1", std::nullopt},
      {"#ff000", std::nullopt},
      {"", std::nullopt},
      {"#", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(commands::parse_hex(c.text), c.want) << c.text;
}

// An array needs at least three elements; a fourth is alpha, 1 when missing, and later ones are
// ignored. An element that isn't a number counts as 0, so a null alpha gives 0, not 1. Values
// outside 0..1 are kept, but one too large for a float, such as 1e300 or -1e39, sends the whole
// colour to the fallback.
TEST(ParamsTest, ColorParamReadsHexTextsAndArraysElseTheFallback) {
  // Differs from each colour the cases expect to be read, so a wrong fallback can't pass for a
  // parsed colour; its components are exact in binary.
  const Rgba fb{0.25f, 0.5f, 0.75f, 1.0f};
  struct Case {
    const char* params;
    Rgba want;
  };
  const Case cases[] = {
      {R"({"c": [1, 0.5, 0]})", Rgba{1, 0.5f, 0, 1}},
      {R"({"c": [1, "x", 0, 0.25]})", Rgba{1, 0, 0, 0.25f}},
      {R"({"c": [2, -1, 0]})", Rgba{2, -1, 0, 1}},
      {R"({"c": [0.1, 0.2, 0.3, 0.4, 9]})", Rgba{0.1f, 0.2f, 0.3f, 0.4f}},
      {R"({"c": [1, 1, 1, null]})", Rgba{1, 1, 1, 0}},
      {R"({"c": [1, 0]})", fb},
      {R"({"c": "#f00"})", fb},
      {R"({"c": "#00ff00"})", Rgba{0, 1, 0, 1}},
      {R"({"c": 1})", fb},
      {R"({"c": null})", fb},
      {R"({"c": {"r": 1}})", fb},
      {R"({})", fb},
      {R"([1, 0, 0])", fb},
      {R"({"c": [1e300, 0, 0]})", fb},
      {R"({"c": [0, 0, 0, -1e39]})", fb},
  };
  for (const Case& c : cases) EXPECT_EQ(commands::color_param(parse(c.params), "c", fb), c.want) << c.params;
}

// Case, spaces, hyphens, underscores and brackets don't count in the comparison, but a full stop
// does. A mode answers to its label or its variant name: LINEAR-DODGE finds the same mode as
// Linear Dodge (Add).
TEST(ParamsTest, BlendFromStrMatchesLabelsAndVariantNamesLoosely) {
  struct Case {
    const char* text;
    std::optional<int> want;
  };
  // The numbers are positions in BlendMode and are cast to it below, so inserting or reordering
  // modes means changing them here too.
  const Case cases[] = {
      {"Multiply", 4},
      {"multiply", 4},
      {"MULTIPLY", 4},
      {"XOR", 31},
      {"xor", 31},
      {"Linear Dodge (Add)", 11},
      {"linear dodge add", 11},
      {"LINEAR-DODGE", 11},
      {"pass_through", 0},
      {"Color Burn (Paint.NET)", 32},
      {"paint net color burn", 32},
      {"Color Burn (PaintNET)", std::nullopt},  // the full stop is kept
      {"color dodge (paint.net)", 33},
      {"", std::nullopt},
      {"plus", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto m = commands::blend_from_str(c.text);
    if (c.want)
      EXPECT_EQ(m, static_cast<BlendMode>(*c.want)) << c.text;
    else
      EXPECT_FALSE(m.has_value()) << c.text;
  }
  // Every mode is found by its own label.
  for (int i = 0; i < static_cast<int>(kBlendModeCount); ++i)
    EXPECT_EQ(commands::blend_from_str(label(static_cast<BlendMode>(i))), static_cast<BlendMode>(i));
}

// The adjustment kind travels on the row, not in the parameters: each entry of the two
// adjustment families carries the rest of its id as its kind, every other entry none.
TEST(ParamsTest, AdjustmentRowsCarryTheirKind) {
  // An id made of one of these prefixes and levels is expected to have the kind levels. A
  // remainder that isn't a known kind leaves the expectation empty, so other commands may share a
  // prefix.
  constexpr std::string_view kPrefixes[] = {"image.adjustments.", "layer.newAdjustmentLayer."};
  std::size_t with_kind = 0;
  for (const CommandSpec& spec : registry().specs) {
    std::string_view want;
    for (std::string_view p : kPrefixes)
      if (spec.id.starts_with(p) && commands::adjustment_kind_known(spec.id.substr(p.size())))
        want = spec.id.substr(p.size());
    if (spec.id == "image.adjustments.stepsKind") want = "stepsKind";  // a test row
    EXPECT_EQ(spec.adjustment_kind, want) << spec.id;
    if (!spec.adjustment_kind.empty()) ++with_kind;
  }
  // Each kind has one row per family, hence twice the table size, and the one more is the
  // stepsKind row. The count catches rows missing from the registry, which the loop above can't
  // see.
  EXPECT_EQ(with_kind, 2 * commands::kAdjustmentKinds.size() + 1);
}

TEST(ParamsTest, AdjustmentKindsRoundTripAndUnreadableParamsFallBack) {
  // Listed in the order of adjust::Kind, since the loop compares each position with the numeric
  // value of the kind; a new or moved kind has to keep both in step.
  const char* ids[] = {"brightnessContrast", "levels",       "curves",        "exposure",
                       "vibrance",           "hueSaturation", "colorBalance", "blackWhite",
                       "photoFilter",        "channelMixer",  "colorLookup",  "invert",
                       "posterize",          "threshold",     "gradientMap",  "selectiveColor"};
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    const adjust::Adjustment a = commands::adjustment_from_params(ids[i], parse("{}"));
    EXPECT_EQ(static_cast<std::size_t>(a.kind()), i) << ids[i];
    EXPECT_EQ(commands::adjustment_kind(a), ids[i]);
  }
  // Parameters that are not an object give the kind's defaults.
  EXPECT_EQ(commands::adjustment_from_params("levels", parse("5")),
            adjust::Adjustment(adjust::Levels{}));
  // An unknown kind gives Invert; the Unsupported kind reports the Invert id.
  EXPECT_EQ(commands::adjustment_from_params("sepia", parse("{}")).kind(), adjust::Kind::Invert);
  EXPECT_EQ(commands::adjustment_kind(adjust::Adjustment(adjust::Unsupported{})), "invert");
}

}  // namespace params_test
}  // namespace brevanto
