// Colour replacement: the hue, saturation, colour or luminosity of the pixels under a
// stroke moves toward the brush colour where a pixel's colour lies within a tolerance of a
// sampled colour. Two forms share one algorithm: apply_color_replacement paints a whole
// stroke at once; color_replacement_effect is the per-dab effect of a live stroke
// (paint/retouch/retouch.hpp's per-dab pipeline, written back with mix_back).
//
// Matching always reads a snapshot of the target taken before the stroke, so overlapping
// dabs never see each other's replacements. The distance of a colour to the sample is the
// largest absolute difference of red, green and blue; with soft matching the match falls
// linearly from 1 at 0.75 x tolerance to 0 at the tolerance. Fully transparent pixels never
// match. Connected limits keep only the matching pixels reached from the dab centre
// through side neighbours.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "color/color.hpp"
#include "geom/geom.hpp"
#include "paint/brush/replace.hpp"
#include "paint/dabs/dab.hpp"
#include "paint/retouch/retouch.hpp"

namespace brevanto {
class Surface;
}

namespace brevanto::replace {

struct ReplacementOptions {
  std::array<float, 4> color{0.0f, 0.0f, 0.0f, 1.0f};       // the brush colour; RGB used
  std::array<float, 4> background{1.0f, 1.0f, 1.0f, 1.0f};  // for BackgroundSwatch; RGB used
  float tolerance = 0.3f;                                    // 0..1, clamped again on use
  ReplaceMode mode = ReplaceMode::Color;
  Sampling sampling = Sampling::Continuous;
  Limits limits = Limits::Contiguous;
  bool anti_alias = true;

  bool operator==(const ReplacementOptions&) const = default;
};

// The blend mode of a replace mode: Hue, Saturation, Color, Luminosity.
BlendMode blend_mode_of(ReplaceMode m);

// The match of a colour at distance d from the sample (0 when d > t; soft: falling over the
// last quarter of t).
float match_of(float d, float t, bool soft);

// floor(v) saturated to the 32-bit range; NaN gives 0.
std::int32_t floor_sat(double v);

// The connected limits over one dab's match map (`match`, row-major over `area`): keeps the
// pixels reached from the dab centre (dx, dy), clamped into the area, through side
// neighbours of match > 0 and zeroes every other; a seed of match 0 clears the whole map.
// The background eraser shares it.
void keep_connected(std::vector<float>& match, const Rect& area, double dx, double dy);

// Paints a whole stroke (brush unchanged, its opacity applied when writing back through the
// mask). Returns the union of the dab rectangles, or the zero rectangle without dabs.
Rect apply_color_replacement(Surface& surface, const paint::Stroke& stroke, const ReplacementOptions& options,
                             const Surface* mask, bool lock_alpha);

// The per-dab effect of a live stroke over `snapshot` (the target before the stroke, tiles
// shared) for a target of `format`; it keeps the "once" sample from its first dab.
paint::retouch::DabEffect color_replacement_effect(Surface snapshot, const ReplacementOptions& options,
                                                   PixelFormat format);

}  // namespace brevanto::replace
