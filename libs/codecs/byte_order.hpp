// Reading and writing 16-, 32- and 64-bit integers stored big- or little-endian in file
// structures (TIFF and EXIF, PNG chunks, JPEG segments, ICO directories, QOI headers).
#pragma once

#include <cstdint>

namespace brevanto::codecs::byte_order {

// Reads in the structure's byte order; callers have checked the bounds.
inline std::uint16_t rd16(const std::uint8_t* p, bool be) {
  return be ? static_cast<std::uint16_t>((p[0] << 8) | p[1]) : static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t rd32(const std::uint8_t* p, bool be) {
  return be ? (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3]
            : (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}
inline std::uint64_t rd64(const std::uint8_t* p, bool be) {
  return be ? (std::uint64_t{rd32(p, true)} << 32) | rd32(p + 4, true)
            : (std::uint64_t{rd32(p + 4, false)} << 32) | rd32(p, false);
}
inline void wr16(std::uint8_t* p, std::uint16_t v, bool be) {
  for (int i = 0; i < 2; ++i) p[be ? 1 - i : i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void wr32(std::uint8_t* p, std::uint32_t v, bool be) {
  for (int i = 0; i < 4; ++i) p[be ? 3 - i : i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// [at, at + len) lies inside a structure of n bytes, without overflow.
inline bool fits(std::uint64_t at, std::uint64_t len, std::uint64_t n) { return at <= n && len <= n - at; }

}  // namespace brevanto::codecs::byte_order
