// Text warp styles (the prepared warp of a stored text warp, the short and PSD style
// names) and the glyph grid's categories.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "doc/text/text_model.hpp"
#include "geom/warp.hpp"
#include "text/glyphs/categories.hpp"
#include "text/warp/warp.hpp"

namespace brevanto::text {
namespace {

// Builds the stored form of a warp, with the bend and both distortions as percentages: a value of
// 50 is expected back from create as a bend of 0.5. The two distortions default to 0, so a short
// call tests the bend alone, and horizontal defaults to true, which create reports as vertical
// being false.
TextWarp stored(std::string style, float value, float h = 0.0f, float v = 0.0f, bool horizontal = true) {
  return TextWarp{std::move(style), value, h, v, horizontal};
}

// Results are compared for exact equality, so these cases fix the precision of the arithmetic as
// well as the formulas.
TEST(TextWarpStyle, PreparedWarp) {
  // The rectangle is given as x0, y0, x1, y1. Here the centre is (0 + 100) / 2 = 50 and (0 + 20) /
  // 2 = 10, and the half sizes are 100 / 2 = 50 and 20 / 2 = 10.
  const auto flag = warp::Warp::create(stored("warpFlag", 50), {0, 0, 100, 20});
  ASSERT_TRUE(flag);
  EXPECT_EQ(flag->center_x, 50.0);
  EXPECT_EQ(flag->center_y, 10.0);
  EXPECT_EQ(flag->half_width, 50.0);
  EXPECT_EQ(flag->half_height, 10.0);
  EXPECT_EQ(flag->bend, 0.5);
  EXPECT_EQ(flag->h_distort, 0.0);
  EXPECT_EQ(flag->v_distort, 0.0);
  EXPECT_EQ(flag->style, WarpStyle::Flag);
  EXPECT_FALSE(flag->vertical);

  // Centre and half-size in 64-bit floats from the 32-bit corners.
  const auto odd = warp::Warp::create(stored("warpTwist", 10, -20, 30, false), {0.1f, -3.5f, 7.3f, 2.25f});
  ASSERT_TRUE(odd);
  // Each corner is widened before the sum. Neither 0.1f nor 7.3f is an exact decimal, so adding
  // them as floats could round first and miss the exact comparison. The y corners -3.5 and 2.25
  // are exact in binary, so plain literals serve below: the centre is -0.625 and the half height
  // 2.875.
  EXPECT_EQ(odd->center_x, (double{0.1f} + double{7.3f}) / 2);
  EXPECT_EQ(odd->half_width, (double{7.3f} - double{0.1f}) / 2);
  EXPECT_EQ(odd->center_y, (-3.5 + 2.25) / 2);
  EXPECT_EQ(odd->half_height, (2.25 + 3.5) / 2);
  // The division by 100 must also happen in double, because 0.1 rounded to a float and then
  // widened is a different number from the double 0.1.
  EXPECT_EQ(odd->bend, double{10.0f} / 100);
  EXPECT_EQ(odd->h_distort, -0.2);
  EXPECT_EQ(odd->v_distort, 0.3);
  EXPECT_TRUE(odd->vertical);  // the stored warp is not horizontal
  EXPECT_EQ(odd->style, WarpStyle::Twist);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // One row of input and expected result. The horizontal distortion h is compared only when a warp
  // is expected, and the vertical one is not compared at all.
  struct Case {
    TextWarp warp;
    std::array<float, 4> rect;
    std::optional<double> bend;  // nullopt: no warp
    double h = 0.0;
  };
  const std::array<float, 4> box{0, 0, 100, 20};
  // Finite bends are held to -1 to 1, so 150 gives 1.0 and -250 gives -1.0, while infinity becomes
  // 0 and not the limit. A zero bend still gives a warp when either distortion is nonzero. Style
  // names must match exactly here: the short name, another letter case or a stray space gives no
  // warp.
  const Case cases[] = {
      {stored("warpFlag", 150), box, 1.0},
      {stored("warpFlag", -250), box, -1.0},
      {stored("warpFlag", nan, 10), box, 0.0, 0.1},  // a bend that is not a number is 0
      {stored("warpFlag", inf, 10), box, 0.0, 0.1},
      {stored("warpFlag", nan), box, std::nullopt},  // then every amount is 0
      {stored("warpArc", 0), box, std::nullopt},
      {stored("warpArc", 0, 30), box, 0.0, 0.3},
      {stored("warpArc", 0, 0, -5), box, 0.0},
      {stored("arc", 50), box, std::nullopt},
      {stored("WarpArc", 50), box, std::nullopt},
      {stored("warparc", 50), box, std::nullopt},
      {stored("warpArc ", 50), box, std::nullopt},
      {stored("warp Arc", 50), box, std::nullopt},
      {stored("warpNone", 50), box, std::nullopt},
      {stored("warpCustom", 50), box, std::nullopt},
      {stored("", 50), box, std::nullopt},
      {stored("warpArc", 50), {5, 0, 5, 20}, std::nullopt},    // x1 = x0: an empty line box
      {stored("warpArc", 50), {0, 7, 100, 7}, std::nullopt},   // no height
      {stored("warpArc", 50), {10, 0, 0, 20}, std::nullopt},   // turned round
      {stored("warpArc", 50), {nan, 0, 100, 20}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = warp::Warp::create(c.warp, c.rect);
    // A mismatch has to end the test here, since the lines below dereference both optionals. After
    // it both are filled or both are empty, so testing one of them is enough.
    ASSERT_EQ(got.has_value(), c.bend.has_value()) << c.warp.style << " " << c.warp.value;
    if (!got) continue;
    EXPECT_EQ(got->bend, *c.bend) << c.warp.style << " " << c.warp.value;
    EXPECT_EQ(got->h_distort, c.h) << c.warp.style << " " << c.warp.value;
  }
}

// Every style arc … twist under its PSD name gives a warp of that style; the names agree
// with the geometry's own PSD keys.
TEST(TextWarpStyle, EveryStyleByItsPsdName) {
  // The order matters: row i is paired with the enum value i places after Arc, so the rows must
  // follow the declaration order of WarpStyle. A new style belongs at the same position in both.
  const std::vector<std::pair<std::string, std::string>> names{
      {"warpArc", "arc"},           {"warpArcLower", "arcLower"},     {"warpArcUpper", "arcUpper"},
      {"warpArch", "arch"},         {"warpBulge", "bulge"},           {"warpShellLower", "shellLower"},
      {"warpShellUpper", "shellUpper"}, {"warpFlag", "flag"},         {"warpWave", "wave"},
      {"warpFish", "fish"},         {"warpRise", "rise"},             {"warpFisheye", "fisheye"},
      {"warpInflate", "inflate"},   {"warpSqueeze", "squeeze"},       {"warpTwist", "twist"},
  };
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& [psd, name] = names[i];
    // For example, i = 7 is the warpFlag row and must land on WarpStyle::Flag.
    const auto style = static_cast<WarpStyle>(static_cast<int>(WarpStyle::Arc) + static_cast<int>(i));
    EXPECT_EQ(psd_key(style), psd);
    EXPECT_EQ(id(style), name);
    // The bend must not be 0, because with no distortion either, create would return no warp for
    // any style.
    const auto w = warp::Warp::create(stored(psd, 20), {0, 0, 10, 10});
    ASSERT_TRUE(w) << psd;
    EXPECT_EQ(w->style, style);
    // The two translations are not symmetric: short_style takes only the PSD name, while psd_style
    // takes either form and leaves a PSD name unchanged.
    EXPECT_EQ(warp::short_style(psd), name);
    EXPECT_EQ(warp::short_style(name), std::nullopt);
    EXPECT_EQ(warp::psd_style(psd), psd);
    EXPECT_EQ(warp::psd_style(name), psd);
  }
}

// short_style wants the exact PSD spelling, whereas psd_style ignores ASCII letter case and
// accepts a name with or without its prefix. Neither trims spaces. The "none" name translates both
// ways round the table although create makes no warp from it.
TEST(TextWarpStyle, NameTranslationTable) {
  using Opt = std::optional<std::string_view>;
  struct Case {
    std::string text;
    Opt short_name, psd_name;
  };
  const Case cases[] = {
      {"warpShellLower", "shellLower", "warpShellLower"},
      {"shellLower", std::nullopt, "warpShellLower"},
      {"warpNone", "none", "warpNone"},
      {"none", std::nullopt, "warpNone"},
      {"NONE", std::nullopt, "warpNone"},
      {"WarpNone", std::nullopt, "warpNone"},
      {"ARC", std::nullopt, "warpArc"},
      {"Arc", std::nullopt, "warpArc"},
      {"warparc", std::nullopt, "warpArc"},
      {"warpArc", "arc", "warpArc"},
      {"WARPFISHEYE", std::nullopt, "warpFisheye"},
      {" arc", std::nullopt, std::nullopt},
      {"arc ", std::nullopt, std::nullopt},
      {"arc lower", std::nullopt, std::nullopt},
      {"custom", std::nullopt, std::nullopt},
      {"warpCustom", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"warpwarpArc", std::nullopt, std::nullopt},
      {"\xc3\xa1rc", std::nullopt, std::nullopt},  // only ASCII letters are folded
  };
  for (const Case& c : cases) {
    EXPECT_EQ(warp::short_style(c.text), c.short_name) << c.text;
    EXPECT_EQ(warp::psd_style(c.text), c.psd_name) << c.text;
  }
}

// ---- Glyph categories -------------------------------------------------------------------

struct Range {
  // Both ends are included, so a single code point is written with first equal to last.
  char32_t first, last;
};

// The categories with their ranges, and the single code points the Glyphs panel is known to
// sort: every code point below U+20000 is checked against the ranges ("Numbers" apart,
// which also takes every Unicode numeric character and is checked by its cases).
TEST(GlyphCategories, CategoryTable) {
  // Categories may overlap: 0xB2 is in both Latin 1 and Math Symbols. The gaps are deliberate
  // checks too: Punctuation skips 0x24, which is in Currency, and 0x2B, which is in Math Symbols.
  const std::vector<std::pair<std::string, std::vector<Range>>> table{
      {"Basic Latin", {{0x20, 0x7E}}},
      {"Latin 1", {{0xA0, 0xFF}}},
      {"Latin Extended-A", {{0x100, 0x17F}}},
      {"Latin Extended-B", {{0x180, 0x24F}}},
      {"Greek", {{0x370, 0x3FF}, {0x1F00, 0x1FFF}}},
      {"Cyrillic", {{0x400, 0x52F}}},
      {"Punctuation",
       {{0x21, 0x23}, {0x25, 0x2A}, {0x2C, 0x2F}, {0x3A, 0x3B}, {0x3F, 0x40}, {0x5B, 0x5D}, {0x5F, 0x5F},
        {0x7B, 0x7B}, {0x7D, 0x7D}, {0xA1, 0xA1}, {0xA7, 0xA7}, {0xAB, 0xAB}, {0xB6, 0xB6}, {0xB7, 0xB7},
        {0xBB, 0xBB}, {0xBF, 0xBF}, {0x2010, 0x2027}, {0x2030, 0x205E}, {0x2E00, 0x2E7F}, {0x3000, 0x303F}}},
      {"Currency", {{0x24, 0x24}, {0xA2, 0xA5}, {0x20A0, 0x20CF}}},
      {"Math Symbols",
       {{0x2B, 0x2B}, {0x3C, 0x3E}, {0xAC, 0xAC}, {0xB1, 0xB1}, {0xB2, 0xB2}, {0xB3, 0xB3}, {0xB5, 0xB5},
        {0xB9, 0xB9}, {0xBC, 0xBC}, {0xBD, 0xBD}, {0xBE, 0xBE}, {0xD7, 0xD7}, {0xF7, 0xF7}, {0x2070, 0x209F},
        {0x2200, 0x22FF}, {0x27C0, 0x27EF}, {0x2980, 0x2AFF}}},
      {"Arrows", {{0x2190, 0x21FF}, {0x27F0, 0x27FF}, {0x2900, 0x297F}, {0x2B00, 0x2BFF}}},
      {"Symbols",
       {{0x5E, 0x5E}, {0x60, 0x60}, {0x7C, 0x7C}, {0x7E, 0x7E}, {0xA6, 0xA6}, {0xA8, 0xA8}, {0xA9, 0xA9},
        {0xAE, 0xAE}, {0xAF, 0xAF}, {0xB0, 0xB0}, {0xB4, 0xB4}, {0xB8, 0xB8}, {0x2100, 0x214F},
        {0x2300, 0x23FF}, {0x2500, 0x25FF}}},
      {"Ornaments", {{0x2600, 0x27BF}, {0xE000, 0xF8FF}, {0x1F300, 0x1FAFF}}},
  };
  for (const auto& [name, ranges] : table) {
    std::size_t wrong = 0;
    // The bound lies above the highest range end in the table, 0x1FAFF, so both edges of every
    // range are tested from inside and outside.
    for (char32_t c = 0; c < 0x20000; ++c) {
      bool want = false;
      for (const Range& r : ranges) want = want || (c >= r.first && c <= r.last);
      // The count rises only on a mismatch, because && skips the increment otherwise. Only the
      // first five are printed, but counting goes on, so the check after the loop reports the full
      // total.
      if (glyphs::in_category(c, name) != want && ++wrong <= 5)
        ADD_FAILURE() << name << " U+" << std::hex << static_cast<unsigned>(c);
    }
    EXPECT_EQ(wrong, 0u) << name;
  }

  struct Case {
    const char* category;
    char32_t c;
    bool want;
  };
  // Names are matched exactly, and an unknown one filters nothing: "basic latin" accepts a tab
  // that "Basic Latin" refuses. Numbers ends its number forms at 0x218F, just before the arrows at
  // 0x2190, and 0x110000 is one past the last Unicode code point.
  const Case cases[] = {
      {"Numbers", U'7', true},         {"Numbers", 0xB2, true},     {"Numbers", 0x2155, true},
      {"Numbers", 0xB1, false},        {"Numbers", U'a', false},    {"Numbers", 0x0663, true},  // Arabic-Indic three
      {"Numbers", 0x216B, true},       {"Numbers", 0x2189, true},   {"Numbers", 0x218F, true},  // number forms
      {"Numbers", 0x2190, false},      {"Numbers", 0x2460, true},   {"Numbers", 0x1D7CE, true},
      {"Numbers", 0x110000, false},    {"Numbers", 0xBC, true},
      {"Symbols", 0xA9, true},         {"Symbols", 0xAA, false},
      {"Punctuation", 0x24, false},    {"Punctuation", 0x2B, false}, {"Punctuation", 0x3C, false},
      {"Punctuation", 0x3D, false},    {"Punctuation", 0x3E, false}, {"Punctuation", 0x5E, false},
      {"Punctuation", 0x60, false},    {"Punctuation", 0x7C, false}, {"Punctuation", 0x7E, false},
      {"Math Symbols", U'+', true},    {"Math Symbols", U'-', false},
      {"Basic Latin", U' ', true},     {"Basic Latin", U'\t', false}, {"Basic Latin", 0x7F, false},
      {"Entire Font", 0x1F600, true},  {"Entire Font", 0, true},      {"basic latin", U'\t', true},
      {"", 0x10FFFF, true},            {"Basic Latin ", 0x4E00, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(glyphs::in_category(c.c, c.category), c.want)
        << c.category << " U+" << std::hex << static_cast<unsigned>(c.c);
  // Among ASCII, only the digits are numbers.
  for (char32_t c = 0; c < 0x80; ++c)
    EXPECT_EQ(glyphs::in_category(c, "Numbers"), c >= U'0' && c <= U'9') << static_cast<unsigned>(c);
}

}  // namespace
}  // namespace brevanto::text
