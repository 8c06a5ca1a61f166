/*
 * Tests adjustments from three sides: the values themselves with their defaults and equality, the
 * text form that serves as a stable identity, and the JSON form with its accepted spellings and
 * refusals. One sample per kind feeds the ordering, text and round-trip tests, and the same
 * samples are copied and spoiled with a NaN for the tests of unequal and unreadable values. The
 * spoiling code picks samples by number and writes into particular elements, so the samples' order
 * and list lengths are part of what the tests rely on. Two small readers turn a JSON text into
 * either an error string or a value.
 */
#include "doc/adjust/adjustment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "doc/adjust/adjustment_records.hpp"

namespace brevanto::adjust {
namespace adjustment_test {
// A NaN compares unequal even to itself, so tests that involve it look at inequality, text or a
// refused read rather than expecting two values to match.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Every call allocates a new table. Two calls with the same numbers therefore give different
// pointers with equal contents, which is what the test of comparison by value needs.
LutTable table(std::vector<float> v) {
  return std::make_shared<const std::vector<float>>(std::move(v));
}

// One adjustment of every kind, each field away from its default so a lost field shows.
std::vector<Adjustment> samples() {
  Levels lv;
  lv.master = {0.1f, 0.9f, 1.2f, 0.05f, 0.95f};
  // The middle channel stays at its defaults while its neighbours differ from it and from each
  // other, so channels read back in the wrong order would show.
  lv.per_channel = {LevelsChannel{0.2f, 1.0f, 0.8f, 0.0f, 1.0f}, LevelsChannel{},
                    LevelsChannel{0.0f, 0.5f, 2.0f, 0.25f, 0.75f}};
  lv.space = ToneSpace::Cmyk;
  lv.black = {0.01f, 0.99f, 1.5f, 0.02f, 0.98f};

  Curves cv;
  cv.master = {{0.0f, 0.1f}, {0.5f, 0.6f}, {1.0f, 0.9f}};
  // The three curves have zero, two and one points, which covers the empty list as well. The last
  // one must keep its point, because nan_cases writes to per_channel[2][0].
  cv.per_channel = {Curve{}, Curve{{0.0f, 0.0f}, {1.0f, 1.0f}}, Curve{CurvePoint{0.25f, 0.3f}}};
  cv.space = ToneSpace::Lab;
  cv.black = {{0.0f, 0.2f}, {1.0f, 1.0f}};

  HueSaturation hs{12.5f, -20.0f, 5.0f, true, kDefaultHueRanges};
  // Only the third range is changed; the other five keep their default values, so a range stored
  // at the wrong index makes the round trip fail.
  hs.ranges[2] = HueRange{-10.0f, 30.0f, 7.0f, {70.0f, 100.0f, 140.0f, 170.0f}};

  BlackWhite bw;
  bw.weights = {41.0f, 61.0f, -40.0f, 160.0f, 21.0f, 280.0f};
  // The tint has to be present here: nan_cases dereferences it without a check.
  bw.tint = std::array<float, 3>{0.9f, 0.8f, 0.6f};

  ChannelMixer cm;
  cm.matrix = {{{0.4f, 0.4f, 0.2f, 0.0f}, {0.1f, 0.8f, 0.1f, -0.05f}, {-0.5f, 0.5f, 1.5f, 0.1f}}};
  cm.monochrome = true;

  // The quotes in the name exercise escaping in both the JSON and the text form. The table has six
  // values although size is 2, and it still round-trips, so reading does not tie the table's
  // length to size. nan_cases overwrites index 5, the last one.
  ColorLookup cl{"Teal \"Orange\"", table({0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f}), 2, true, true};

  GradientMap gm{{{0.0f, {0.0f, 0.0f, 0.1f}}, {0.4f, {0.5f, 0.2f, 0.1f}}, {1.0f, {1.0f, 1.0f, 0.9f}}},
                 true, true};

  SelectiveColor sc;
  sc.relative = false;
  // Gives all 36 cells different values, so swapped rows or columns cannot go unnoticed: the first
  // row is -40 to -37, and the last cell, r = 8 and c = 3, is 80 + 3 - 40 = 43. Columns stay below
  // 10, so no two rows overlap.
  for (std::size_t r = 0; r < 9; ++r)
    for (std::size_t c = 0; c < 4; ++c) sc.adjustments[r][c] = static_cast<float>(r * 10 + c) - 40.0f;

  // The order must follow the Kind values. nan_cases picks its samples by position, and
  // SamplesCoverEveryKindInOrder checks the match, so a new kind needs its sample at the same
  // index as its enumerator.
  return {
      BrightnessContrast{-30.5f, 42.0f, true},
      lv,
      cv,
      Exposure{1.5f, -0.125f, 0.8f},
      Vibrance{35.0f, -12.0f},
      hs,
      ColorBalance{{-10.0f, 5.0f, 0.0f}, {20.0f, -30.0f, 40.0f}, {1.0f, 2.0f, 3.0f}, false},
      bw,
      PhotoFilter{{0.93f, 0.55f, 0.1f}, 0.6f, false},
      cm,
      cl,
      Invert{},
      Posterize{7},
      Threshold{0.3f},
      gm,
      sc,
      Unsupported{"blwh", {0, 1, 127, 255}},
  };
}

// Returns the msg member on failure and "(read)" on success. No expected error has that text, so
// input that is accepted by mistake fails its row and shows why.
std::string error_of(std::string_view text) {
  auto r = record::read_text<Adjustment>(text);
  return r ? "(read)" : r.error().msg;
}

// Reports a failed read but still has to return something, and the fatal ASSERT macros cannot be
// used in a function that returns a value. The fallback is a default Adjustment, which holds
// BrightnessContrast, so callers that expect another kind check the pointer from get_if before
// using it.
Adjustment read_ok(std::string_view text) {
  auto r = record::read_text<Adjustment>(text);
  EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error().message());
  return r ? *r : Adjustment{};
}

// ---- Model -----------------------------------------------------------------------------

TEST(Adjustment, SamplesCoverEveryKindInOrder) {
  const auto all = samples();
  // Fatal on purpose: with a wrong count the index comparisons in the loop would say little.
  ASSERT_EQ(all.size(), kKindCount);
  for (std::size_t i = 0; i < all.size(); ++i) {
    // kind() and the variant index are checked separately, because other code here converts
    // between the two by number.
    EXPECT_EQ(static_cast<std::size_t>(all[i].kind()), i);
    EXPECT_EQ(all[i].value.index(), i);
  }
  EXPECT_EQ(kind_name(Kind::ColorLookup), "ColorLookup");
  // A default-constructed variant holds its first alternative, so whichever kind comes first in
  // the list is also the default adjustment.
  EXPECT_EQ(Adjustment{}.kind(), Kind::BrightnessContrast);
}

TEST(Adjustment, Defaults) {
  const LevelsChannel identity{};
  EXPECT_EQ(identity, (LevelsChannel{0.0f, 1.0f, 1.0f, 0.0f, 1.0f}));
  EXPECT_EQ(Levels{}.space, ToneSpace::Rgb);
  EXPECT_EQ(Levels{}.black, identity);
  // The two black defaults differ in nature: Levels starts with an identity channel, while Curves
  // starts with no points at all.
  EXPECT_TRUE(Curves{}.black.empty());
  // Each row is the one before it plus 60 degrees, and its first two angles are the last two of
  // the previous row, so neighbouring ranges share their fade. The circle closes as well: the last
  // row ends with 315 and 345, which are the first row's -45 and -15 one turn later.
  const std::array<std::array<float, 4>, 6> bounds{{{-45, -15, 15, 45},
                                                    {15, 45, 75, 105},
                                                    {75, 105, 135, 165},
                                                    {135, 165, 195, 225},
                                                    {195, 225, 255, 285},
                                                    {255, 285, 315, 345}}};
  const HueSaturation hs{};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(hs.ranges[i], (HueRange{0.0f, 0.0f, 0.0f, bounds[i]})) << i;
  }
  EXPECT_FALSE(BlackWhite{}.tint.has_value());
  EXPECT_FALSE(ColorLookup{}.lut);
}

