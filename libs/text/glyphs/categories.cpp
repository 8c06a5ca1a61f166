/*
 * Tests a code point against the fixed ranges kept for a category name. The name is compared with
 * one entry after another, and the matching entry's ranges go to a linear scan; Numbers also asks
 * ICU for the character's type. Categories may overlap: U+00B2 is in Latin 1, Numbers and Math
 * Symbols alike.
 */
#include "text/glyphs/categories.hpp"

#include <unicode/uchar.h>

#include <cstdint>
#include <initializer_list>

namespace brevanto::text::glyphs {
namespace {

struct Range {
  char32_t first, last;  // inclusive
};

bool in(char32_t c, std::initializer_list<Range> ranges) {
  for (const Range& r : ranges)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

// The Unicode numeric characters: general category Nd, Nl or No.
bool is_numeric(char32_t c) {
  // Values past the last code point are refused before the cast, since UChar32 is signed and a
  // large char32_t would turn negative.
  if (c > 0x10FFFF) return false;
  const std::int8_t t = u_charType(static_cast<UChar32>(c));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

}  // namespace

bool in_category(char32_t c, std::string_view category) {
  if (category == "Basic Latin") return in(c, {{0x20, 0x7E}});
  if (category == "Latin 1") return in(c, {{0xA0, 0xFF}});
  if (category == "Latin Extended-A") return in(c, {{0x100, 0x17F}});
  if (category == "Latin Extended-B") return in(c, {{0x180, 0x24F}});
  if (category == "Greek") return in(c, {{0x370, 0x3FF}, {0x1F00, 0x1FFF}});
  if (category == "Cyrillic") return in(c, {{0x400, 0x52F}});
  // The ASCII marks left out here sit elsewhere: $ in Currency, + < = > in Math Symbols, ^ ` | ~
  // in Symbols.
  if (category == "Punctuation")
    return in(c, {{0x21, 0x23}, {0x25, 0x2A}, {0x2C, 0x2F}, {0x3A, 0x3B}, {0x3F, 0x40},
                  {0x5B, 0x5D}, {0x5F, 0x5F}, {0x7B, 0x7B}, {0x7D, 0x7D}, {0xA1, 0xA1},
                  {0xA7, 0xA7}, {0xAB, 0xAB}, {0xB6, 0xB7}, {0xBB, 0xBB}, {0xBF, 0xBF},
                  {0x2010, 0x2027}, {0x2030, 0x205E}, {0x2E00, 0x2E7F}, {0x3000, 0x303F}});
  // The block range adds what the type test misses, such as U+2183, whose general category is a
  // letter.
  if (category == "Numbers") return is_numeric(c) || in(c, {{0x2150, 0x218F}});
  if (category == "Currency") return in(c, {{0x24, 0x24}, {0xA2, 0xA5}, {0x20A0, 0x20CF}});
  if (category == "Math Symbols")
    return in(c, {{0x2B, 0x2B}, {0x3C, 0x3E}, {0xAC, 0xAC}, {0xB1, 0xB3}, {0xB5, 0xB5},
                  {0xB9, 0xB9}, {0xBC, 0xBE}, {0xD7, 0xD7}, {0xF7, 0xF7}, {0x2070, 0x209F},
                  {0x2200, 0x22FF}, {0x27C0, 0x27EF}, {0x2980, 0x2AFF}});
  if (category == "Arrows")
    return in(c, {{0x2190, 0x21FF}, {0x27F0, 0x27FF}, {0x2900, 0x297F}, {0x2B00, 0x2BFF}});
  if (category == "Symbols")
    return in(c, {{0x5E, 0x5E}, {0x60, 0x60}, {0x7C, 0x7C}, {0x7E, 0x7E}, {0xA6, 0xA6},
                  {0xA8, 0xA9}, {0xAE, 0xB0}, {0xB4, 0xB4}, {0xB8, 0xB8}, {0x2100, 0x214F},
                  {0x2300, 0x23FF}, {0x2500, 0x25FF}});
  // U+E000 to U+F8FF is the private use area, where fonts put glyphs of their own.
  if (category == "Ornaments") return in(c, {{0x2600, 0x27BF}, {0xE000, 0xF8FF}, {0x1F300, 0x1FAFF}});
  return true;
}

}  // namespace brevanto::text::glyphs
