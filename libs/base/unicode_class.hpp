// Character classes of Unicode code points, for rules that keep letters and digits of
// any script (file-name stems and the like).
#pragma once

namespace brevanto::unicode {

// Whether the code point is alphabetic (the Unicode Alphabetic property) or numeric
// (general category Nd, Nl or No). False for values that are no code point.
bool is_alphanumeric(char32_t c);

}  // namespace brevanto::unicode
