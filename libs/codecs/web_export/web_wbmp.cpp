/*
 * Packs one byte per pixel into a one-bit WBMP: two zero bytes, width and height as
 * variable-length integers, then rows padded to whole bytes, where a non-zero pixel becomes a set
 * bit.
 */
#include <algorithm>

#include "codecs/web_export/web.hpp"

namespace brevanto::codecs::web {

void put_multibyte(Bytes& out, std::uint32_t value) {
  int groups = 1;
  while (groups < 5 && (value >> (7 * groups)) != 0) ++groups;
  // Groups of seven bits go out highest first, the top bit marking that more follow: 300 becomes
  // 0x82 0x2C. Zero still takes one byte, and five groups cover all 32 bits.
  for (int g = groups - 1; g >= 0; --g) {
    const auto bits = static_cast<std::uint8_t>((value >> (7 * g)) & 0x7F);
    out.push_back(g > 0 ? static_cast<std::uint8_t>(bits | 0x80) : bits);
  }
}

std::expected<Bytes, CodecError> encode_wbmp(std::uint32_t width, std::uint32_t height,
                                             std::span<const std::uint8_t> pixels) {
  if (width == 0 || height == 0 || pixels.size() != std::uint64_t{width} * height)
    return std::unexpected(CodecError::invalid("WBMP size must match the pixel data"));
  const std::size_t row_bytes = (std::size_t{width} + 7) / 8;
  Bytes out = {0x00, 0x00};
  put_multibyte(out, width);
  put_multibyte(out, height);
  out.reserve(out.size() + row_bytes * height);
  Bytes row(row_bytes);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    const std::uint8_t* src = pixels.data() + std::size_t{y} * width;
    for (std::uint32_t x = 0; x < width; ++x)
      if (src[x] != 0) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

}  // namespace brevanto::codecs::web
