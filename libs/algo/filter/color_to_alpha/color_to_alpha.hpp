// Colour to Alpha: every pixel taken for a mix of the key colour and a hidden foreground
// colour, given the least opacity that explains it.
//
// The key is `color`'s red, green and blue (alpha 1) in the source's colour mode
// (from_rgba_into). Per colour channel the distance from the key is (v - k) / (1 - k) above
// it and (k - v) / k below it (1 when k is at that end), 0 when equal or NaN; the pixel's
// distance a is the largest finite one, clamped to 0..1. Opacity f: 0 at or below the
// transparency threshold, 1 at or above the opacity threshold, stretched linearly between.
// f = 1 keeps the pixel; f = 0 gives the key colour with alpha 0; otherwise colour becomes
// k + (v - k) / f clamped to 0..1 and alpha A x f. Without the alpha flag (or with fewer
// than two channels) the tile comes back unchanged. 32-bit floats in the order written; at
// most 8 colour channels. Cannot fail.
#pragma once

#include <array>
#include <vector>

#include "algo/filter/core/image.hpp"
#include "color/color.hpp"

namespace brevanto::color_to_alpha {

std::vector<float> color_to_alpha(const image::Image& image, const Rect& tile, ColorMode mode,
                                  bool alpha, const std::array<float, 4>& color,
                                  float transparency_threshold, float opacity_threshold);

}  // namespace brevanto::color_to_alpha
