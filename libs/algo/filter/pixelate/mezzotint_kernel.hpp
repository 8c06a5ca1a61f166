// The pixel code of Mezzotint (pixelate::mezzotint): every colour channel becomes 0 or 1 by a
// comparison with a threshold pattern that is a pure function of the absolute pixel
// position, the channel, the pattern type and the seed, so the filter reads no neighbour and
// every tiling gives the same pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "algo/filter/core/image.hpp"
#include "algo/filter/core/params_ext.hpp"
#include "color/color.hpp"

namespace brevanto::pixelate {

// The threshold of pixel (x, y), channel `channel`, in [0, 1).
float mezzo_threshold(MezzotintType type, std::int32_t x, std::int32_t y, std::uint32_t channel,
                      std::uint32_t seed);

// The tile's pixels: each colour channel 1 where it is greater than its threshold, else 0;
// alpha is never thresholded. Lab thresholds the sRGB form and stores the result as Lab.
std::vector<float> mezzotint(const image::Image& in, const Rect& tile, ColorMode mode, bool alpha,
                             MezzotintType type, std::uint32_t seed);

}  // namespace brevanto::pixelate
