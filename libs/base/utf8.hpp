// UTF-8 well-formedness as Unicode defines it (no overlong forms, no encoded surrogates,
// nothing above U+10FFFF), and the lossy decoding of bytes that may not be UTF-8: each
// ill-formed sequence becomes one U+FFFD, "ill-formed sequence" meaning its maximal
// subpart (the longest start of a well-formed sequence) or else the one byte, as the
// Unicode standard recommends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevanto::utf8 {

// What a lead byte c >= 0x80 asks of the bytes after it: the length of its sequence (0
// when no well-formed sequence starts with c) and the allowed range [lo, hi] of the second
// byte, which rules out overlong forms, encoded surrogates and code points above U+10FFFF.
// Every further byte lies in [0x80, 0xBF].
struct Lead {
  int length;
  unsigned lo, hi;
};
inline Lead lead_of(unsigned c) {
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  if (c >= 0xE1 && c <= 0xEC) return {3, 0x80, 0xBF};
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c >= 0xEE && c <= 0xEF) return {3, 0x80, 0xBF};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// How many bytes from the lead byte p[0] on belong to its sequence as far as it goes, up
// to the sequence's length and the end of the input: the sequence's maximal subpart.
inline int continued_length(const char* p, const char* end, const Lead& lead) {
  int k = 1;
  for (; k < lead.length && p + k < end; ++k) {
    const unsigned b = static_cast<unsigned char>(p[k]);
    if (k == 1 ? (b < lead.lo || b > lead.hi) : (b < 0x80 || b > 0xBF)) break;
  }
  return k;
}

// The length of the well-formed sequence starting with the byte p[0] >= 0x80; 0 when the
// bytes are not well-formed (overlong forms, encoded surrogates, code points above
// U+10FFFF, stray continuation bytes); -1 when the input ends inside a sequence that was
// well-formed so far.
inline int sequence_length(const char* p, const char* end) {
  const Lead lead = lead_of(static_cast<unsigned char>(p[0]));
  if (lead.length == 0) return 0;
  const int k = continued_length(p, end, lead);
  if (k == lead.length) return k;
  return p + k >= end ? -1 : 0;
}

// The bytes a lossy reader takes together at p[0] >= 0x80: n > 0 for a well-formed
// sequence of n bytes; -k for an ill-formed one, k >= 1 being its maximal subpart (the
// longest start of a well-formed sequence, or the one byte), which becomes one U+FFFD.
inline int lossy_step(const char* p, const char* end) {
  const Lead lead = lead_of(static_cast<unsigned char>(p[0]));
  if (lead.length == 0) return -1;
  const int k = continued_length(p, end, lead);
  return k == lead.length ? k : -k;
}

// Whether the bytes are well-formed UTF-8 as a whole (an input ending inside a sequence
// is not).
inline bool is_well_formed(std::string_view bytes) {
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while (p < end) {
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
    const int n = sequence_length(p, end);
    if (n <= 0) return false;
    p += n;
  }
  return true;
}

// The bytes as UTF-8 text: well-formed sequences copied, each ill-formed one (as
// lossy_step takes it) replaced by U+FFFD.
std::string decode_lossy(std::string_view bytes);

// The code point starting at s[i] of well-formed text (as decode_lossy produces) and its
// length in bytes. Never reads past the end: a sequence cut short there gives U+FFFD and 1.
std::pair<char32_t, std::size_t> code_point_at(std::string_view s, std::size_t i);

// Appends the UTF-8 form of the code point c (at most U+10FFFF).
void append(std::string& out, char32_t c);

// The UTF-16 code units of the bytes read as UTF-8 (each ill-formed sequence as U+FFFD, as
// decode_lossy takes it): at most `limit` units, a surrogate pair never split at the limit.
std::vector<std::uint16_t> to_utf16(std::string_view bytes, std::size_t limit = SIZE_MAX);

// Whether c has the Unicode White_Space property (ASCII blanks, NEL, no-break spaces, the
// typographic spaces, line and paragraph separators, the ideographic space).
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Latin-1 bytes appended to `out` as UTF-8 (each byte is the code point of the same value).
void append_latin1(std::string& out, std::string_view latin1);

// `text` without White_Space characters at either end. Bytes that are not well-formed
// UTF-8 are never white space, and only bytes of `text` are ever read.
std::string_view trim_white_space(std::string_view text);

}  // namespace brevanto::utf8
