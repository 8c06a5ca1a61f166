// The one pixel conversion the render kernels share: a pixel of a float image's samples
// read as straight sRGB RGBA (alpha 1 without an alpha channel) and RGBA written back in
// the image's colour mode, the pixel's channel count kept.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

#include "color/pixel.hpp"

namespace brevanto::render {

inline constexpr std::size_t kPixelMax = 8;

inline std::array<float, 4> pixel_rgba(const PixelFormat& f, const float* px, std::size_t c) {
  std::array<float, kPixelMax> buf{};
  std::copy_n(px, std::min(c, kPixelMax), buf.begin());
  return to_rgba(f, buf);
}

// Writes rgba into the pixel; with `keep_alpha` the pixel's own alpha sample stays as it was.
inline void store_rgba(const PixelFormat& f, float* px, std::size_t c, std::array<float, 4> rgba,
                       bool keep_alpha) {
  std::array<float, kPixelMax> back{};
  const float own = f.alpha && c > 0 ? px[c - 1] : 1.0f;
  if (keep_alpha) rgba[3] = own;
  const std::size_t got = from_rgba_into(f, rgba, back);
  std::copy_n(back.begin(), std::min(got, c), px);
  if (keep_alpha && f.alpha && c > 0) px[c - 1] = own;
}

}  // namespace brevanto::render
