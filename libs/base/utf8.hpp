// UTF-8 well-formedness as Unicode defines it (no overlong forms, no encoded surrogates,
// nothing above U+10FFFF), and the lossy decoding of bytes that may not be UTF-8: each
// ill-formed sequence becomes one U+FFFD, "ill-formed sequence" meaning its maximal
// subpart (the longest start of a well-formed sequence) or else the one byte, as the
// Unicode standard recommends.
#pragma once

#include <string>
#include <string_view>

namespace brevanto::utf8 {

// The length of the well-formed sequence starting with the byte p[0] >= 0x80; 0 when the
// bytes are not well-formed (overlong forms, encoded surrogates, code points above
// U+10FFFF, stray continuation bytes); -1 when the input ends inside a sequence that was
// well-formed so far.
inline int sequence_length(const char* p, const char* end) {
  const unsigned c = static_cast<unsigned char>(p[0]);
  int n;
  unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c == 0xE0) {
    n = 3, lo = 0xA0;
  } else if (c >= 0xE1 && c <= 0xEC) {
    n = 3;
  } else if (c == 0xED) {
    n = 3, hi = 0x9F;
  } else if (c >= 0xEE && c <= 0xEF) {
    n = 3;
  } else if (c == 0xF0) {
    n = 4, lo = 0x90;
  } else if (c >= 0xF1 && c <= 0xF3) {
    n = 4;
  } else if (c == 0xF4) {
    n = 4, hi = 0x8F;
  } else {
    return 0;
  }
  for (int i = 1; i < n; ++i) {
    if (p + i >= end) return -1;
    const unsigned b = static_cast<unsigned char>(p[i]);
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
  }
  return n;
}

// The bytes a lossy reader takes together at p[0] >= 0x80: n > 0 for a well-formed
// sequence of n bytes; -k for an ill-formed one, k >= 1 being its maximal subpart (the
// longest start of a well-formed sequence, or the one byte), which becomes one U+FFFD.
inline int lossy_step(const char* p, const char* end) {
  const int n = sequence_length(p, end);
  if (n > 0) return n;
  const unsigned c = static_cast<unsigned char>(p[0]);
  int want;
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) want = 2;
  else if (c == 0xE0) want = 3, lo = 0xA0;
  else if (c >= 0xE1 && c <= 0xEC) want = 3;
  else if (c == 0xED) want = 3, hi = 0x9F;
  else if (c >= 0xEE && c <= 0xEF) want = 3;
  else if (c == 0xF0) want = 4, lo = 0x90;
  else if (c >= 0xF1 && c <= 0xF3) want = 4;
  else if (c == 0xF4) want = 4, hi = 0x8F;
  else return -1;
  int k = 1;
  for (; k < want && p + k < end; ++k) {
    const unsigned b = static_cast<unsigned char>(p[k]);
    if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
  }
  return -k;
}

// The bytes as UTF-8 text: well-formed sequences copied, each ill-formed one (as
// lossy_step takes it) replaced by U+FFFD.
std::string decode_lossy(std::string_view bytes);

}  // namespace brevanto::utf8