// The expected angles rise from first to last and are then shifted by whole turns. For 345, 15,
// 45, 75 the rising form is 345, 375, 405, 435; the middle two have their centre at 390, so
// everything drops by 360 to -15, 15, 45, 75. For 300, 330, 360, 390 the centre is 345, which is
// also too high, and the result is -60, -30, 0, 30.
TEST(HueRange, CanonicalBounds) {
  struct Case {
    std::array<float, 4> in;
    // The reversed row 30, 20, 10, 0 shows the limit on the span. The second angle rises to 380,
    // and the last two are held at 30 + 359 = 389. The centre, 384.5, then drops one turn, which
    // gives -330, 20, 29, 29.
    std::array<float, 4> out;
  } cases[] = {
      {{15, 45, 75, 105}, {15, 45, 75, 105}},
      {{345, 15, 45, 75}, {-15, 15, 45, 75}},
      {{300, 330, 360, 390}, {-60, -30, 0, 30}},
      {{720, 750, 780, 810}, {0, 30, 60, 90}},
      {{30, 20, 10, 0}, {-330, 20, 29, 29}},
      {{-45, -15, 15, 45}, {-45, -15, 15, 45}},
      // Centre exactly at -30 stays; just below it moves a turn up.
      {{-60, -30, -30, 0}, {-60, -30, -30, 0}},
      {{-61, -31, -31, 0}, {299, 329, 329, 360}},
      {{kNaN, 0, 10, 20}, {-45, -15, 15, 45}},
      {{0, 10, kInf, 20}, {-45, -15, 15, 45}},
      {{0, 10, 20, -kInf}, {-45, -15, 15, 45}},
      // Differences beyond the float range would give NaN; the range falls back instead.
      {{3e38f, -3e38f, 0, 0}, {-45, -15, 15, 45}},
  };
  // Rows with a NaN or an infinity in any position expect -45, -15, 15, 45, the same bounds as the
  // first default hue range, rather than a partly repaired input.
  for (const auto& c : cases) {
    HueRange r{};
    r.bounds = c.in;
    EXPECT_EQ(r.canonical_bounds(), c.out) << c.in[0] << " " << c.in[1] << " " << c.in[2] << " " << c.in[3];
  }
}

TEST(HueRange, CanonicalBoundsPropertiesOnAGrid) {
  // Every finite input gives non-decreasing angles spanning less than a turn with the
  // centre of the full-effect band in [-30, 330), each angle a whole number of turns from
  // the stored one when the order was already right.
  for (float a = -720.0f; a <= 720.0f; a += 37.0f)
    for (float d1 = -400.0f; d1 <= 400.0f; d1 += 53.0f)
      for (float d2 = -400.0f; d2 <= 400.0f; d2 += 71.0f) {
        // The fourth angle depends on the first alone, so for many steps it lies below the second
        // or third. The grid thus feeds in badly ordered bounds as well as sorted ones. ASSERT
        // stops at the first bad combination instead of reporting thousands.
        HueRange r{};
        r.bounds = {a, a + d1, a + d1 + d2, a + 10.0f};
        const auto o = r.canonical_bounds();
        ASSERT_LE(o[0], o[1]);
        ASSERT_LE(o[1], o[2]);
        ASSERT_LE(o[2], o[3]);
        // The limit is strict: at a full 360 degrees the first and last angle would be the same
        // direction.
        ASSERT_LT(o[3] - o[0], 360.0f);
        const float c = (o[1] + o[2]) * 0.5f;
        ASSERT_GE(c, -30.0f);
        ASSERT_LT(c, 330.0f);
        // An exact comparison works because the grid is made of small whole numbers, which floats
        // hold without rounding, also after repeated addition. The first angle may move only by
        // whole turns, even when the later ones had to be reordered.
        ASSERT_EQ(std::fmod(o[0] - a, 360.0f), 0.0f);
      }
}

TEST(Adjustment, CopiesShareTheLookupTable) {
  const Adjustment a = ColorLookup{"look", table({1, 2, 3}), 1, false, false};
  const Adjustment b = a;  // NOLINT(performance-unnecessary-copy-initialization)
  const auto* ca = a.get_if<ColorLookup>();
  const auto* cb = b.get_if<ColorLookup>();
  // Both pointers are dereferenced below, so a wrong kind has to end the test here.
  ASSERT_TRUE(ca && cb);
  EXPECT_EQ(ca->lut.get(), cb->lut.get());
  // Exactly two owners remain, one in each adjustment, as the temporaries used to build the first
  // are gone. A higher count would mean that something else keeps the table alive, and a count of
  // 1 that the copy had duplicated the values.
  EXPECT_EQ(ca->lut.use_count(), 2);
  EXPECT_EQ(a, b);
}

TEST(Adjustment, LookupTablesCompareByValue) {
  const Adjustment a = ColorLookup{"look", table({0.5f, 0.25f}), 2, false, false};
  // Built from a second call to table, so its pointer differs from the one in a and only the
  // contents can make the two equal.
  const Adjustment b = ColorLookup{"look", table({0.5f, 0.25f}), 2, false, false};
  // A missing table is compared in both directions, since an equality that dereferences only one
  // side could pass one way and fail the other.
  const Adjustment none = ColorLookup{"look", nullptr, 2, false, false};
  const Adjustment shorter = ColorLookup{"look", table({0.5f}), 2, false, false};
  const Adjustment empty = ColorLookup{"look", table({}), 2, false, false};
  EXPECT_EQ(a, b);
  EXPECT_EQ(text_form(a), text_form(b));
  EXPECT_NE(a, none);
  EXPECT_NE(none, a);
  EXPECT_EQ(none, (Adjustment(ColorLookup{"look", nullptr, 2, false, false})));
  EXPECT_NE(a, shorter);
  EXPECT_NE(none, empty);  // an empty table is still a table
  EXPECT_NE(text_form(none), text_form(empty));
  // The same table holding a NaN is not equal to itself: values, never identity.
  const Adjustment nan = ColorLookup{"look", table({kNaN}), 1, false, false};
  // The copy shares the same table pointer, so an equality that took a shortcut on equal pointers
  // would wrongly report a match here.
  EXPECT_NE(nan, Adjustment(nan));
}

TEST(Adjustment, EqualityFloatRules) {
  // Equality follows the float rule that 0.0 equals -0.0. The text form does tell the two apart,
  // so equal adjustments can still have different texts.
  EXPECT_EQ(Adjustment(Exposure{0.0f, 0.0f, 1.0f}), Adjustment(Exposure{-0.0f, 0.0f, 1.0f}));
  // The shared leading zeros do not matter: different kinds are unequal whatever their fields
  // hold.
  EXPECT_NE(Adjustment(Exposure{0.0f, 0.0f, 1.0f}), Adjustment(Vibrance{0.0f, 0.0f}));
  EXPECT_NE(Adjustment(Invert{}), Adjustment(BrightnessContrast{}));
  EXPECT_EQ(Adjustment(Invert{}), Adjustment(Invert{}));
  Curves empty_black;
  Curves identity_black;
  identity_black.black = {{0.0f, 0.0f}, {1.0f, 1.0f}};
  // An empty black curve and a straight line from 0 to 1 are kept apart, because equality compares
  // the stored points and not the effect of the curve.
  EXPECT_NE(Adjustment(empty_black), Adjustment(identity_black));
}

