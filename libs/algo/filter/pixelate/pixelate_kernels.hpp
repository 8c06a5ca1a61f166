// The pixel code of Facet and Fragment, the two fixed-neighbourhood Pixelate filters. Both
// read the source window only (a position outside it reads as a pixel of zeros) and return
// the tile's pixels, at most 8 channels per pixel.
#pragma once

#include <vector>

#include "algo/filter/core/image.hpp"
#include "color/color.hpp"

namespace brevanto::pixelate {

// Each pixel takes the mean of the calmest (smallest brightness variance, the first on a
// tie) of the four 3 x 3 blocks that hold it at a corner. With the alpha flag the mean is
// an area mean: colour weighted by alpha and divided by the mean alpha (0 where it is at
// most 1e-7), so colour under transparent pixels never shows; the variance is that of the
// pixels' brightness as they are.
std::vector<float> facet(const image::Image& in, const Rect& tile, ColorMode mode, bool alpha);
// Each pixel the quarter sum of the pixels 4 to the left, right, above and below; with the
// alpha flag colour alpha-weighted and divided by the resulting alpha (0 at most 1e-7).
std::vector<float> fragment(const image::Image& in, const Rect& tile, bool alpha);

}  // namespace brevanto::pixelate
