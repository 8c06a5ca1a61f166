// Turning a refined mask into pixels. `decontaminate` replaces the colours of a cut-out's
// fringe (pixels the mask covers only partly, 0.02 < m < 0.98) by the colour of the nearby
// fully covered pixels, so that the old background does not shine through the soft edge;
// `masked_copy` makes a new surface whose alpha is the mask. Both work on 256 x 256 tiles
// of the mask's rectangle on the pool and return a new surface; the input is unchanged.
#pragma once

#include "algo/selection/wand.hpp"

namespace brevanto {

class Surface;

namespace matting {

// A copy of `surface` (tiles shared) whose fringe colours move towards the weighted mean of
// the fully covered pixels within ceil(max(radius, 3)) pixels (or four times that when the
// nearer window holds none), by clamp((1 - m) x 4, 0, 1) x amount / 100. Alpha channels
// never change; a fringe pixel with no covered pixel within reach keeps its colour.
Surface decontaminate(const Surface& surface, const selection::Region& region, float radius, float amount);

// A new surface of the input's mode and sample type with alpha, transparent by default:
// the colours as read and an alpha of coverage x the input's alpha (1 without one). Tiles
// of the region's rectangle with no visible pixel are not stored.
Surface masked_copy(const Surface& surface, const selection::Region& region);

}  // namespace matting
}  // namespace brevanto
