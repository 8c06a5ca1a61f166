// The magic wand's search and its result: the 8-bit RGBA picture a search samples, the
// `Region` of pixels within a tolerance of a seed pixel (the connected patch or every match
// of the picture, with an optional anti-aliased rim), and the merge of a Region into the
// current selection.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "algo/selection/mask.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace brevanto::selection {

// One pixel of a sampling picture: R, G, B, A bytes (read as one little-endian 32-bit
// value, red in the lowest byte).
using Rgba8 = std::array<std::uint8_t, 4>;

// 8-bit coverage over the smallest rectangle holding what a search found (plus its rim):
// `coverage` holds exactly width x height bytes of `bounds`, row-major; `bounds` is never
// empty.
struct Region {
  std::vector<std::uint8_t> coverage;
  Rect bounds;
  bool operator==(const Region&) const = default;
};

// Every pixel of `rect` of the surface as 8-bit RGBA (any mode and depth; the surface's
// own conversion), row-major, in bands of 256 rows read in parallel.
std::vector<Rgba8> rgba8_image(const Surface& surface, const Rect& rect);

// The pixels of `pixels` (width x height of `rect`) that match the seed (x, y): all four
// channels within t = max(floor(tolerance + 0.001), 0) of the seed's (NaN gives 0), two
// fully transparent pixels always matching. Contiguous: the 4-connected patch around the
// seed, by a scanline flood on an explicit stack; otherwise every match of the rect, rows
// in parallel. Anti-aliased, the 3 x 3 neighbourhood softens the rim (a found pixel keeps
// at least 142, an unfound one gets at most 113) and the bounds grow by one pixel within
// the rect. Nothing when the seed lies outside the rect.
std::optional<Region> wand_region(std::span<const Rgba8> pixels, const Rect& rect, std::int32_t x,
                                  std::int32_t y, bool contiguous, bool anti_alias, float tolerance);

// wand_region(rgba8_image(surface, rect), rect, ...) without the picture of the whole rect:
// not contiguous, bands of rows are read and tested on the pool, each sampled pixel read
// once; contiguous, the flood reads a tile of the surface when it first reaches it. Same
// Region, byte for byte.
std::optional<Region> wand_region_of_surface(const Surface& surface, const Rect& rect, std::int32_t x,
                                             std::int32_t y, bool contiguous, bool anti_alias,
                                             float tolerance);

// combine_region(nullptr, &region, Mode::Replace) of the region wand_region (or
// wand_region_of_surface) finds, with the same tiles, byte for byte, but without the
// region's coverage of its bounds: each tile's bytes are written straight into its block
// on the pool. Not contiguous, each tile also reads and tests its own pixels (and the ones
// next to it that its rim needs), so no mark of the whole rect is kept either. Nothing
// when the seed lies outside the rect.
std::optional<Surface> wand_selection(std::span<const Rgba8> pixels, const Rect& rect, std::int32_t x,
                                      std::int32_t y, bool contiguous, bool anti_alias, float tolerance);
std::optional<Surface> wand_selection_of_surface(const Surface& surface, const Rect& rect, std::int32_t x,
                                                 std::int32_t y, bool contiguous, bool anti_alias,
                                                 float tolerance);

// Merges a region into `current` by `mode` and returns the new selection, or nothing when
// it selects no pixel. Replace (and add to no selection) store the region's bytes alone;
// intersect keeps nothing outside the region's bounds; add and subtract change only the
// tiles under the bounds of a copy of `current`, keeping the rest of it. An absent region
// counts as no coverage over an empty rectangle. `current` must have one channel.
std::optional<Surface> combine_region(const Surface* current, const Region* region, Mode mode);

}  // namespace brevanto::selection
