// Gradient baking: a PSD colour gradient has per-segment midpoints, a smoothness that bends
// its ramps towards a smooth curve and, in newer files, a blending space (perceptual,
// linear light, or the stored components); the document's gradients hold only plain stops
// blended linearly in stored components. `bake` resamples such a gradient into 97 evenly
// spaced explicit stops whenever plain linear blending would not render it the same, and
// hands a gradient that already renders the same back untouched (the same list object).
//
// Used by the readers of gradient fill layers, of the gradient-map adjustment and of the
// gradients inside layer effects. Pure, never fails; all arithmetic in 32-bit floats.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "color/color.hpp"

namespace brevanto::io::gradient_bake {

// The number of stops of a baked gradient: samples at t = j / 96, j = 0..96.
inline constexpr int kSamples = 97;

// Blending spaces.
inline constexpr std::uint8_t kClassic = 0;     // stored components (sRGB, or Lab when every stop is Lab)
inline constexpr std::uint8_t kPerceptual = 1;  // Oklab
inline constexpr std::uint8_t kLinear = 2;      // linear-light sRGB; every other non-zero code too

// An integer whose order is the IEEE total order of floats: negative NaN, -inf, ..., -0,
// +0, ..., +inf, NaN. Gradient stops are sorted stably by this key.
std::int32_t total_order_key(float v);

// The space code of a PSD interpolation-method id ("gs99"): "Perc" 1, "Lnr " 2, anything
// else (or none: pass an empty view) 0.
std::uint8_t space_of_method(std::string_view method_id);

// `stops` (location 0..1, colour; any order, any mode), `midpoints` (one per segment in
// location order, a missing entry counting as 0.5), the space code and the smoothness
// (0..1, clamped where used). Returns `stops` itself, unchanged and in the order given,
// when there are fewer than two stops or nothing needs baking (space 0, smoothness 0,
// every midpoint within 0.001 of 0.5, not every stop Lab); otherwise 97 stops in
// increasing location, RGB (Lab when every stop is Lab under space 0), fourth component
// 0, each with the alpha of the input stop nearest in location (the earlier on a tie).
ColorStops bake(ColorStops stops, std::span<const float> midpoints, std::uint8_t space, float smoothness);

}  // namespace brevanto::io::gradient_bake
