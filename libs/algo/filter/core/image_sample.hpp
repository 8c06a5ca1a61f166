// The inside case of Image::sample, inline, for kernels that take many samples a pixel.
//
// InsideSampler<CH> holds an image of CH channels and the rectangle where every read is a
// stored sample (the area intersected with the image). sample(alpha, x, y, out) computes
// Image::sample(mode, area, alpha, out, x, y) for an `out` of CH slots when all four taps
// of the bilinear window lie inside that rectangle, and returns false (leaving `out`
// untouched) when they do not; the caller then asks Image::sample, whose edge handling
// applies. Inside, the edge mode does not matter: every mode reads the stored sample.
//
// The arithmetic is Image::sample's to the bit: the same position split, weights and tap
// order, zero and NaN weights skipped, colour alpha-weighted and divided by the total under
// the alpha flag (Image::sample itself uses this for its inside case). Kernels compiled for
// wider instruction sets (BREVANTO_CPU_CLONES) inline it, so the floors become single
// instructions there; the operations stay the same IEEE ones.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "algo/filter/core/image.hpp"
#include "base/numeric.hpp"

namespace brevanto::image {

// A floored coordinate as sat_i32 gives it, without the call where the value is in range.
inline std::int32_t floor_index(float v) {
  if (v > -2147483648.0f && v < 2147483648.0f) return static_cast<std::int32_t>(v);
  return sat_i32(v);
}

template <std::size_t CH>
struct InsideSampler {
  const float* base = nullptr;       // the sample of pixel (rect.x0, rect.y0)
  std::size_t stride = 0;            // samples per image row
  std::int64_t ox = 0, oy = 0;       // the image's origin
  std::int64_t lo_x = 0, hi_x = 0;   // taps x with lo_x <= x < hi_x read stored samples
  std::int64_t lo_y = 0, hi_y = 0;

  InsideSampler(const Image& img, const Rect& area)
      : base(img.samples.data()),
        stride(img.width() * CH),
        ox(img.rect.x0),
        oy(img.rect.y0),
        lo_x(area.x0 > img.rect.x0 ? area.x0 : img.rect.x0),
        hi_x(area.x1 < img.rect.x1 ? area.x1 : img.rect.x1),
        lo_y(area.y0 > img.rect.y0 ? area.y0 : img.rect.y0),
        hi_y(area.y1 < img.rect.y1 ? area.y1 : img.rect.y1) {}

  [[gnu::always_inline]] bool sample(bool alpha, float x, float y, float* out) const {
    const float xs = x - 0.5f, ys = y - 0.5f;
    const float flx = std::floor(xs), fly = std::floor(ys);
    const std::int32_t ix = floor_index(flx), iy = floor_index(fly);
    if (!(ix >= lo_x && std::int64_t{ix} + 1 < hi_x && iy >= lo_y && std::int64_t{iy} + 1 < hi_y)) return false;
    const float fx = xs - flx, fy = ys - fly;
    const float w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    const float* p00 = base + static_cast<std::size_t>(iy - oy) * stride + static_cast<std::size_t>(ix - ox) * CH;
    const float* px[4] = {p00, p00 + CH, p00 + stride, p00 + stride + CH};
    if constexpr (CH == 4) {
      // Four lanes at once, each doing its channel's scalar operations; under the alpha flag
      // the last lane's sums are not used (the total is summed on its own, as below).
      typedef float V4 __attribute__((vector_size(16)));
      V4 acc = {};
      float total = 0.0f;
      for (std::size_t t = 0; t < 4; ++t) {
        if (!(w[t] > 0.0f)) continue;
        V4 v;
        std::memcpy(&v, px[t], sizeof v);
        if (!alpha) {
          acc = acc + w[t] * v;
        } else {
          const float wa = w[t] * px[t][3];
          acc = acc + wa * v;
          total += wa;
        }
      }
      if (alpha) {
        if (total > 0.0f) acc = acc / total;
        acc[3] = total;
      }
      std::memcpy(out, &acc, sizeof acc);
      return true;
    }
    float acc[CH] = {};
    if (!alpha) {
      for (std::size_t t = 0; t < 4; ++t) {
        if (!(w[t] > 0.0f)) continue;
        for (std::size_t c = 0; c < CH; ++c) acc[c] += w[t] * px[t][c];
      }
      for (std::size_t c = 0; c < CH; ++c) out[c] = acc[c];
      return true;
    }
    float total = 0.0f;
    for (std::size_t t = 0; t < 4; ++t) {
      if (!(w[t] > 0.0f)) continue;
      const float a = px[t][CH - 1];
      for (std::size_t c = 0; c + 1 < CH; ++c) acc[c] += w[t] * a * px[t][c];
      total += w[t] * a;
    }
    if (CH > 1 && total > 0.0f)
      for (std::size_t c = 0; c + 1 < CH; ++c) acc[c] /= total;
    for (std::size_t c = 0; c + 1 < CH; ++c) out[c] = acc[c];
    out[CH - 1] = total;
    return true;
  }
};

}  // namespace brevanto::image
