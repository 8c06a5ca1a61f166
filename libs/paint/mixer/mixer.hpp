// The mixer brush: paint laid down as a mix of the colour loaded into the brush, which runs
// out along the stroke, and the colour picked up from the canvas under each dab. The state
// that survives from stroke to stroke is a MixerReservoir, which the command keeps in the
// session and passes in.
#pragma once

#include <array>

#include "geom/geom.hpp"
#include "paint/brush/mixer.hpp"
#include "paint/dabs/dab.hpp"

namespace brevanto {
class Surface;
}

namespace brevanto::mixer {

struct MixerReservoir {
  bool loaded = false;                                // the brush holds loaded paint
  std::array<float, 4> load_color{0.0f, 0.0f, 0.0f, 1.0f};  // RGBA, used only when loaded
  bool picked = false;                                // the brush carries picked-up paint
  std::array<float, 4> pick_color{0.0f, 0.0f, 0.0f, 1.0f};  // RGBA, used only when picked
  float amount = 0.0f;                                // share of the load still in the brush

  bool operator==(const MixerReservoir&) const = default;
};

// Paints one stroke into `surface`. `sample_source`, when given, is read instead of the
// working pixels when picking up (the composite of all layers). wet, load, mix and flow are
// clamped to 0..1; the stroke's brush opacity is not used. Per dab: the coverage of the
// main tip; the pickup moves toward the coverage- and alpha-weighted average under the dab
// by 0.25 x wet; the paint is the mix of the load (weight (1 - m) x amount) and the pickup
// (weight m = mix x wet); it is deposited with strength min(weight, 1) x flow; the amount
// then decays by 1 - 0.08 x (1 - load). The target is read once and written once through
// the mask (mix_back). Returns the union of the dab rectangles (the zero rectangle without
// dabs) and writes back the reservoir's amount and pickup, even when nothing was painted.
Rect apply_mixer_stroke(Surface& surface, const Surface* sample_source, const paint::Stroke& stroke,
                        const MixerSettings& settings, MixerReservoir& reservoir, const Surface* mask,
                        bool lock_alpha);

}  // namespace brevanto::mixer
