// Small pixel routines that many filters share: box blurs in place with repeated edges,
// the three-box Gaussian approximation in place, premultiplied windows and bilinear
// samples, un-premultiplying one pixel, and luma.
//
// Box passes keep their running sums in 64-bit floats, reading positions clamped to the
// line (edge pixels repeat), and always divide by 2r + 1. gauss_blur_n runs three box
// passes per direction whose widths follow the standard box construction for sigma (from
// 0.3; below it nothing happens). These are separate from the blur filters' own routines
// (algo/filter/blur/), which have rules of their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "algo/filter/core/image.hpp"
#include "color/color.hpp"

namespace brevanto::fxutil {

// One box pass of radius r along each row (width x channels samples per row); nothing for
// a width or radius of 0.
void box_rows_n(std::span<float> samples, std::size_t width, std::size_t channels,
                std::uint32_t radius, std::vector<float>& scratch);
// The same along each column; nothing for a height, width or radius of 0.
void box_cols_n(std::span<float> samples, std::size_t width, std::size_t height,
                std::size_t channels, std::uint32_t radius, std::vector<float>& scratch);
// Rows, then columns, with the same radius.
void box_blur_n(std::span<float> samples, std::size_t width, std::size_t height,
                std::size_t channels, std::uint32_t radius);
// The three box radii gauss_blur_n uses for a standard deviation of at least 0.3 (a
// first radius of 1 when all three would be 0).
std::array<std::uint32_t, 3> gauss_radii(float sigma);
// Three box passes along rows, then three along columns, approximating a Gaussian.
void gauss_blur_n(std::span<float> samples, std::size_t width, std::size_t height,
                  std::size_t channels, float sigma);

// The samples of `rect`, colour times alpha with the alpha flag (0 outside the image).
std::vector<float> premul_window(const image::Image& image, const Rect& rect, bool alpha);
// The four taps of the bilinear sample at (x, y), clamped into the non-empty `area`: the
// columns x0, x1 and rows y0, y1 (x1 = min(x0 + 1, right edge), likewise y1) and the weights
// of (x0, y0), (x1, y0), (x0, y1), (x1, y1). False for a non-finite point. Far from the
// origin a float edge can round past the area's integer edge, so the columns and rows are
// clamped again as integers: a tap never leaves the area.
struct SampleTaps {
  std::int32_t x0, x1, y0, y1;
  float w[4];
};
[[gnu::always_inline]] inline bool sample_taps(const Rect& area, float x, float y, SampleTaps& t) {
  if (!(x - x == 0.0f) || !(y - y == 0.0f)) return false;
  const auto clampf = [](float v, float lo, float hi) { return v < lo ? lo : hi < v ? hi : v; };
  const float sx = clampf(x - 0.5f, static_cast<float>(area.x0), static_cast<float>(area.x1 - 1));
  const float sy = clampf(y - 0.5f, static_cast<float>(area.y0), static_cast<float>(area.y1 - 1));
  // floor without a library call: s is finite and within the area's float edges, so the
  // 64-bit truncation is exact.
  const auto floor_in = [](float v, std::int32_t lo, std::int32_t hi) {
    const auto tr = static_cast<float>(static_cast<std::int64_t>(v));
    const auto f = static_cast<std::int64_t>(tr > v ? tr - 1.0f : tr);
    return static_cast<std::int32_t>(f < lo ? lo : f > hi ? hi : f);
  };
  t.x0 = floor_in(sx, area.x0, area.x1 - 1);
  t.y0 = floor_in(sy, area.y0, area.y1 - 1);
  t.x1 = t.x0 < area.x1 - 1 ? t.x0 + 1 : area.x1 - 1;
  t.y1 = t.y0 < area.y1 - 1 ? t.y0 + 1 : area.y1 - 1;
  const float fx = sx - static_cast<float>(t.x0), fy = sy - static_cast<float>(t.y0);
  t.w[0] = (1 - fx) * (1 - fy);
  t.w[1] = fx * (1 - fy);
  t.w[2] = (1 - fx) * fy;
  t.w[3] = fx * fy;
  return true;
}
// Adds the bilinear sample at (x, y), clamped into `area` (which lies inside the image),
// premultiplied, to `acc`; the caller divides by the accumulated weight.
void add_sample_premul(const image::Image& image, const Rect& area, bool alpha,
                       std::span<float> acc, float x, float y);
// Undoes premultiplying of one pixel in place when the flag is set and the pixel has at
// least two samples: colour / alpha when alpha > 1e-7, else colour 0.
void unpremul_px(std::span<float> pixel, bool alpha);
// The luminance of a pixel of normalised samples: the first sample for Bitmap, Grayscale,
// Duotone and Lab; 0.299 R + 0.587 G + 0.114 B for RGB and, through to_rgba, for Indexed,
// CMYK and Multichannel.
float luma(ColorMode mode, bool alpha, std::span<const float> pixel);

}  // namespace brevanto::fxutil
