#include "base/white_space.hpp"

#include <cstddef>
#include <cstdint>

namespace brevanto::unicode {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

namespace {

// Whether the `len` bytes at `p` are the shortest UTF-8 form of a White_Space character
// (every White_Space character is at most three bytes long; an overlong form is no
// character at all).
bool white_space_at(const unsigned char* p, std::size_t len) {
  switch (len) {
    case 1: return p[0] < 0x80 && is_white_space(p[0]);
    case 2: {
      if ((p[0] & 0xE0) != 0xC0 || (p[1] & 0xC0) != 0x80) return false;
      const char32_t c = (char32_t{p[0] & 0x1Fu} << 6) | (p[1] & 0x3Fu);
      return c >= 0x80 && is_white_space(c);
    }
    case 3: {
      if ((p[0] & 0xF0) != 0xE0 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return false;
      const char32_t c =
          (char32_t{p[0] & 0x0Fu} << 12) | (char32_t{p[1] & 0x3Fu} << 6) | (p[2] & 0x3Fu);
      return c >= 0x800 && is_white_space(c);
    }
  }
  return false;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    std::size_t len = 0;
    for (std::size_t k = 1; k <= 3 && k <= end - begin; ++k)
      if (white_space_at(bytes + begin, k)) { len = k; break; }
    if (len == 0) break;
    begin += len;
  }
  // Only the bytes between `begin` and `end` are looked at: a short text never makes the
  // backward scan read before its start.
  while (end > begin) {
    std::size_t len = 0;
    for (std::size_t k = 1; k <= 3 && k <= end - begin; ++k)
      if (white_space_at(bytes + end - k, k)) { len = k; break; }
    if (len == 0) break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

}  // namespace brevanto::unicode
