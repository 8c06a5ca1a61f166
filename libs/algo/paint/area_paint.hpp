// Laying generated colour onto a surface through a per-pixel weight: composite_area asks a
// coverage source how strongly each pixel of an area is affected and a paint source which
// colour goes there, and composites that colour over the pixel in a blend mode, one task per
// 256-pixel tile piece. The paint bucket (bucket_fill: the wand region of the clicked pixel
// filled with one colour) and the region coverage of a wand region (region_coverage) are
// built on it; the gradient tool supplies its own paint source.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "algo/selection/wand.hpp"
#include "color/blend.hpp"
#include "geom/geom.hpp"

namespace brevanto {
class Surface;
}

namespace brevanto::area_paint {

using Rgba = std::array<float, 4>;

// Weights of the pixels x0..x1-1 of row y into out[0..x1-x0): a weight <= 0 leaves the
// pixel alone. Called from several pool threads at once: it may only read.
using CoverageRow = std::function<void(std::int32_t y, std::int32_t x0, std::int32_t x1, float* out)>;
// Straight RGBA paint of the pixels x0..x1-1 of row y into out (4 floats per pixel); only
// called for rows holding at least one pixel of positive weight. Called from several pool
// threads at once: it may only read.
using PaintRow = std::function<void(std::int32_t y, std::int32_t x0, std::int32_t x1, Rgba* out)>;

// Composites the paint over `area` of the surface: per pixel q = coverage, as = q x paint
// alpha (at most 1); nothing where as <= 0; else B = blend(mode, backdrop, paint), ao = as + ab(1 - as)
// and the colour (Cb ab (1 - as) + Cs as (1 - ab) + B as ab) / ao (transparent black when ao
// <= 0), alpha set back to ab with `preserve_alpha`. Pieces without a covered pixel are
// neither read nor written; the others are read once and written back on the calling thread.
void composite_area(Surface& surface, const Rect& area, const CoverageRow& coverage, const PaintRow& paint,
                    BlendMode mode, bool preserve_alpha);

// The selection value of the pixels x0..x1-1 of row y: the first sample of the one-channel
// selection, normalised by its sample type (its default pixel where no tile is stored).
void selection_row(const Surface& selection, std::int32_t y, std::int32_t x0, std::int32_t x1, float* out);

// The coverage of a wand region: coverage byte / 255 (0 outside its bounds) x opacity x the
// selection value (1 without a selection). `region` and `selection` must outlive it.
CoverageRow region_coverage(const selection::Region& region, float opacity, const Surface* selection);

// The magic eraser over a wand region. Per pixel the weight J = region coverage / 255 x
// opacity (clamped to 0..1) x the selection value (1 without a selection). Without `fill`
// the alpha becomes alpha x (1 - J) and a pixel whose weight reaches 1 or whose alpha
// reaches 0 is cleared to all zero; a surface without alpha is left alone. With `fill` (one
// pixel in the surface's own layout, alpha included) every sample moves toward the fill's by
// J. Tile pieces are worked on the pool and written back on the calling thread. Returns the
// bounds of the pixels changed (the zero rectangle when none).
Rect magic_erase(Surface& surface, const selection::Region& region, const Surface* selection,
                 const std::vector<float>* fill, float opacity);

// The paint bucket: false when (x, y) lies outside `rect` or no region is found there; else
// the wand region of the surface's own pixels over `rect` (seed, contiguity, anti-aliasing,
// tolerance) is filled with `color` in Normal mode through region_coverage, and true.
bool bucket_fill(Surface& surface, const Rect& rect, std::int32_t x, std::int32_t y, bool contiguous,
                 bool anti_alias, const Rgba& color, const Surface* selection, float tolerance, float opacity,
                 bool preserve_alpha);

}  // namespace brevanto::area_paint
