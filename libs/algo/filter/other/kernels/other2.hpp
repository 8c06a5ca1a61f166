// Custom and HSB/HSL.
//
// - custom(image, tile, alpha, kernel, scale, offset): the 5 x 5 kernel (entry i at column
//   offset i mod 5 - 2, row offset i / 5 - 2; entries past the 25th ignored, zero entries
//   dropped, NaN kept) correlated with the image (0 outside its rectangle), divided by
//   `scale` (1 when it is 0) plus offset / 255. Alpha is left as it is under the alpha flag;
//   no taps returns the crop unchanged. Not clamped.
// - hsb_hsl(image, tile, mode, alpha, input, output): the three colour values of every pixel
//   (RGB samples, or to_rgba for other modes) clamped to 0..1, read in the input model
//   (RGB, HSB or HSL, hue 0..1 a full turn) and written in the output model; other modes
//   go back through from_rgba_into. Equal models return the crop unchanged.
// Pure functions over 32-bit floats in the order of their formulas; neither can fail.
#pragma once

#include <span>
#include <vector>

#include "algo/filter/core/image.hpp"
#include "algo/filter/core/params_ext.hpp"
#include "color/color.hpp"

namespace brevanto::other2 {

std::vector<float> custom(const image::Image& image, const Rect& tile, bool alpha,
                          std::span<const float> kernel, float scale, float offset);

std::vector<float> hsb_hsl(const image::Image& image, const Rect& tile, ColorMode mode, bool alpha,
                           HsbModel input, HsbModel output);

}  // namespace brevanto::other2
