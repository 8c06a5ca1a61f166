// Lens Blur: every pixel the mean of the image over an iris (a regular polygon of 3 to 8
// blades, rounded by the curvature, turned by the rotation) whose size follows how far the
// pixel's depth lies from the focal distance, with optional highlight boost before and
// grain after.
//
// - iris(b, blades, k, rho): the iris of radius b as row spans (blur2::Spans); below 0.5, or
//   with no pixel inside, the single pixel.
// - Prefix: 64-bit row prefix sums of a window (per row and channel, width + 1 entries);
//   mean() sums every span's row segment (rows outside and columns past the sides add
//   nothing) and divides by the shape's whole count, so the outside counts as 0.
// - lens_blur(image, tile, mode, alpha, params): nine iris levels (radius x L / 8); the
//   window is the whole input premultiplied; bright pixels (luma above threshold, a
//   smoothstep knee of 0.02) are boosted by up to 1 + brightness / 25 (CMYK: toward alpha);
//   each pixel takes level u = min(|depth - focal| x 8, 8) (8 for "none", for
//   "transparency" without alpha and for "layerMask" without a map), interpolating the two
//   neighbouring levels; colour is divided by the mean alpha (0 where it is <= 1e-7); grain
//   from noise::unit on streams 200 + c (uniform) or 301 + 2c / 302 + 2c (Gaussian), a pure
//   function of position, channel and seed. At most 8 channels are handled (an image with
//   more comes back cropped, unfiltered).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "algo/filter/blur/shape_blur.hpp"
#include "algo/filter/core/filter_params.hpp"
#include "algo/filter/core/image.hpp"
#include "color/color.hpp"

namespace brevanto::blur2 {

Spans iris(float radius, std::uint32_t blades, float curvature01, float rotation_rad);

class Prefix {
 public:
  Prefix(std::span<const float> window, std::size_t width, std::size_t height, std::size_t channels);
  // Per channel into out[0 .. channels); x, y relative to the window's origin.
  void mean(const Spans& spans, std::int64_t x, std::int64_t y, std::span<double> out) const;

 private:
  std::vector<double> entries_;
  std::size_t width_, height_, channels_;
};

std::vector<float> lens_blur(const image::Image& image, const Rect& tile, ColorMode mode,
                             bool alpha, const filter_kinds::LensBlur& params);

}  // namespace brevanto::blur2
