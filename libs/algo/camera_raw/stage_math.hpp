// Small helpers the develop stages share: smoothstep, the NaN-keeping clamp, the stages'
// luminance, the total order of floats and the row loop.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "algo/camera_raw/develop.hpp"
#include "algo/photo_util/par_rows.hpp"

namespace brevanto::camera_raw::stage {

// x² (3 − 2x), for x already within 0..1.
inline float smoothstep(float x) {
  return x * x * (3.0f - 2.0f * x);
}
// Below lo gives lo, above hi gives hi; a NaN stays NaN.
inline float clampf(float v, float lo, float hi) {
  return std::clamp(v, lo, hi);
}
// 0.2126 R + 0.7152 G + 0.0722 B on the values as they stand.
inline float luma(float r, float g, float b) {
  return 0.2126f * r + 0.7152f * g + 0.0722f * b;
}
inline float luma(const Rgba& p) {
  return luma(p[0], p[1], p[2]);
}

// A key whose integer order is the total order of 32-bit floats (−NaN < −inf < … < −0 <
// +0 < … < +inf < +NaN).
inline std::int32_t total_key(float v) {
  const auto bits = std::bit_cast<std::int32_t>(v);
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

// body(y, row) for every row of `width` pixels, on the parallel driver.
template <class F>
void rows(std::span<Rgba> pixels, std::size_t width, F&& body) {
  photo_util::par_rows(pixels, width, [&](std::size_t y, std::span<Rgba> row) { body(y, row); });
}

}  // namespace brevanto::camera_raw::stage