// Every float field of every kind, spoiled by NaN in turn: the copy is then unequal.
std::vector<std::pair<std::string, Adjustment>> nan_cases() {
  // One local set of samples serves all cases. Each case works on its own copy, so a NaN written
  // for one never reaches the next.
  const auto s = samples();
  std::vector<std::pair<std::string, Adjustment>> out;
  // Takes a label, the position of the sample and a function that writes the NaN. The label names
  // the field in the failure output of the tests that use this list.
  auto add = [&](std::string what, std::size_t kind, auto spoil) {
    Adjustment a = s[kind];
    std::visit(
        [&](auto& k) {
          // The visitor is compiled for every alternative, but each spoil function accepts just
          // one type, so the others have to be left out at compile time. If the position does not
          // match the type, nothing is written. The copy then stays equal to its source, and
          // ANaNMakesAnAdjustmentUnequalToItsCopy reports the label.
          if constexpr (std::is_invocable_v<decltype(spoil), decltype(k)&>) spoil(k);
        },
        a.value);
    out.emplace_back(std::move(what), std::move(a));
  };
  add("BrightnessContrast.brightness", 0, [](BrightnessContrast& k) { k.brightness = kNaN; });
  add("BrightnessContrast.contrast", 0, [](BrightnessContrast& k) { k.contrast = kNaN; });
  add("Levels.master.in_black", 1, [](Levels& k) { k.master.in_black = kNaN; });
  add("Levels.per_channel[1].gamma", 1, [](Levels& k) { k.per_channel[1].gamma = kNaN; });
  add("Levels.black.out_white", 1, [](Levels& k) { k.black.out_white = kNaN; });
  add("Curves.master[1].input", 2, [](Curves& k) { k.master[1].input = kNaN; });
  // Relies on the single point that samples gives the third channel; with an empty curve this
  // would write outside the vector.
  add("Curves.per_channel[2][0].output", 2, [](Curves& k) { k.per_channel[2][0].output = kNaN; });
  add("Curves.black[0].output", 2, [](Curves& k) { k.black[0].output = kNaN; });
  add("Exposure.exposure", 3, [](Exposure& k) { k.exposure = kNaN; });
  add("Exposure.offset", 3, [](Exposure& k) { k.offset = kNaN; });
  add("Exposure.gamma", 3, [](Exposure& k) { k.gamma = kNaN; });
  add("Vibrance.vibrance", 4, [](Vibrance& k) { k.vibrance = kNaN; });
  add("Vibrance.saturation", 4, [](Vibrance& k) { k.saturation = kNaN; });
  add("HueSaturation.hue", 5, [](HueSaturation& k) { k.hue = kNaN; });
  add("HueSaturation.lightness", 5, [](HueSaturation& k) { k.lightness = kNaN; });
  add("HueSaturation.ranges[4].saturation", 5, [](HueSaturation& k) { k.ranges[4].saturation = kNaN; });
  add("HueSaturation.ranges[5].bounds[3]", 5, [](HueSaturation& k) { k.ranges[5].bounds[3] = kNaN; });
  add("ColorBalance.shadows[0]", 6, [](ColorBalance& k) { k.shadows[0] = kNaN; });
  add("ColorBalance.midtones[1]", 6, [](ColorBalance& k) { k.midtones[1] = kNaN; });
  add("ColorBalance.highlights[2]", 6, [](ColorBalance& k) { k.highlights[2] = kNaN; });
  add("BlackWhite.weights[5]", 7, [](BlackWhite& k) { k.weights[5] = kNaN; });
  add("BlackWhite.tint[1]", 7, [](BlackWhite& k) { (*k.tint)[1] = kNaN; });
  add("PhotoFilter.color[2]", 8, [](PhotoFilter& k) { k.color[2] = kNaN; });
  add("PhotoFilter.density", 8, [](PhotoFilter& k) { k.density = kNaN; });
  add("ChannelMixer.matrix[2][3]", 9, [](ChannelMixer& k) { k.matrix[2][3] = kNaN; });
  // The table is shared and const, so it cannot be changed in place. The values are copied, the
  // copy is spoiled and a new table is attached, which leaves the sample's own table untouched.
  add("ColorLookup.lut[5]", 10, [](ColorLookup& k) {
    auto v = *k.lut;
    v[5] = kNaN;
    k.lut = table(v);
  });
  // Positions 11 and 12 are skipped and 16 never appears: Invert, Posterize and Unsupported hold
  // no floats to spoil.
  add("Threshold.level", 13, [](Threshold& k) { k.level = kNaN; });
  add("GradientMap.stops[1][0]", 14, [](GradientMap& k) { k.stops[1].first = kNaN; });
  add("GradientMap.stops[2][1][1]", 14, [](GradientMap& k) { k.stops[2].second[1] = kNaN; });
  add("SelectiveColor.adjustments[8][3]", 15, [](SelectiveColor& k) { k.adjustments[8][3] = kNaN; });
  return out;
}

TEST(Adjustment, ANaNMakesAnAdjustmentUnequalToItsCopy) {
  for (const auto& [what, a] : nan_cases()) {
    const Adjustment copy = a;
    // Equality and text form part ways here. Equality compares floats, so one NaN anywhere makes a
    // copy unequal, while the text form writes every NaN as the same word and therefore still
    // matches.
    EXPECT_NE(a, copy) << what;
    EXPECT_EQ(text_form(a), text_form(copy)) << what;  // the identity is still stable
  }
}

// ---- Text form --------------------------------------------------------------------------

TEST(AdjustmentText, NamesKindsFieldsAndNestedRecords) {
  // A kind without fields keeps its braces, unlike in the JSON form, where Invert is a bare
  // string.
  EXPECT_EQ(text_form(Invert{}), "Invert {}");
  EXPECT_EQ(text_form(BrightnessContrast{10.0f, -0.5f, false}),
            "BrightnessContrast { brightness: 10.0, contrast: -0.5, legacy: false }");
  // The checks below look for fragments only, so a failure points at one part of the notation;
  // WholeTexts covers the complete strings.
  const std::string levels = text_form(Levels{});
  EXPECT_NE(levels.find("master: LevelsChannel { in_black: 0.0, in_white: 1.0, gamma: 1.0, "
                        "out_black: 0.0, out_white: 1.0 }"),
            std::string::npos)
      << levels;
  EXPECT_NE(levels.find("space: Rgb"), std::string::npos) << levels;
  const std::string hs = text_form(HueSaturation{});
  EXPECT_NE(hs.find("HueRange { hue: 0.0, saturation: 0.0, lightness: 0.0, bounds: [-45.0, -15.0, 15.0, 45.0] }"),
            std::string::npos)
      << hs;
  // Mixes a plain decimal with a value small enough to be written with an exponent, inside an
  // optional list.
  const std::string lut = text_form(ColorLookup{"x", table({0.25f, 1e-7f}), 1, false, false});
  EXPECT_NE(lut.find("lut: Some([0.25, 1e-7])"), std::string::npos) << lut;
  EXPECT_NE(text_form(ColorLookup{}).find("lut: None"), std::string::npos);
  // Shortest exact decimal of the 32-bit value, not of its double widening.
  EXPECT_NE(text_form(Threshold{0.1f}).find("level: 0.1 "), std::string::npos);
}

