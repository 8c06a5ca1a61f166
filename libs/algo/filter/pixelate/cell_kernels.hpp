// The pixel code of Crystallize and Pointillize, the two Pixelate filters built on one
// jittered grid of cell sites. The grid is anchored at the top-left corner of the bounds:
// cell (i, j) is the square of edge s from (x0 + s i, y0 + s j), its site a point drawn
// from the lattice hash of (i, j) and the seed at least 0.1 s inside it. The pattern
// depends only on the seed, the cell edge and the bounds' corner, so tiles computed apart
// join without seams. Both read the source window by document coordinates, start from its
// crop of the tile and leave tile pixels outside the bounds as they are. The cell edge is
// the larger of the setting and 2 (a non-finite setting counts as 2).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "algo/filter/core/context.hpp"
#include "algo/filter/core/image.hpp"

namespace brevanto::pixelate {

// Each pixel takes the mean of every pixel of the bounds (within the source window) whose
// nearest site is its own nearest site, among the nine cells around it (ties to the first
// in row order). With the alpha flag the mean is an area mean: colour weighted by alpha and
// divided by the mean alpha (0 where it is at most 1e-7), so colour under transparent
// pixels never shows.
std::vector<float> crystallize(const image::Image& in, const Rect& tile, const KernelContext& cx,
                               std::uint32_t seed, float cell_size);

// Round dots of hashed radius, one per cell at its site, in the colour of the source pixel
// under the site shaded by a hashed offset (negated in CMYK), over the background colour
// (straight RGBA). The dot with the greatest cover r - d wins; its rim is one pixel wide.
// With the alpha flag the base pixel's alpha is the larger of the pixel's own and the
// background's, and the rim blends colour weighted by alpha (divided by the blended alpha,
// 0 where it is at most 1e-7), so the colour of a transparent source pixel never shows.
// More than 8 channels: the tile's source pixels, unchanged.
std::vector<float> pointillize(const image::Image& in, const Rect& tile, const KernelContext& cx,
                               std::uint32_t seed, const std::array<float, 4>& background,
                               float cell_size);

}  // namespace brevanto::pixelate
