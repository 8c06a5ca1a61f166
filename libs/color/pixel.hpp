// Pixel samples: the meeting point of encoded pixel bytes and normalised 32-bit floats.
//
// A pixel is a sequence of normalised floats, colour channels first, then alpha when the
// format has one. Encoded, sample i starts at byte i * bytes(sample type):
//   U8   byte k               <-> k / 255
//   U16  little-endian u16 k  <-> k / 65535
//   F32  little-endian float  <-> the float as stored (never clamped)
// All arithmetic is single precision. Buffers are sized by the caller from the format;
// these functions neither grow nor pad a short buffer.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "color/color.hpp"

namespace brevanto {

// ---- One sample ---------------------------------------------------------------------

// Encodes a normalised value as an 8-bit sample: clamp to 0..1 (NaN passes the clamp),
// v * 255 + 0.5 in single precision, truncate toward zero (NaN gives 0), cap at 255.
// So 0.5 gives 128 and every k / 255 gives k.
inline std::uint8_t encode_sample_u8(float v) {
  if (v < 0.0f) v = 0.0f;
  if (v > 1.0f) v = 1.0f;
  const float x = v * 255.0f + 0.5f;
  if (std::isnan(x)) return 0;
  const unsigned u = static_cast<unsigned>(x);  // x is in [0.5, 255.5]
  return static_cast<std::uint8_t>(u > 255u ? 255u : u);
}

// The same rule for a 16-bit sample, with 65535 in place of 255.
inline std::uint16_t encode_sample_u16(float v) {
  if (v < 0.0f) v = 0.0f;
  if (v > 1.0f) v = 1.0f;
  const float x = v * 65535.0f + 0.5f;
  if (std::isnan(x)) return 0;
  const unsigned u = static_cast<unsigned>(x);  // x is in [0.5, 65535.5]
  return static_cast<std::uint16_t>(u > 65535u ? 65535u : u);
}

inline float decode_sample_u8(std::uint8_t k) { return static_cast<float>(k) / 255.0f; }
inline float decode_sample_u16(std::uint16_t k) { return static_cast<float>(k) / 65535.0f; }

// Reads sample `index` (counted in samples, not bytes) of an encoded buffer as a
// normalised float. Any sample type other than U8 and U16 is read as F32.
// Precondition: the sample's bytes lie inside `bytes`.
float read_sample(std::span<const std::uint8_t> bytes, SampleType sample, std::size_t index);

// ---- One pixel ----------------------------------------------------------------------

// Writes the first min(samples.size(), format.channels()) samples into `out` in the
// encoding of the format's sample type. `out` needs format.bytes_per_pixel() bytes.
void encode_pixel(PixelFormat format, std::span<const float> samples,
                  std::span<std::uint8_t> out);

// Converts one pixel's normalised samples from one format to another. Returns exactly
// to.channels() samples. Only the modes and alpha flags matter.
// Precondition: `samples` holds at least from.channels() values.
std::vector<float> convert_pixel(PixelFormat from, PixelFormat to, std::span<const float> samples);

// One pixel as straight sRGB RGBA floats. Alpha is 1 when the format has none.
// Not clamped (the Lab path comes back in 0..1; the CMYK formula may leave it).
// Precondition: `samples` holds at least format.channels() values.
std::array<float, 4> to_rgba(PixelFormat format, std::span<const float> samples);

// Straight sRGB RGBA floats as the samples of one pixel of `format` (format.channels()
// values; alpha appended unchanged when the format has alpha).
std::vector<float> from_rgba(PixelFormat format, std::array<float, 4> rgba);

// As from_rgba, writing into the front of `out`; returns the number of samples written
// (format.channels(), at most 5). Precondition: `out` has room for format.channels().
std::size_t from_rgba_into(PixelFormat format, std::array<float, 4> rgba, std::span<float> out);

// Grey from sRGB: (0.299 r + 0.587 g) + 0.114 b in single precision, not clamped.
inline float gray_of(float r, float g, float b) {
  return (0.299f * r + 0.587f * g) + 0.114f * b;
}

}  // namespace brevanto