// Whole texts, composed by the notation's rules: "Name { field: value, ... }", lists in
// brackets, pairs in parentheses, optionals as None / Some(x), texts quoted and escaped.
TEST(AdjustmentText, WholeTexts) {
  // The text of a default channel, which the first row uses five times: once for master, three
  // times for per_channel and once for black.
  const std::string lc =
      "LevelsChannel { in_black: 0.0, in_white: 1.0, gamma: 1.0, out_black: 0.0, out_white: 1.0 }";
  const struct {
    // The rows cover each building block of the notation at least once: nested records, empty
    // lists, pairs, present and absent optionals, escaped quotes, bytes and integers. Whole floats
    // keep a trailing .0 and integers do not, so brightness-like fields and Posterize levels look
    // different.
    Adjustment a;
    std::string text;
  } cases[] = {
      {Levels{}, "Levels { master: " + lc + ", per_channel: [" + lc + ", " + lc + ", " + lc +
                     "], space: Rgb, black: " + lc + " }"},
      {Curves{{{0.0f, 0.25f}, {1.0f, 0.5f}}, {}, ToneSpace::Cmyk, {{0.5f, 0.5f}}},
       "Curves { master: [CurvePoint { input: 0.0, output: 0.25 }, CurvePoint { input: 1.0, "
       "output: 0.5 }], per_channel: [[], [], []], space: Cmyk, black: [CurvePoint { input: "
       "0.5, output: 0.5 }] }"},
      {BlackWhite{}, "BlackWhite { weights: [40.0, 60.0, 40.0, 60.0, 20.0, 80.0], tint: None }"},
      {BlackWhite{{1, 2, 3, 4, 5, 6}, std::array{0.5f, 0.0f, 1.0f}},
       "BlackWhite { weights: [1.0, 2.0, 3.0, 4.0, 5.0, 6.0], tint: Some([0.5, 0.0, 1.0]) }"},
      {GradientMap{{{0.0f, {1, 0, 0}}, {1.0f, {0, 0, 1}}}, true, false},
       "GradientMap { stops: [(0.0, [1.0, 0.0, 0.0]), (1.0, [0.0, 0.0, 1.0])], reverse: true, "
       "dither: false }"},
      {Unsupported{"blwh", {0, 255, 7}}, R"(Unsupported { psd_key: "blwh", raw: [0, 255, 7] })"},
      {ColorLookup{"a\"b", table({0.5f}), 1, true, false},
       R"(ColorLookup { name: "a\"b", lut: Some([0.5]), size: 1, tetrahedral: true, dither: false })"},
      {ChannelMixer{},
       "ChannelMixer { matrix: [[1.0, 0.0, 0.0, 0.0], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0, 1.0, "
       "0.0]], monochrome: false }"},
      {Posterize{4}, "Posterize { levels: 4 }"},
      {PhotoFilter{{1.0f, 0.5f, 0.0f}, 0.25f, true},
       "PhotoFilter { color: [1.0, 0.5, 0.0], density: 0.25, preserve_luminosity: true }"},
      {Exposure{-0.0f, 1e-7f, 2.5f}, "Exposure { exposure: -0.0, offset: 1e-7, gamma: 2.5 }"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_form(c.a), c.text);
}

TEST(AdjustmentText, NaNIsOneWordAndNegativeZeroDiffers) {
  float other_nan;
  // The sign bit and all eight exponent bits are set and the fraction is 0x412345. A full exponent
  // with a non-zero fraction is what makes this a NaN.
  const std::uint32_t bits = 0xFFC12345u;  // a negative NaN with a payload
  // Copies the bits unchanged. A cast would convert the integer to a float of about that value
  // instead.
  std::memcpy(&other_nan, &bits, sizeof bits);
  ASSERT_TRUE(std::isnan(other_nan));
  // Sign and payload must not reach the text, or the same spoiled adjustment could get two
  // identities.
  EXPECT_EQ(text_form(Threshold{kNaN}), text_form(Threshold{other_nan}));
  // The text is stricter than equality, which treats these two as the same.
  EXPECT_NE(text_form(Threshold{0.0f}), text_form(Threshold{-0.0f}));
  EXPECT_NE(text_form(Threshold{kInf}), text_form(Threshold{-kInf}));
  EXPECT_NE(text_form(Threshold{kInf}), text_form(Threshold{kNaN}));
  // An infinity must not be written like the largest finite float.
  EXPECT_NE(text_form(Threshold{kInf}), text_form(Threshold{std::numeric_limits<float>::max()}));
}

TEST(AdjustmentText, DifferentAdjustmentsRenderDifferently) {
  // The samples, their defaults, every NaN-spoiled variant and a few near misses whose
  // difference hides in the punctuation of a naive rendering: all texts distinct.
  std::vector<std::pair<std::string, Adjustment>> all;
  // The labels play no part in the comparison; they only tell which entry collided with an earlier
  // one.
  for (const auto& a : samples()) all.emplace_back("sample " + std::string(kind_name(a.kind())), a);
  for (std::size_t i = 0; i < kKindCount; ++i) {
    // Invert has no fields, so its default would repeat the sample's text and be reported as a
    // collision.
    if (i == static_cast<std::size_t>(Kind::Invert)) continue;  // the sample already
    Adjustment d;
    d.value = [&]<std::size_t... I>(std::index_sequence<I...>) {
      Adjustment::Value v;
      ((i == I ? (v = std::variant_alternative_t<I, Adjustment::Value>{}, 0) : 0), ...);
      return v;
    }(std::make_index_sequence<kKindCount>{});
    all.emplace_back("default " + std::to_string(i), d);
  }
  for (auto& c : nan_cases()) all.push_back(std::move(c));
  // This entry and the next hold the points (0, 0) and (1, 1) in the same order. They differ only
  // in whether the second point belongs to the first channel or to master, so the list brackets
  // alone separate them.
  all.emplace_back("curves split a",
                   Curves{Curve{CurvePoint{0, 0}}, {Curve{CurvePoint{1, 1}}, Curve{}, Curve{}}, ToneSpace::Rgb, {}});
  all.emplace_back("curves split b",
                   Curves{Curve{{0, 0}, {1, 1}}, {Curve{}, Curve{}, Curve{}}, ToneSpace::Rgb, {}});
  // Without escaping, the quote would end the name early, and the text would then begin exactly
  // like that of the entry below.
  all.emplace_back("name quote a", ColorLookup{"a\", lut: None", nullptr, 2, false, false});
  all.emplace_back("name quote b", ColorLookup{"a", nullptr, 2, false, false});
  // The bytes 1, 2 and the single byte 12 would look alike if the separators were dropped.
  all.emplace_back("raw a", Unsupported{"k", {1, 2}});
  all.emplace_back("raw b", Unsupported{"k", {12}});
  // All weights are zero in this pair, unlike in the default, so neither entry collides with the
  // default BlackWhite. What remains between them is an absent tint against a tint of three zeros.
  all.emplace_back("tint none", BlackWhite{{}, std::nullopt});
  all.emplace_back("tint zero", BlackWhite{{}, std::array<float, 3>{}});
  all.emplace_back("posterize 1", Posterize{1});
  all.emplace_back("posterize max", Posterize{4294967295u});
  std::set<std::string> seen;
  // insert reports false when the text is already in the set, so the label printed belongs to the
  // later of two equal texts.
  for (const auto& [what, a] : all) EXPECT_TRUE(seen.insert(text_form(a)).second) << what;
}

