#include "base/utf8.hpp"

namespace brevanto::utf8 {

std::string decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p != end) {
    const char* run = p;
    while (p != end && static_cast<unsigned char>(*p) < 0x80) ++p;
    while (p != end && static_cast<unsigned char>(*p) >= 0x80) {
      const int n = lossy_step(p, end);
      if (n < 0) break;
      p += n;
    }
    out.append(run, static_cast<std::size_t>(p - run));
    if (p != end && static_cast<unsigned char>(*p) >= 0x80) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      p += -lossy_step(p, end);
    }
  }
  return out;
}

std::pair<char32_t, std::size_t> code_point_at(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char b0 = b(0);
  if (b0 < 0x80) return {b0, 1};
  if (b0 < 0xE0 && i + 1 < s.size()) return {char32_t(b0 & 0x1F) << 6 | (b(1) & 0x3F), 2};
  if (b0 >= 0xE0 && b0 < 0xF0 && i + 2 < s.size())
    return {char32_t(b0 & 0x0F) << 12 | char32_t(b(1) & 0x3F) << 6 | (b(2) & 0x3F), 3};
  if (b0 >= 0xF0 && i + 3 < s.size())
    return {char32_t(b0 & 0x07) << 18 | char32_t(b(1) & 0x3F) << 12 |
                char32_t(b(2) & 0x3F) << 6 | (b(3) & 0x3F),
            4};
  return {0xFFFD, 1};
}

void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const auto [c, len] = code_point_at(s, begin);
    if (!is_white_space(c)) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = end - 1;  // back to the lead byte of the last code point
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    if (!is_white_space(code_point_at(s, start).first)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

}  // namespace brevanto::utf8
