/*
 * Converts character positions to bytes and decodes UTF-8 text one sequence at a time, so that
 * each malformed byte still yields one character.
 */
#include "interface/tools/type/chars.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "text/layout/paragraphs.hpp"

namespace brevanto::interface::type_tool {

namespace {
// The byte length of the character starting at text[i]: a well-formed sequence, else one.
std::size_t step(std::string_view text, std::size_t i) {
  if (static_cast<unsigned char>(text[i]) < 0x80) return 1;
  const int n = utf8::sequence_length(text.data() + i, text.data() + text.size());
  return n > 0 ? std::size_t(n) : 1;
}
}  // namespace

std::size_t byte_of(std::string_view text, std::size_t chars) { return text::layout::byte_index(text, chars); }

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = step(text, i);
    const bool ascii = static_cast<unsigned char>(text[i]) < 0x80;
    // For a byte of 0x80 or above, n == 1 means that step() found no well-formed sequence, hence
    // the replacement character.
    out.push_back(ascii ? char32_t(text[i]) : n == 1 ? U'\uFFFD' : utf8::code_point_at(text, i).first);
    i += n;
  }
  return out;
}

std::string_view char_slice(std::string_view text, std::size_t start, std::size_t end) {
  // An end before the start gives an empty slice: start 5, end 2 makes b1 equal b0, so the length
  // cannot wrap.
  const std::size_t b0 = byte_of(text, start), b1 = byte_of(text, std::max(start, end));
  return text.substr(b0, b1 - b0);
}

}  // namespace brevanto::interface::type_tool
