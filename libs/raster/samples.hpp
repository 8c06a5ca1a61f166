// Runs of samples between tile bytes and normalised floats, for the surface's region,
// conversion and reader loops. Each value follows the per-sample rules of pixel.hpp
// exactly; these only spare the per-call dispatch on the sample type.
// Internal to the raster component.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "color/color.hpp"
#include "color/pixel.hpp"
#include "geom/geom.hpp"

namespace brevanto::raster_detail {

static_assert(std::endian::native == std::endian::little,
              "tile bytes are little-endian and are copied as host floats");

// k / 255 for every byte k, as decode_sample_u8 computes it.
const std::array<float, 256>& u8_to_float();

// Byte offset of pixel (x, y) within its tile.
inline std::size_t pixel_offset(std::int64_t x, std::int64_t y, std::size_t bpp) {
  return ((static_cast<std::size_t>(y & 255) << 8) | static_cast<std::size_t>(x & 255)) * bpp;
}

// Decodes n consecutive 8-bit samples: decode_sample_u8 of each (eight at a time).
void decode_samples_u8(const std::uint8_t* src, std::size_t n, float* dst);

// Decodes n consecutive samples.
inline void decode_samples(const std::uint8_t* src, SampleType st, std::size_t n, float* dst) {
  switch (st) {
    case SampleType::U8:
      // A pixel or two through the table here; runs through the vector loop.
      if (n < 16) {
        const auto& lut = u8_to_float();
        for (std::size_t i = 0; i < n; ++i) dst[i] = lut[src[i]];
      } else {
        decode_samples_u8(src, n, dst);
      }
      break;
    case SampleType::U16:
      for (std::size_t i = 0; i < n; ++i)
        dst[i] = decode_sample_u16(
            static_cast<std::uint16_t>(src[2 * i] | (src[2 * i + 1] << 8)));
      break;
    case SampleType::F32:
    default:
      std::memcpy(dst, src, n * sizeof(float));
      break;
  }
}

// Encodes n consecutive 8-bit samples: encode_sample_u8 of each (eight at a time).
void encode_samples_u8(const float* src, std::size_t n, std::uint8_t* dst);

// Encodes n consecutive samples.
inline void encode_samples(const float* src, SampleType st, std::size_t n, std::uint8_t* dst) {
  switch (st) {
    case SampleType::U8:
      encode_samples_u8(src, n, dst);
      break;
    case SampleType::U16:
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t k = encode_sample_u16(src[i]);
        dst[2 * i] = static_cast<std::uint8_t>(k & 0xff);
        dst[2 * i + 1] = static_cast<std::uint8_t>(k >> 8);
      }
      break;
    case SampleType::F32:
    default:
      std::memcpy(dst, src, n * sizeof(float));
      break;
  }
}

// Whether every row of a tile's bytes equals `row`, the bytes of one tile row (a row of
// default pixels, say).
inline bool every_row_is(const std::uint8_t* tile, std::span<const std::uint8_t> row) {
  for (std::size_t y = 0; y < std::size_t{kTileSize}; ++y)
    if (std::memcmp(tile + y * row.size(), row.data(), row.size()) != 0) return false;
  return true;
}

// The width of a rectangle as a count, 0 when it is empty.
inline std::size_t width_of(const Rect& r) {
  return r.is_empty() ? 0 : static_cast<std::size_t>(r.width());
}

}  // namespace brevanto::raster_detail
