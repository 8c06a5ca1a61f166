// From placed positions to dabs: the brush's dynamics (size, angle, roundness, flips, tilt
// projection, scatter, count, transfer, colour, texture depth) applied to one step input of a
// lane, each random quantity drawn with dab_random (dynamics/random.hpp).
//
// Ranges are applied here, not in the brush record: a clamp of a float takes a NaN to the
// range's low end, so no NaN of the settings or the pen reaches a dab's size, flow, opacity,
// roundness or depth. A builder makes at most kMaxStrokeDabs dabs in its life (a stroke):
// past that, build appends nothing, so hostile input cannot make a stroke without bound.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "paint/brush/sections.hpp"
#include "paint/dabs/dab.hpp"

namespace brevanto::paint::dynamics {

inline constexpr std::uint64_t kMaxStrokeDabs = std::uint64_t{1} << 20;

// The value of a control for one step, in 0..1: "off" 1; "fade" 1 - min(index / max(fade, 1),
// 1); "penPressure" the pressure; "penTilt" 1 - hypot(tiltX, tiltY) / 90; "stylusWheel" the
// wheel; "rotation" the rotation taken into [0, 360), / 360; the two directions 1 (they act
// on the angle only). Out-of-range and NaN readings are clamped (NaN to 0).
float control_value(brush::Control control, std::uint32_t fade_steps, const StepInput& step);

// The jitter factor of a dynamic: max((1 - u·clamp(jitter, 0, 1))·(m + v·(1 - m)), m) with
// m = clamp(minimum, 0, 1), v = control_value and u = dab_random(key, salt, seed); 1 when the
// dynamic has no jitter (> 0) and its control is "off".
float jitter_factor(const brush::Dynamic& d, const StepInput& step, std::uint64_t key,
                    std::uint64_t salt, std::uint64_t seed);

// Makes the brush's dabs of each step input.
struct DabBuilder {
  std::shared_ptr<const brush::BrushSettings> brush;  // the generator's clamped copy
  std::uint64_t seed = 0;                             // the brush's seed
  std::uint64_t serial = 0;                           // dabs made so far, the key of their draws
  std::optional<std::array<float, 4>> stroke_color;   // the once-per-stroke dynamic colour

  // Appends the step's dabs: clamp(scattering.count, 1, 16) of them when scattering is on
  // (with count jitter keyed by the step's index), else one.
  void build(const StepInput& step, std::vector<Dab>& out);
  // The path distance to the next dab: max(max(size × scale, 1) × max(spacing, 0.01), 0.5)
  // px, where scale is the size scale of build ("fade" counting as 1).
  double step_len(const StepInput& step) const;
};

// The colour of a dab under the colour dynamics: the foreground-background mix, then the
// saturation, purity, hue and brightness jitters in HSV, the alpha from the mix; every draw
// keyed by `key` (a dab's serial, or 0 for the once-per-stroke colour).
std::array<float, 4> dynamic_color(const DabBuilder& builder, const StepInput& step,
                                   std::uint64_t seed, std::uint64_t key);

// Makes the dual brush's dabs of each step input of the dual lane: clamp(dualBrush.count, 1,
// 16) black, opaque, full-flow dabs of the dual tip, scattered and flipped by draws with the
// seed XOR kDualSeedXor keyed by its own serial. None of the brush's dynamics apply.
struct DualBuilder {
  std::shared_ptr<const brush::BrushSettings> brush;  // the same clamped copy
  std::uint64_t serial = 0;

  void build(const StepInput& step, std::vector<Dab>& out);
};

}  // namespace brevanto::paint::dynamics
