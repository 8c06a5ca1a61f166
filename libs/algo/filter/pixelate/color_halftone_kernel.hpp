// The pixel code of Color Halftone (pixelate::color_halftone): every colour channel becomes a
// screen of round dots on a grid turned by that channel's screen angle, each dot as large as
// the ink the source holds around its centre. The screens are anchored at the top-left
// corner of the context's bounds, so tiles join without seams.
#pragma once

#include <array>
#include <vector>

#include "algo/filter/core/image.hpp"

namespace brevanto {

struct KernelContext;

namespace pixelate {

// The tile's pixels in the source's layout. Colour channel k uses angles[k] for k < 3 and
// angles[3] from the fourth on; Lab works on the sRGB form with the first three. Alpha is
// never changed, and with the alpha flag a dot's size reads its five samples as an area
// mean, so colour under transparent pixels never shows. More than 8 colour channels, or an
// empty valid window (the source window within bounds), leave the tile as the source.
std::vector<float> color_halftone(const image::Image& in, const Rect& tile, const KernelContext& cx,
                                  const std::array<float, 4>& angles, float max_radius);

}  // namespace pixelate

}  // namespace brevanto
