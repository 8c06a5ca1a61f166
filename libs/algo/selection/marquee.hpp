// The marquee selections: the elliptical marquee rasterised straight into a selection
// surface, and the tile-wise union, difference and intersection of two selection surfaces
// that the marquee command merges with.
#pragma once

#include <cstdint>

#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace brevanto::selection::marquee {

// A new selection surface holding the ellipse inscribed in `ellipse`, drawn only inside
// `clip`. Anti-aliased, a pixel on the rim gets the share of 16 sample points (at 1/8,
// 3/8, 5/8 and 7/8 of the pixel each way) inside the ellipse, floor(k * 255 / 16 + 0.5),
// and a pixel whose four corners are inside gets 255; otherwise a pixel is 255 when its
// centre is inside and 0 when not. Per row, the runs certainly inside and certainly
// outside are worked out first (and checked at their ends, falling back to testing the
// whole row), so only rim pixels are sampled; tiles wholly inside the ellipse and the
// clip are the one shared solid tile, tiles without a selected pixel are not stored.
Surface ellipse_surface(const Rect& ellipse, const Rect& clip, bool anti_alias);

// The pixel-wise operation of combine_surfaces on coverages a (old) and b (marquee).
enum class SurfaceOp : std::uint8_t {
  Union,         // max(a, b)
  Difference,    // a * (1 - b)
  Intersection,  // min(a, b)
};

// `a` combined with `b` by `op` over the canvas (0, 0, width, height) into a new selection
// surface; nothing outside the canvas survives, and an empty canvas gives a surface
// without tiles. Two selection-format surfaces combine tile by tile through a table of
// all byte pairs, sharing a tile the operation leaves unchanged, storing fully selected
// canvas tiles as one shared solid tile and tiles without a selected pixel not at all;
// surfaces of other formats are read and combined as floats (a surface of several
// channels selects nothing).
Surface combine_surfaces(const Surface& a, const Surface& b, std::uint32_t width,
                         std::uint32_t height, SurfaceOp op);

}  // namespace brevanto::selection::marquee
