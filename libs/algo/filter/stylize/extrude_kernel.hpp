// The pixel code of Extrude (stylize2::extrude): the bounds cut into square cells, each drawn
// as a block leaning away from the centre in a central perspective, or as a four-sided
// pyramid, coloured by the cell's mean (alpha-weighted) and raised by its brightness or by
// the seed. Pixels outside bounds are never changed.
#pragma once

#include <vector>

#include "algo/filter/core/image.hpp"

namespace brevanto {

struct KernelContext;

namespace filter_kinds {
struct Extrude;
}

namespace stylize2 {
std::vector<float> extrude(const image::Image& in, const Rect& tile, const KernelContext& cx,
                           const filter_kinds::Extrude& k);
}  // namespace stylize2

}  // namespace brevanto
