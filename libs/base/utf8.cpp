/*
 * Converts between UTF-8 bytes, code points, UTF-16 units and Latin-1, and trims white space from
 * UTF-8 text. Bytes of unknown quality go through decode_lossy first, since code_point_at checks
 * only that enough bytes remain, not that they are well-formed; to_utf16 chains the two in that
 * order. Trimming skips decoding and matches raw bytes at each end, so it returns a view into the
 * caller's text, which must outlive it.
 */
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
    // The run grows across well-formed sequences and stops at an ASCII byte or an ill-formed one,
    // so good bytes are copied in blocks. For "a", E2 82, "b", the run "a" is copied, lossy_step
    // gives -2, one U+FFFD replaces both bytes, and "b" starts the next run.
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
  // The lead byte alone picks the length here, so i must be below s.size() and at the start of a
  // sequence.
  if (b0 < 0xE0 && i + 1 < s.size()) return {char32_t(b0 & 0x1F) << 6 | (b(1) & 0x3F), 2};
  if (b0 >= 0xE0 && b0 < 0xF0 && i + 2 < s.size())
    return {char32_t(b0 & 0x0F) << 12 | char32_t(b(1) & 0x3F) << 6 | (b(2) & 0x3F), 3};
  if (b0 >= 0xF0 && i + 3 < s.size())
    return {char32_t(b0 & 0x07) << 18 | char32_t(b(1) & 0x3F) << 12 |
                char32_t(b(2) & 0x3F) << 6 | (b(3) & 0x3F),
            4};
  return {0xFFFD, 1};
}

std::vector<std::uint16_t> to_utf16(std::string_view bytes, std::size_t limit) {
  const std::string text = decode_lossy(bytes);
  std::vector<std::uint16_t> units;
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, len] = code_point_at(text, i);
    i += len;
    if (c >= 0x10000) {
      // A character that doesn't fit ends the output, so the result can be one unit short of the
      // limit. U+1F600 leaves 0xF600 after the subtraction and becomes D83D DE00.
      if (units.size() + 2 > limit) break;
      units.push_back(static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      if (units.size() + 1 > limit) break;
      units.push_back(static_cast<std::uint16_t>(c));
    }
  }
  return units;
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

namespace {

// Whether the `len` bytes at `p` are the shortest UTF-8 form of a White_Space character
// (every White_Space character is at most three bytes long; an overlong form is no
// character at all).
bool white_space_bytes_at(const unsigned char* p, std::size_t len) {
  switch (len) {
    // The bound matters because 0x85 and 0xA0 are White_Space as code points, but as single bytes
    // they are only continuation bytes.
    case 1: return p[0] < 0x80 && is_white_space(p[0]);
    case 2: {
      if ((p[0] & 0xE0) != 0xC0 || (p[1] & 0xC0) != 0x80) return false;
      const char32_t c = (char32_t{p[0] & 0x1Fu} << 6) | (p[1] & 0x3Fu);
      // C0 A0 decodes to 0x20, and this lower bound rejects it as overlong.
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

void append_latin1(std::string& out, std::string_view latin1) {
  for (const unsigned char c : latin1) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // 0xE9 becomes C3 A9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

std::string_view trim_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    std::size_t len = 0;
    for (std::size_t k = 1; k <= 3 && k <= end - begin; ++k)
      if (white_space_bytes_at(bytes + begin, k)) { len = k; break; }
    if (len == 0) break;
    begin += len;
  }
  // Only the bytes between `begin` and `end` are looked at: a short text never makes the
  // backward scan read before its start.
  while (end > begin) {
    std::size_t len = 0;
    // Tries the last one, two, then three bytes; a length matches only if its first byte is a lead
    // of that length. For E2 80 83 (U+2003), only k = 3 succeeds.
    for (std::size_t k = 1; k <= 3 && k <= end - begin; ++k)
      if (white_space_bytes_at(bytes + end - k, k)) { len = k; break; }
    if (len == 0) break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

}  // namespace brevanto::utf8
