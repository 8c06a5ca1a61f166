// The pixel code of Oil Paint (oil::oil_paint): the colours smeared along the local edge
// direction (a line integral convolution over the flow of the smoothed structure tensor),
// a bristle texture from the absolute pixel position, and optionally the paint relief lit by
// a directional light with a specular shine. It reads only the source window it is given
// and never changes alpha.
#pragma once

#include <vector>

#include "algo/filter/core/image.hpp"
#include "color/color.hpp"

namespace brevanto {

namespace filter_kinds {
struct OilPaint;
}

namespace oil {

// The tile's pixels row by row in the source's layout; a layout of more than 8 channels, or
// one with no colour channel, is left as the source.
std::vector<float> oil_paint(const image::Image& in, const Rect& tile, ColorMode mode, bool alpha,
                             const filter_kinds::OilPaint& k);

}  // namespace oil

}  // namespace brevanto
