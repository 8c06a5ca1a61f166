// Builds PNG files chunk by chunk (CRC-32 and zlib from zlib) for tests that need chunks
// no writer produces on demand: text chunks with bad CRCs, eXIf, pHYs, huge headers.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

namespace brevanto::png_builder {

using Bytes = std::vector<std::uint8_t>;

inline void be32(Bytes& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline Bytes zlib(const Bytes& raw) {
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(n);
  compress(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()));
  out.resize(n);
  return out;
}

inline constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

struct Png {
  Bytes data = Bytes(std::begin(kPngSignature), std::end(kPngSignature));

  Png& chunk(std::string_view type, const Bytes& body, bool good_crc = true) {
    be32(data, static_cast<std::uint32_t>(body.size()));
    const std::size_t start = data.size();
    data.insert(data.end(), type.begin(), type.end());
    data.insert(data.end(), body.begin(), body.end());
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, data.data() + start, static_cast<uInt>(body.size() + 4)));
    be32(data, good_crc ? crc : crc ^ 1u);
    return *this;
  }
  // IHDR of an 8-bit image of the colour type (0 gray, 2 RGB, 6 RGBA).
  Png& ihdr(std::uint32_t w, std::uint32_t h, std::uint8_t color = 0, std::uint8_t depth = 8) {
    Bytes b;
    be32(b, w);
    be32(b, h);
    for (std::uint8_t v : {depth, color, std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}}) b.push_back(v);
    return chunk("IHDR", b);
  }
  // Image data of an 8-bit gray image: every pixel `value`.
  Png& gray_idat(std::uint32_t w, std::uint32_t h, std::uint8_t value) {
    Bytes raw;
    for (std::uint32_t y = 0; y < h; ++y) {
      raw.push_back(0);
      raw.insert(raw.end(), w, value);
    }
    return chunk("IDAT", zlib(raw));
  }
  Png& text(std::string_view key, std::string_view value, bool good_crc = true) {
    Bytes b = bytes(key);
    b.push_back(0);
    const Bytes v = bytes(value);
    b.insert(b.end(), v.begin(), v.end());
    return chunk("tEXt", b, good_crc);
  }
  Png& ztext(std::string_view key, const Bytes& latin1, std::uint8_t method = 0, bool corrupt = false) {
    Bytes b = bytes(key);
    b.push_back(0);
    b.push_back(method);
    Bytes z = zlib(latin1);
    if (corrupt) z[0] ^= 0x55;  // a broken zlib header: nothing inflates
    b.insert(b.end(), z.begin(), z.end());
    return chunk("zTXt", b);
  }
  Png& itext(std::string_view key, std::string_view value, bool compressed = false) {
    Bytes b = bytes(key);
    for (std::uint8_t v : {std::uint8_t{0}, std::uint8_t{compressed}, std::uint8_t{0}}) b.push_back(v);
    b.insert(b.end(), {'e', 'n', 0, 0});
    const Bytes v = compressed ? zlib(bytes(value)) : bytes(value);
    b.insert(b.end(), v.begin(), v.end());
    return chunk("iTXt", b);
  }
  Png& phys(std::uint32_t x, std::uint32_t y, std::uint8_t unit) {
    Bytes b;
    be32(b, x);
    be32(b, y);
    b.push_back(unit);
    return chunk("pHYs", b);
  }
  Png& end() { return chunk("IEND", {}); }
};

}  // namespace brevanto::png_builder