// ---- Stored form: writing -------------------------------------------------------------

TEST(AdjustmentStored, WritesFieldsInDeclarationOrder) {
  struct Case {
    // Expected texts are compared character by character, which fixes the field order, the .0 on
    // whole floats and the absence of spaces. Apart from Invert, each kind is an object with its
    // name as the only key. An absent tint or table is written as null and not left out, so a
    // lookup named None with no table stays clear.
    Adjustment a;
    std::string_view json;
  } cases[] = {
      {Invert{}, R"("Invert")"},
      {BrightnessContrast{10.0f, -0.5f, true},
       R"({"BrightnessContrast":{"brightness":10.0,"contrast":-0.5,"legacy":true}})"},
      {Levels{},
       R"({"Levels":{"master":{"in_black":0.0,"in_white":1.0,"gamma":1.0,"out_black":0.0,"out_white":1.0},)"
       R"("per_channel":[{"in_black":0.0,"in_white":1.0,"gamma":1.0,"out_black":0.0,"out_white":1.0},)"
       R"({"in_black":0.0,"in_white":1.0,"gamma":1.0,"out_black":0.0,"out_white":1.0},)"
       R"({"in_black":0.0,"in_white":1.0,"gamma":1.0,"out_black":0.0,"out_white":1.0}],"space":"Rgb",)"
       R"("black":{"in_black":0.0,"in_white":1.0,"gamma":1.0,"out_black":0.0,"out_white":1.0}}})"},
      {Curves{Curve{CurvePoint{0.0f, 0.25f}}, {Curve{}, Curve{CurvePoint{1.0f, 0.5f}}, Curve{}}, ToneSpace::Cmyk, {}},
       R"({"Curves":{"master":[{"input":0.0,"output":0.25}],"per_channel":[[],[{"input":1.0,"output":0.5}],[]],)"
       R"("space":"Cmyk","black":[]}})"},
      {Exposure{kNaN, 0.1f, 1.0f}, R"({"Exposure":{"exposure":null,"offset":0.1,"gamma":1.0}})"},
      {Vibrance{1.0f, 2.0f}, R"({"Vibrance":{"vibrance":1.0,"saturation":2.0}})"},
      {ColorBalance{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, true},
       R"({"ColorBalance":{"shadows":[1.0,2.0,3.0],"midtones":[4.0,5.0,6.0],"highlights":[7.0,8.0,9.0],)"
       R"("preserve_luminosity":true}})"},
      {BlackWhite{{1, 2, 3, 4, 5, 6}, std::nullopt},
       R"({"BlackWhite":{"weights":[1.0,2.0,3.0,4.0,5.0,6.0],"tint":null}})"},
      {BlackWhite{{1, 2, 3, 4, 5, 6}, std::array<float, 3>{0.5f, 0.25f, 0.0f}},
       R"({"BlackWhite":{"weights":[1.0,2.0,3.0,4.0,5.0,6.0],"tint":[0.5,0.25,0.0]}})"},
      {PhotoFilter{{1, 0.5f, 0}, 0.25f, false},
       R"({"PhotoFilter":{"color":[1.0,0.5,0.0],"density":0.25,"preserve_luminosity":false}})"},
      {ChannelMixer{},
       R"({"ChannelMixer":{"matrix":[[1.0,0.0,0.0,0.0],[0.0,1.0,0.0,0.0],[0.0,0.0,1.0,0.0]],"monochrome":false}})"},
      {ColorLookup{"Film", table({0.5f, 1.0f, 0.0f}), 1, true, false},
       R"({"ColorLookup":{"name":"Film","lut":[0.5,1.0,0.0],"size":1,"tetrahedral":true,"dither":false}})"},
      {ColorLookup{"None", nullptr, 33, false, true},
       R"({"ColorLookup":{"name":"None","lut":null,"size":33,"tetrahedral":false,"dither":true}})"},
      {Posterize{4}, R"({"Posterize":{"levels":4}})"},
      {Threshold{0.5f}, R"({"Threshold":{"level":0.5}})"},
      {GradientMap{{{0.0f, {0, 0, 0}}, {1.0f, {1, 0.5f, 0}}}, true, false},
       R"({"GradientMap":{"stops":[[0.0,[0.0,0.0,0.0]],[1.0,[1.0,0.5,0.0]]],"reverse":true,"dither":false}})"},
      {Unsupported{"mixr", {0, 128, 255}}, R"({"Unsupported":{"psd_key":"mixr","raw":[0,128,255]}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(record::to_text(c.a), c.json) << c.json;

  // The full text would repeat six ranges, so only its start and one complete range are compared.
  const std::string hs = record::to_text(Adjustment(HueSaturation{}));
  EXPECT_TRUE(hs.starts_with(
      R"({"HueSaturation":{"hue":0.0,"saturation":0.0,"lightness":0.0,"colorize":false,"ranges":[{"hue")"))
      << hs;
  EXPECT_NE(hs.find(R"({"hue":0.0,"saturation":0.0,"lightness":0.0,"bounds":[-45.0,-15.0,15.0,45.0]})"),
            std::string::npos);
  // Only the start is compared here too, since the remaining rows repeat the first.
  const std::string sc = record::to_text(Adjustment(SelectiveColor{}));
  EXPECT_TRUE(sc.starts_with(R"({"SelectiveColor":{"relative":true,"adjustments":[[0.0,0.0,0.0,0.0],)")) << sc;
}

// Turns every record below the top level into the array form: the top-level object keeps
// its key, every deeper object becomes an array of its values in written order.
class ArrayFormSink final : public Sink {
 public:
  // Call this after serialize has finished, when every object and array has been closed again.
  json::Value take() { return inner_.take(); }
  void begin_object() override {
    // The depth is tested before it is raised, so only the outermost object stays an object.
    // Threshold written as {"Threshold":{"level":0.5}} comes out as {"Threshold":[0.5]}.
    depth_ == 0 ? inner_.begin_object() : inner_.begin_array();
    ++depth_;
  }
  void key(std::string_view k) override {
    // At depth 1 the key is the kind's name and is needed to read the value back. Deeper keys are
    // dropped, because an array has no place for them and the reader goes by position.
    if (depth_ == 1) inner_.key(k);
  }
  void end_object() override {
    // Lowered before the test, the reverse of begin_object, so that each closing call matches the
    // kind of container that was opened. Testing first would close the outer object as an array.
    --depth_;
    depth_ == 0 ? inner_.end_object() : inner_.end_array();
  }
  // Real arrays are passed on without touching the depth, which counts objects only. A record
  // inside a list is still converted, since it is at least two objects deep.
  void begin_array() override { inner_.begin_array(); }
  void end_array() override { inner_.end_array(); }
  void null() override { inner_.null(); }
  void boolean(bool v) override { inner_.boolean(v); }
  void u64(std::uint64_t v) override { inner_.u64(v); }
  void i64(std::int64_t v) override { inner_.i64(v); }
  void f64(double v) override { inner_.f64(v); }
  // Passed on as a 32-bit float and not widened, so the inner sink receives the same kind of call
  // as it would without this class.
  void f32(float v) override { inner_.f32(v); }
  void string(std::string_view v) override { inner_.string(v); }

 private:
  ValueSink inner_;
  // The number of objects open at the moment; 0 before the outermost one. Invert never opens an
  // object, so its string passes through unchanged.
  int depth_ = 0;
};

TEST(AdjustmentStored, RoundTripsEveryKindInEveryForm) {
  // This works because no sample contains a NaN; one would make every comparison below fail even
  // after a perfect round trip.
  for (const auto& a : samples()) {
    const std::string name(kind_name(a.kind()));
    // The result of the read is compared directly with the value, which holds only if the read
    // succeeded, so a refusal fails here as well.
    EXPECT_EQ(record::read_text<Adjustment>(record::to_text(a)), a) << name;
    EXPECT_EQ(record::read_text<Adjustment>(record::to_text(a, true)), a) << name;
    // Goes through the value tree without any text, so a fault in printing or parsing cannot hide
    // one in the record code, or the other way round.
    EXPECT_EQ(record::read_value<Adjustment>(record::to_value(a)), a) << name;
    ArrayFormSink arrays;
    a.serialize(arrays);
    const json::Value array_form = arrays.take();
    // Array form depends on position alone. It therefore fails if the order in which fields are
    // written ever differs from the order in which they are read.
    EXPECT_EQ(record::read_value<Adjustment>(array_form), a) << name << " " << json::write_compact(array_form);
  }
}

TEST(AdjustmentStored, FloatsRoundTripToTheSameBits) {
  // Values whose shortest decimal as a float differs from that of their double widening.
  const float values[] = {0.1f, 1.0f / 3.0f, 16777217.0f, 1e-45f, 3.4028235e38f, -0.0f, 2.5e-8f};
  // The list includes the smallest positive float, the largest finite one and negative zero, where
  // a conversion is most likely to lose something.
  for (float f : values) {
    const Adjustment a = Threshold{f};
    auto r = record::read_text<Adjustment>(record::to_text(a));
    ASSERT_TRUE(r.has_value());
    const float back = r->get_if<Threshold>()->level;
    // Compares bytes because == would accept 0.0 in place of -0.0.
    EXPECT_EQ(std::memcmp(&back, &f, sizeof f), 0) << f;
  }
}

// ---- Stored form: reading -------------------------------------------------------------

TEST(AdjustmentStored, AbsentFieldsTakeTheirDefaults) {
  // Every field differs from a default channel except the two output levels, so a master that fell
  // back to its defaults would be noticed.
  const std::string lc = R"({"in_black":0.1,"in_white":0.9,"gamma":1.1,"out_black":0,"out_white":1})";
  // per_channel is placed before master to show that members may come in any order.
  const Adjustment levels = read_ok(R"({"Levels":{"per_channel":[)" + lc + "," + lc + "," + lc +
                                    R"(],"master":)" + lc + "}}");
  const Levels* l = levels.get_if<Levels>();
  ASSERT_TRUE(l);
  EXPECT_EQ(l->space, ToneSpace::Rgb);
  EXPECT_EQ(l->black, (LevelsChannel{0, 1, 1, 0, 1}));
  EXPECT_EQ(l->master, (LevelsChannel{0.1f, 0.9f, 1.1f, 0.0f, 1.0f}));
  // Defaults filled in while reading are written out in full afterwards, so reading and rewriting
  // an old record makes it longer but gives the same adjustment.
  const std::string rewritten = record::to_text(levels);
  EXPECT_NE(rewritten.find(R"("space":"Rgb","black":{"in_black":0.0,"in_white":1.0,"gamma":1.0,)"
                           R"("out_black":0.0,"out_white":1.0}})"),
            std::string::npos)
      << rewritten;

  // The points use the array form inside an object, which shows that the two forms can be mixed at
  // different levels.
  const Adjustment curves = read_ok(R"({"Curves":{"master":[[0,0],[1,1]],"per_channel":[[],[],[]],"space":"Lab"}})");
  ASSERT_TRUE(curves.get_if<Curves>());
  EXPECT_TRUE(curves.get_if<Curves>()->black.empty());
  EXPECT_EQ(curves.get_if<Curves>()->space, ToneSpace::Lab);
  EXPECT_NE(record::to_text(curves).find(R"("black":[]}})"), std::string::npos);

  const Adjustment hs = read_ok(R"({"HueSaturation":{"hue":5,"saturation":1,"lightness":2,"colorize":true}})");
  ASSERT_TRUE(hs.get_if<HueSaturation>());
  EXPECT_EQ(hs.get_if<HueSaturation>()->ranges, kDefaultHueRanges);
  EXPECT_EQ(hs, (Adjustment(HueSaturation{5, 1, 2, true, kDefaultHueRanges})));
  // The closing brackets are part of the search, so this also proves that ranges is the last field
  // and that its sixth entry was filled in.
  EXPECT_NE(record::to_text(hs).find(R"("bounds":[255.0,285.0,315.0,345.0]}]}})"), std::string::npos);

  EXPECT_EQ(read_ok(R"({"BlackWhite":{"weights":[1,2,3,4,5,6]}})"),
            Adjustment(BlackWhite{{1, 2, 3, 4, 5, 6}, std::nullopt}));
  // For an optional field null means the same as leaving it out; both give an empty tint.
  EXPECT_EQ(read_ok(R"({"BlackWhite":{"weights":[1,2,3,4,5,6],"tint":null}})"),
            Adjustment(BlackWhite{{1, 2, 3, 4, 5, 6}, std::nullopt}));
  EXPECT_EQ(read_ok(R"({"ColorLookup":{"name":"n","size":17}})"),
            Adjustment(ColorLookup{"n", nullptr, 17, false, false}));
  EXPECT_EQ(read_ok(R"({"ColorLookup":{"name":"n","lut":null,"size":17,"dither":true}})"),
            Adjustment(ColorLookup{"n", nullptr, 17, false, true}));
  // Stops right after size, the last required field. The two flags that follow take their default,
  // false.
  EXPECT_EQ(read_ok(R"({"ColorLookup":["n",[0.5],2]})"),
            Adjustment(ColorLookup{"n", table({0.5f}), 2, false, false}));
  EXPECT_EQ(read_ok(R"({"GradientMap":{"stops":[],"reverse":false}})"), Adjustment(GradientMap{{}, false, false}));
  // The array form may stop early where only defaulted fields remain.
  const Adjustment short_levels = read_ok(R"({"Levels":[)" + lc + ",[" + lc + "," + lc + "," + lc + "]]}");
  // Master and per_channel were given by position, and the two fields after them were left off.
  ASSERT_TRUE(short_levels.get_if<Levels>());
  EXPECT_EQ(short_levels.get_if<Levels>()->black, LevelsChannel{});
  EXPECT_EQ(short_levels.get_if<Levels>()->space, ToneSpace::Rgb);
  EXPECT_EQ(read_ok(R"({"BlackWhite":[[1,2,3,4,5,6]]})"), Adjustment(BlackWhite{{1, 2, 3, 4, 5, 6}, std::nullopt}));
}

TEST(AdjustmentStored, AcceptedSpellings) {
  struct Case {
    // Different spellings may give the same adjustment: Invert is accepted as a bare string, with
    // null and with an empty object. The conversion from integer to float rounds once: 16777217
    // needs 25 bits and lies halfway between 16777216 and 16777218, and the tie goes to the even
    // significand, 16777216.
    std::string_view json;
    Adjustment expected;
  } cases[] = {
      {R"("Invert")", Invert{}},
      {R"({"Invert":null})", Invert{}},
      {R"({"Invert":{}})", Invert{}},
      // Integers read as floats; decimals round to the nearest float, once.
      {R"({"BrightnessContrast":{"brightness":10,"contrast":-3,"legacy":false}})", BrightnessContrast{10.0f, -3.0f, false}},
      {R"({"Threshold":{"level":0.1}})", Threshold{0.1f}},
      {R"({"Threshold":[16777217]})", Threshold{16777216.0f}},
      // Unknown members are skipped whatever they hold; members in any order.
      {R"({"BrightnessContrast":{"comment":"x","legacy":true,"contrast":2,"brightness":1,"extra":{"a":[null]}}})",
       BrightnessContrast{1.0f, 2.0f, true}},
      {R"({"Posterize":{"levels":4294967295}})", Posterize{4294967295u}},
      {R"({"Posterize":[0]})", Posterize{0}},
      {R"({"Unsupported":{"psd_key":"","raw":[]}})", Unsupported{"", {}}},
      {R"({"Exposure":[1,0,1]})", Exposure{1, 0, 1}},
      {R"({"Vibrance":{"saturation":-5,"vibrance":5}})", Vibrance{5, -5}},
      {R"({"SelectiveColor":[true,[[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0],[1,2,3,4]]]})",
       [] {
         // Built in a function because only the last of the nine rows differs from the default
         // zeros.
         SelectiveColor s;
         s.relative = true;
         s.adjustments[8] = {1, 2, 3, 4};
         return s;
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(read_ok(c.json), c.expected) << c.json;
}

TEST(AdjustmentStored, Refusals) {
  // These fragments are valid by themselves, so that in each row below only the one deliberate
  // mistake can cause the refusal.
  const std::string lc = R"({"in_black":0,"in_white":1,"gamma":1,"out_black":0,"out_white":1})";
  const std::string lc3 = "[" + lc + "," + lc + "," + lc + "]";
  const std::string hr = R"({"hue":0,"saturation":0,"lightness":0,"bounds":[0,1,2,3]})";
  const std::string rows4 = "[0,0,0,0]";
  struct Case {
    // An owning string, unlike in the tables above, because many rows are joined from fragments
    // and a view would point into a temporary that is gone after the table is built.
    std::string json;
    // Three patterns recur. A short array names the full field count, even where trailing fields
    // could be left out: two values for ColorLookup are refused with "5 elements", though three
    // are enough. A long array asks for "fewer elements". For integers, a number of the right type
    // but out of range is an invalid value, while 4.0 or 17.5 is an invalid type, so floats are
    // never turned into integers.
    std::string error;
  } cases[] = {
      // Top level.
      {"5", "invalid type: integer `5`, expected string or map"},
      {"null", "invalid type: null, expected string or map"},
      {"[]", "invalid type: sequence, expected string or map"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"Invert":null,"Levels":{}})", "invalid value: map, expected map with a single key"},
      {R"("Foo")",
       "unknown variant `Foo`, expected one of `BrightnessContrast`, `Levels`, `Curves`, `Exposure`, "
       "`Vibrance`, `HueSaturation`, `ColorBalance`, `BlackWhite`, `PhotoFilter`, `ChannelMixer`, "
       "`ColorLookup`, `Invert`, `Posterize`, `Threshold`, `GradientMap`, `SelectiveColor`, `Unsupported`"},
      {R"({"invert":null})",
       "unknown variant `invert`, expected one of `BrightnessContrast`, `Levels`, `Curves`, `Exposure`, "
       "`Vibrance`, `HueSaturation`, `ColorBalance`, `BlackWhite`, `PhotoFilter`, `ChannelMixer`, "
       "`ColorLookup`, `Invert`, `Posterize`, `Threshold`, `GradientMap`, `SelectiveColor`, `Unsupported`"},
      // Bodies.
      {R"("Levels")", "invalid type: unit variant, expected struct variant"},
      {R"({"Levels":null})", "invalid type: null, expected struct variant"},
      {R"({"Threshold":0.5})", "invalid type: floating point `0.5`, expected struct variant"},
      {R"({"Unsupported":"blwh"})", "invalid type: string \"blwh\", expected struct variant"},
      {R"({"Invert":[]})", "invalid type: sequence, expected unit"},
      {R"({"Invert":{"a":1}})", "invalid type: map, expected unit"},
      {R"({"Invert":0})", "invalid type: integer `0`, expected unit"},
      // A level beyond the float range could never be written back.
      {R"({"Threshold":{"level":1e40}})", "invalid type: floating point `1e40`, expected f32"},
      {R"({"BrightnessContrast":{"brightness":1,"contrast":2}})", "missing field `legacy`"},
      {R"({"Levels":{"per_channel":)" + lc3 + "}}", "missing field `master`"},
      {R"({"ColorLookup":{"name":"n"}})", "missing field `size`"},
      {R"({"GradientMap":{"stops":[]}})", "missing field `reverse`"},
      {R"({"Levels":[)" + lc + "]}", "invalid length 1, expected struct variant Adjustment::Levels with 4 elements"},
      {R"({"BrightnessContrast":[]})", "invalid length 0, expected struct variant Adjustment::BrightnessContrast with 3 elements"},
      {R"({"HueSaturation":[1,2,3]})", "invalid length 3, expected struct variant Adjustment::HueSaturation with 5 elements"},
      {R"({"ColorLookup":["n",null]})", "invalid length 2, expected struct variant Adjustment::ColorLookup with 5 elements"},
      {R"({"Vibrance":[1]})", "invalid length 1, expected struct variant Adjustment::Vibrance with 2 elements"},
      {R"({"Threshold":[]})", "invalid length 0, expected struct variant Adjustment::Threshold with 1 element"},
      {R"({"Posterize":[]})", "invalid length 0, expected struct variant Adjustment::Posterize with 1 element"},
      {R"({"BrightnessContrast":[1,2,true,4]})", "invalid length 4, expected fewer elements in array"},
      {R"({"Threshold":[0.5,0.5]})", "invalid length 2, expected fewer elements in array"},
      // Nested records and fixed arrays.
      {R"({"Levels":{"master":)" + lc + R"(,"per_channel":[)" + lc + "," + lc + "]}}",
       "invalid length 2, expected an array of length 3"},
      {R"({"Levels":{"master":)" + lc + R"(,"per_channel":[)" + lc + "," + lc + "," + lc + "," + lc + "]}}",
       "invalid length 4, expected fewer elements in array"},
      {R"({"Levels":{"master":[0,1,1,0],"per_channel":)" + lc3 + "}}",
       "invalid length 4, expected struct LevelsChannel with 5 elements"},
      {R"({"Levels":{"master":1,"per_channel":)" + lc3 + "}}", "invalid type: integer `1`, expected struct LevelsChannel"},
      {R"({"Levels":{"master":{"in_black":0,"in_white":1,"out_black":0,"out_white":1},"per_channel":)" + lc3 + "}}",
       "missing field `gamma`"},
      {R"({"Levels":{"master":)" + lc + R"(,"per_channel":)" + lc3 + R"(,"space":"RGB"}})",
       "unknown variant `RGB`, expected one of `Rgb`, `Cmyk`, `Lab`"},
      {R"({"Levels":{"master":)" + lc + R"(,"per_channel":)" + lc3 + R"(,"space":1}})",
       "invalid type: integer `1`, expected string or map"},
      {R"({"Levels":{"master":)" + lc + R"(,"per_channel":)" + lc + "}}", "invalid type: map, expected an array of length 3"},
      {R"({"Curves":{"master":{},"per_channel":[[],[],[]]}})", "invalid type: map, expected a sequence"},
      {R"({"Curves":{"master":[[0.5]],"per_channel":[[],[],[]]}})",
       "invalid length 1, expected struct CurvePoint with 2 elements"},
      {R"({"Curves":{"master":[0.5],"per_channel":[[],[],[]]}})",
       "invalid type: floating point `0.5`, expected struct CurvePoint"},
      {R"({"Curves":{"master":[{"input":0}],"per_channel":[[],[],[]]}})", "missing field `output`"},
      {R"({"Curves":{"master":[],"per_channel":[[],[]]}})", "invalid length 2, expected an array of length 3"},
      {R"({"HueSaturation":{"hue":0,"saturation":0,"lightness":0,"colorize":false,"ranges":[)" + hr + "," + hr + "," +
           hr + "," + hr + "," + hr + "]}}",
       "invalid length 5, expected an array of length 6"},
      {R"({"HueSaturation":[0,0,0,false,[[0,0,0],)" + hr + "," + hr + "," + hr + "," + hr + "," + hr + "]]}",
       "invalid length 3, expected struct HueRange with 4 elements"},
      {R"({"HueSaturation":[0,0,0,false,[true,)" + hr + "," + hr + "," + hr + "," + hr + "," + hr + "]]}",
       "invalid type: boolean `true`, expected struct HueRange"},
      {R"({"HueSaturation":[0,0,0,false,[[0,0,0,[1,2,3]],)" + hr + "," + hr + "," + hr + "," + hr + "," + hr + "]]}",
       "invalid length 3, expected an array of length 4"},
      {R"({"ColorBalance":{"shadows":[0,0],"midtones":[0,0,0],"highlights":[0,0,0],"preserve_luminosity":true}})",
       "invalid length 2, expected an array of length 3"},
      {R"({"BlackWhite":{"weights":[1,2,3,4,5]}})", "invalid length 5, expected an array of length 6"},
      {R"({"BlackWhite":{"weights":[1,2,3,4,5,6],"tint":[1,1]}})", "invalid length 2, expected an array of length 3"},
      {R"({"BlackWhite":{"weights":[1,2,3,4,5,6],"tint":0.5}})", "invalid type: floating point `0.5`, expected an array of length 3"},
      {R"({"PhotoFilter":{"color":[1,1,1,1],"density":1,"preserve_luminosity":true}})",
       "invalid length 4, expected fewer elements in array"},
      {R"({"ChannelMixer":{"matrix":[[1,0,0],[0,1,0,0],[0,0,1,0]],"monochrome":false}})",
       "invalid length 3, expected an array of length 4"},
      {R"({"ChannelMixer":{"matrix":[)" + rows4 + "," + rows4 + R"(],"monochrome":false}})",
       "invalid length 2, expected an array of length 3"},
      {R"({"SelectiveColor":{"relative":true,"adjustments":[)" + rows4 + "," + rows4 + "," + rows4 + "," + rows4 + "," +
           rows4 + "," + rows4 + "," + rows4 + "," + rows4 + "]}}",
       "invalid length 8, expected an array of length 9"},
      {R"({"GradientMap":{"stops":[[0.5]],"reverse":false}})", "invalid length 1, expected a tuple of size 2"},
      {R"({"GradientMap":{"stops":[0.5],"reverse":false}})", "invalid type: floating point `0.5`, expected a tuple of size 2"},
      {R"({"GradientMap":{"stops":[{"0":0.5}],"reverse":false}})", "invalid type: map, expected a tuple of size 2"},
      {R"({"GradientMap":{"stops":[[0.5,[1,1,1],0]],"reverse":false}})", "invalid length 3, expected fewer elements in array"},
      {R"({"GradientMap":{"stops":[[0.5,[1,1]]],"reverse":false}})", "invalid length 2, expected an array of length 3"},
      // Values of the wrong kind.
      {R"({"Exposure":{"exposure":null,"offset":0,"gamma":1}})", "invalid type: null, expected f32"},
      {R"({"BrightnessContrast":{"brightness":"10","contrast":0,"legacy":false}})",
       "invalid type: string \"10\", expected f32"},
      {R"({"BrightnessContrast":{"brightness":1,"contrast":0,"legacy":1}})", "invalid type: integer `1`, expected a boolean"},
      {R"({"BrightnessContrast":{"brightness":1,"contrast":0,"legacy":null}})", "invalid type: null, expected a boolean"},
      {R"({"ColorLookup":{"name":"n","size":17.5}})", "invalid type: floating point `17.5`, expected u32"},
      {R"({"ColorLookup":{"name":"n","size":-1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"ColorLookup":{"name":"n","size":4294967296}})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"ColorLookup":{"name":7,"size":2}})", "invalid type: integer `7`, expected a string"},
      {R"({"ColorLookup":{"name":"n","lut":[0,"x"],"size":2}})", "invalid type: string \"x\", expected f32"},
      {R"({"ColorLookup":{"name":"n","lut":{},"size":2}})", "invalid type: map, expected a sequence"},
      {R"({"Posterize":{"levels":"4"}})", "invalid type: string \"4\", expected u32"},
      {R"({"Posterize":{"levels":4.0}})", "invalid type: floating point `4.0`, expected u32"},
      {R"({"Unsupported":{"psd_key":"k","raw":[0,256]}})", "invalid value: integer `256`, expected u8"},
      {R"({"Unsupported":{"psd_key":"k","raw":[-1]}})", "invalid value: integer `-1`, expected u8"},
      {R"({"Unsupported":{"psd_key":"k","raw":[1.0]}})", "invalid type: floating point `1.0`, expected u8"},
  };
  // The JSON is printed with a mismatch, since many rows share the same expected message.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.json), c.error) << c.json;
}

TEST(AdjustmentStored, RepeatedFieldsAreRefusedByTheParser) {
  auto r = record::read_text<Adjustment>(R"({"BrightnessContrast":{"brightness":1,"contrast":2,"contrast":3,"legacy":false}})");
  ASSERT_FALSE(r.has_value());
  // Unknown members are skipped, but a repeated known one is an error, so neither 2 nor 3 silently
  // wins.
  EXPECT_EQ(r.error().msg, "duplicate field `contrast`");
}

TEST(AdjustmentStored, NonFiniteFloatsDoNotSurviveTheTextForm) {
  // The plain writer writes NaN as null, which the reader refuses.
  const std::string text = record::to_text(Adjustment(Exposure{kNaN, 0.0f, 1.0f}));
  EXPECT_EQ(text, R"({"Exposure":{"exposure":null,"offset":0.0,"gamma":1.0}})");
  // Exposure is a required float and not an optional, so null cannot stand for an absent value
  // here.
  EXPECT_EQ(error_of(text), "invalid type: null, expected f32");
  // The value builder never fails and does the same.
  for (const auto& [what, a] : nan_cases()) {
    const json::Value v = record::to_value(a);
    // This holds for the optional fields too: a missing tint may be null, but a NaN inside a tint
    // becomes a null element within the array, and that element is refused.
    EXPECT_FALSE(record::read_value<Adjustment>(v).has_value()) << what;
  }
}

}  // namespace
}  // namespace brevanto::adjust
