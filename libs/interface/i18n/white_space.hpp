// Unicode White_Space at the ends of UTF-8 text (ASCII blanks, NEL, no-break spaces, the
// typographic spaces, line and paragraph separators, the ideographic space).
#pragma once

#include <string_view>

namespace brevanto::i18n {

// `text` without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

}  // namespace brevanto::i18n
