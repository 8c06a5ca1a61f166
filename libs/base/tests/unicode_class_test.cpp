// Letters and digits of any script, as the Unicode Alphabetic property and the numeric
// general categories define them.
#include "base/unicode_class.hpp"

#include <gtest/gtest.h>

namespace brevanto {
namespace unicode_class_test {

// U+0345 and U+0301 show why the general category alone cannot decide: both are Mn, yet only the
// first is Alphabetic, so only it is expected to count.
TEST(UnicodeClass, AlphanumericCodePoints) {
  const struct {
    // A char32_t can hold values past U+10FFFF, which the predicate must answer with false; those
    // rows cast an integer because a character literal cannot name such a code point.
    char32_t c;
    bool alnum;
    const char* what;
  } cases[] = {
      {U'a', true, "Latin small a"},
      {U'Z', true, "Latin capital Z"},
      {U'7', true, "digit seven"},
      {U'\u00e9', true, "e with acute (precomposed)"},
      {U'\u00df', true, "sharp s"},
      {U'\u0416', true, "Cyrillic Zhe"},
      {U'\u4e2d', true, "CJK ideograph"},
      {U'\u0663', true, "Arabic-Indic digit three (Nd)"},
      {U'\u216b', true, "Roman numeral twelve (Nl)"},
      {U'\u00bd', true, "vulgar fraction one half (No)"},
      {U'\u00b2', true, "superscript two (No)"},
      {U'\u0345', true, "combining ypogegrammeni (Mn, Alphabetic)"},
      {U'\u0301', false, "combining acute accent (Mn)"},
      {U'_', false, "low line"},
      {U'-', false, "hyphen-minus"},
      {U' ', false, "space"},
      {U'.', false, "full stop"},
      {U'\u20ac', false, "euro sign"},
      {U'\U0001F600', false, "emoji"},
      {U'\ufffd', false, "replacement character"},
      {static_cast<char32_t>(0x110000), false, "beyond the code space"},
      {static_cast<char32_t>(0xFFFFFFFF), false, "far beyond the code space"},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports every wrong
  // row by its description.
  for (const auto& c : cases) EXPECT_EQ(unicode::is_alphanumeric(c.c), c.alnum) << c.what;
}

}  // namespace unicode_class_test
}  // namespace brevanto
