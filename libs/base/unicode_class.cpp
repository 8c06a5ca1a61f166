/*
 * Sorts code points into letters and digits or neither, using ICU's tables; values above U+10FFFF
 * are refused before ICU is asked.
 */
#include "base/unicode_class.hpp"

#include <unicode/uchar.h>

#include <cstdint>

namespace brevanto::unicode {

bool is_alphanumeric(char32_t c) {
  if (c > 0x10FFFF) return false;
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const std::int8_t t = u_charType(cp);
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

}  // namespace brevanto::unicode
