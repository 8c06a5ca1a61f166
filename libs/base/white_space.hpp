// Unicode White_Space (ASCII blanks, NEL, no-break spaces, the typographic spaces, line
// and paragraph separators, the ideographic space) and its trimming from UTF-8 text.
#pragma once

#include <string_view>

namespace brevanto::unicode {

// Whether the code point has the Unicode White_Space property.
bool is_white_space(char32_t c);

// `text` without leading and trailing White_Space characters. Bytes that are not
// well-formed UTF-8 are never white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace brevanto::unicode
