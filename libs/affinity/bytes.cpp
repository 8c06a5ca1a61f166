/*
 * Turns raw bytes into clean UTF-8 and into a checksum, the two helpers that need more than a few
 * shifts. Both accept an empty span, giving an empty string and a CRC of 0.
 */
#include "affinity/bytes.hpp"

#include <zlib.h>

#include <algorithm>

namespace brevanto::affinity {

std::string utf8_text(std::span<const std::uint8_t> b) {
  std::string out;
  out.reserve(b.size());
  const char* replacement = "\xEF\xBF\xBD";
  std::size_t i = 0;
  while (i < b.size()) {
    const std::uint8_t c = b[i];
    std::size_t len = 0;
    std::uint32_t lo = 0;
    if (c < 0x80) len = 1;
    else if (c >= 0xC2 && c <= 0xDF) len = 2, lo = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, lo = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, lo = 0x10000;
    bool ok = len > 0 && i + len <= b.size();
    // Keeps the payload bits of the lead byte: for length 3 the mask is 0x0F, so 0xE4 contributes
    // 4.
    std::uint32_t cp = len == 1 ? c : (c & (0xFF >> (len + 1)));
    for (std::size_t k = 1; ok && k < len; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past U+10FFFF: E0 80 80 decodes to 0, below
    // the 0x800 minimum for three bytes.
    if (ok && len > 1 && (cp < lo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (ok) {
      out.append(reinterpret_cast<const char*>(b.data() + i), len);
      i += len;
    } else {
      out += replacement;
      // Skip the lead byte and any continuation bytes that belonged to it.
      ++i;
      while (i < b.size() && (b[i] & 0xC0) == 0x80 && len > 1) ++i;
    }
  }
  return out;
}

std::uint32_t crc32_of(std::span<const std::uint8_t> b) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  std::size_t at = 0;
  while (at < b.size()) {
    // zlib takes a 32-bit length, so larger spans are fed in 1 GiB pieces.
    const auto n = static_cast<uInt>(std::min<std::size_t>(b.size() - at, 1u << 30));
    crc = ::crc32(crc, b.data() + at, n);
    at += n;
  }
  return static_cast<std::uint32_t>(crc);
}

}  // namespace brevanto::affinity
