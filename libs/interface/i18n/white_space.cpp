/*
 * Narrows a view from both ends by whole White_Space characters and leaves those in the middle
 * alone. The result points into the caller's text, which must outlive it; text made only of such
 * characters gives an empty view.
 */
#include "interface/i18n/white_space.hpp"

#include <cstdint>

namespace brevanto::i18n {

namespace {

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The White_Space character of `len` bytes at `p`, if the bytes encode one (every
// White_Space character is at most three bytes long).
bool white_space_at(const unsigned char* p, std::size_t len) {
  switch (len) {
    // A lone byte from 0x80 up is part of a longer character, not U+0085 or U+00A0. Without this
    // test, trimming "à" (C3 A0) from the end would cut off its second byte.
    case 1: return p[0] < 0x80 && is_white_space(p[0]);
    case 2: return (p[0] & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80 &&
                   is_white_space((std::uint32_t{p[0] & 0x1Fu} << 6) | (p[1] & 0x3Fu));
    // The ideographic space E3 80 80 has the payload bits 3, 0 and 0, which join to 3 << 12 =
    // 0x3000.
    case 3: return (p[0] & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 &&
                   is_white_space((std::uint32_t{p[0] & 0x0Fu} << 12) |
                                  (std::uint32_t{p[1] & 0x3Fu} << 6) | (p[2] & 0x3Fu));
  }
  return false;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    std::size_t len = 0;
    for (std::size_t k = 1; k <= 3 && begin + k <= end; ++k)
      if (white_space_at(bytes + begin, k)) { len = k; break; }
    if (len == 0) break;
    begin += len;
  }
  while (end > begin) {
    std::size_t len = 0;
    for (std::size_t k = 1; k <= 3 && end - k >= begin; ++k)
      if (white_space_at(bytes + end - k, k)) { len = k; break; }
    if (len == 0) break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

}  // namespace brevanto::i18n
