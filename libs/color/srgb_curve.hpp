// The sRGB transfer curve (IEC 61966-2-1) in single precision: the one definition every
// library uses. Decoding takes a gamma-encoded channel to linear light, encoding the
// reverse. Callers pick the clamping rule by name:
//
//   srgb_decode_unclamped, srgb_encode_unclamped  the curve itself: values below 0 follow
//       the linear segment, values above 1 the power segment, NaN stays NaN;
//   srgb_decode_nonnegative, srgb_encode_nonnegative  negative values and NaN become 0
//       first, with no upper bound, so unbounded (32-bit) values survive;
//   srgb_encode  clamped to 0..1 first (NaN passes through), for colours that must land
//       in the sRGB gamut.
//
// Inline, because the compositor and the adjustments call them per pixel.
#pragma once

#include <cmath>

namespace brevanto {

inline float srgb_decode_unclamped(float v) {
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

inline float srgb_encode_unclamped(float v) {
  return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

inline float srgb_decode_nonnegative(float v) { return srgb_decode_unclamped(v > 0.0f ? v : 0.0f); }

inline float srgb_encode_nonnegative(float v) { return srgb_encode_unclamped(v > 0.0f ? v : 0.0f); }

inline float srgb_encode(float v) {
  if (v < 0.0f) v = 0.0f;
  if (v > 1.0f) v = 1.0f;
  return srgb_encode_unclamped(v);
}

}  // namespace brevanto
