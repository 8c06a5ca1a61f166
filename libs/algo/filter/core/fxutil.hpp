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
