// Small helpers the Brush Strokes, Distort, Stylize and Texture arms share: a window
// pixel's document position and the colour of a pixel as luminance. Kept in their own
// namespace so that the group files can be compiled together in one unity batch.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "algo/filter/artistic/artistic_fx.hpp"
#include "base/numeric.hpp"

namespace brevanto::artistic::group_fx {

// The document column and row of the pixel with storage index i.
inline std::int32_t pos_x(const artistic_fx::Win& w, std::size_t i) {
  return static_cast<std::int32_t>(w.x0 + static_cast<std::int64_t>(i % w.width));
}
inline std::int32_t pos_y(const artistic_fx::Win& w, std::size_t i) {
  return static_cast<std::int32_t>(w.y0 + static_cast<std::int64_t>(i / w.width));
}
inline float lum_of(const float* c) { return artistic_fx::lum(c[0], c[1], c[2]); }
// floor to a 32-bit lattice index, saturating (NaN gives 0).
inline std::int32_t floor_index(float v) { return sat_i32(std::floor(static_cast<double>(v))); }

}  // namespace brevanto::artistic::group_fx
