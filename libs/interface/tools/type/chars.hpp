// Character offsets of a layer's text: the interface counts Unicode scalar values, the text
// engine bytes. An ill-formed byte counts as one character, as the engine counts it.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "text/layout/paragraphs.hpp"

namespace brevanto::interface::type_tool {

// The number of characters of `text`: the layout's own count, which the type commands
// take their character positions from too.
using brevanto::text::layout::char_count;
// The byte offset of character `chars`; past the end, the text's length.
std::size_t byte_of(std::string_view text, std::size_t chars);
// The characters of `text` as code points (U+FFFD for an ill-formed byte).
std::vector<char32_t> code_points(std::string_view text);
// The characters [start, end) of `text` (clamped to the text) as UTF-8.
std::string_view char_slice(std::string_view text, std::size_t start, std::size_t end);

}  // namespace brevanto::interface::type_tool
