// Unicode case mapping of UTF-8 text, for comparisons that ignore case the way users
// expect in any script (finding layers by name and the like).
#pragma once

#include <string>
#include <string_view>

namespace brevanto::unicode {

// The full Unicode lower-case mapping of the text with no language-specific rules: a
// character may map to several ("İ" to "i" and a combining dot above), and a capital sigma
// that ends a word becomes the final form "ς". Invalid UTF-8 sequences become U+FFFD.
// Text longer than kMaxCaseMapped bytes has only its ASCII letters lowered.
std::string to_lower(std::string_view utf8);
// The full Unicode upper-case mapping, by the same rules: a character may map to several
// ("ß" to "SS"). Text longer than kMaxCaseMapped bytes has only its ASCII letters raised.
std::string to_upper(std::string_view utf8);

// The text with only its ASCII letters lowered, every other byte kept: for codes and
// keywords that are ASCII by definition.
std::string ascii_lower(std::string_view text);
// Whether the texts are equal byte for byte once their ASCII letters are lowered.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b);

inline constexpr std::size_t kMaxCaseMapped = std::size_t{1} << 28;

}  // namespace brevanto::unicode
