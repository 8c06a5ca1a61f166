// Big-endian reading and writing of the ICC number encodings, shared by the profile
// reader and writer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace brevanto::icc_bytes {

inline std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}
inline std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
inline double s15f16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<double>(static_cast<std::int32_t>(u32(b, at))) / 65536.0;
}
inline constexpr std::uint32_t sig(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
         std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}

inline void put_u16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
inline void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// The four signature bytes as text, invalid UTF-8 replaced, quoted and escaped.
std::string quoted_sig(std::span<const std::uint8_t> four);

}  // namespace brevanto::icc_bytes
