// The brush tip rasterizer: one dab to a rectangle of per-pixel coverage, before anything
// is blended into pixels. The stroke renderer feeds each result into its coverage map
// (render/coverage.hpp); the mixer brush, colour replacement, the background eraser and
// the retouch dab tools use it the same way.
//
// A BrushContext is the prepared, read-only form of one brush, built once per stroke: the
// settings with their sizes and scatters forced into range, the mip pyramids of a sampled
// tip and of the dual brush's sampled tip, and the texture as a float grid with its
// brightness, contrast and invert applied. Copies share the three derived parts. Building
// never fails: an unusable tip tile paints round, an unusable dual tip makes the dual dabs
// round, an unusable texture tile drops the texture.
//
// Geometry is single precision in document pixels, pixel (x, y) centred at
// (x + 0.5, y + 0.5). A round tip has its major radius r (the dab's radius) along the tip's
// horizontal axis and its minor radius rm = max(r * roundness, 0.5) along the vertical
// one, roundness clamped to [0.5 / r, 1]; hardness h keeps full strength within h * rm and
// falls off as (1 - t^2)^4 over the rest. Edges are anti-aliased by a one-pixel ramp
// centred on the rim, or, for round tips whose minor radius is below 3 pixels, by 4 x 4
// supersampling with a quarter-pixel ramp; `aliased` brushes snap the centre (odd
// diameters to a pixel centre, even ones to a corner) and cut at the rim, `square` ones
// cover the unrotated square of side 2r. A sampled tip spans the dab's diameter with the
// image's larger side, is read bilinearly from the mip level nearest above the dab's
// footprint, and ignores hardness. Then, in this order: canvas-fixed pixel noise, the
// per-tip texture, the per-dab wet-edge profile, and the dab's flow.
//
// A context holds no mutable state and may be read from several threads; each call writes
// only the caller's lists.
#pragma once

#include <cstdint>
#include <vector>

#include "geom/geom.hpp"
#include "paint/brush/settings.hpp"
#include "paint/dabs/dab.hpp"
#include "paint/render/coverage.hpp"
#include "paint/tile/mips.hpp"

namespace brevanto::paint::render {

struct BrushContext {
  // The brush with `size` and `dualBrush.size` clamped to 0.5..5000 (not finite: 0.5) and
  // `scattering.scatter.jitter` and `dualBrush.scatter` to 0..10 (NaN: 0).
  brush::BrushSettings settings;
  tile::SharedMips tip_mips;   // absent for the round tip (or an unusable tile)
  tile::SharedMips dual_mips;  // only with the dual brush on and a usable sampled dual tip
  tile::SharedPatternImage texture_field;  // only with the texture on and usable

  // Prepares a brush (the costly step: mip pyramids, up to 1024 x 1024 texture values).
  static BrushContext create(const brush::BrushSettings& settings);
};

// Fills `out` with one coverage value per pixel of `rect`, row-major (index
// (y - y0) * width + (x - x0)); pixels the dab does not reach get 0 and an empty rectangle
// leaves the list empty. With `edge` given it is filled the same way with the dab's edge
// profile (1 - distance / minor radius for the round tip, the tip value for a sampled one)
// and the dab itself gets no wet-edge profile, which the caller then applies from the
// collected edge values. `dual` renders a dual-brush dab: the dual tip and
// `dualBrush.hardness`; `aliased`, `square`, noise, projection, per-tip texture and wet
// edges ignored. The lists keep their capacity from call to call.
void rasterize_into(const BrushContext& context, const Dab& dab, bool dual, const Rect& rect,
                    std::vector<float>& out, std::vector<float>* edge);

// One brush dab (not a dual one) straight into a coverage map: the map ends exactly as
// after rasterize_into over `rect` without an edge list followed by
// CoverageMap::accumulate of that coverage with no colour and no edge list at `opacity`,
// without a buffer the size of the dab's rectangle.
void rasterize_accumulate(const BrushContext& context, const Dab& dab, const Rect& rect, CoverageMap& map,
                          float opacity);

// The texture value 0..1 at canvas pixel (x, y), the texture repeating in both directions
// and scaled by `scale` (at least 0.01, NaN counting as 0.01) with bilinear filtering; at
// scale 1 exactly the sample itself. The texture's sides must not be 0.
float texture_at(const tile::PatternImage& texture, std::int32_t x, std::int32_t y, float scale);

}  // namespace brevanto::paint::render
