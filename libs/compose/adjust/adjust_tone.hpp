// Tone tables of the table-driven tone adjustments (Levels and Curves), curve
// interpolation, and the contour variant of curves with corner points.
//
// Every tone table has 4096 entries; entry k is the output for the input k / 4095 and is
// read with linear interpolation between neighbouring entries (tone_lookup).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "color/color.hpp"
#include "doc/adjust/adjust_curve.hpp"
#include "doc/adjust/adjustment.hpp"

namespace brevanto::adjust {

inline constexpr std::size_t kToneTableSize = 4096;

// 4096 floats; entry k is the output for the input k / 4095.
using ToneTable = std::vector<float>;

// Four tables built for one adjustment: red, green, blue (and an unused fourth) in RGB
// space; cyan, magenta, yellow, black in CMYK space; L, a, b (and an unused fourth) in Lab.
struct ToneTableSet {
  std::array<ToneTable, 4> t;
};

// The identity ramp: entry k = k / 4095.
ToneTable identity_ramp();

// Looks up v in a table of n >= 1 entries: the value is clamped to 0..1 (NaN reads as 0)
// and interpolated linearly between the two entries that enclose it.
// Inline: it runs per channel and pixel.
inline float tone_lookup(std::span<const float> table, float v) {
  const std::size_t n = table.size();
  const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
  const float x = c * static_cast<float>(n - 1);
  const std::size_t i = static_cast<std::size_t>(x);  // x >= 0: truncation is the floor
  const std::size_t j = i + 1 < n ? i + 1 : n - 1;
  const float f = x - static_cast<float>(i);
  return table[i] * (1.0f - f) + table[j] * f;
}

// A Levels channel that is exactly (0, 1, 1, 0, 1).
bool is_identity(const LevelsChannel& c);
// A curve of fewer than two points, or exactly (0, 0) then (1, 1).
bool is_identity_curve(std::span<const CurvePoint> curve);

// One Levels channel on an unbounded value, without clamping or the slope limit near
// black: the mapping the 32-bit float path uses.
float levels_float(const LevelsChannel& c, float v);

// One Levels channel on an input 0..1 in the table form: clamped input, optional
// quantisation to q steps (applied when `quantise` is set and q is finite and >= 1), and
// the limited slope of brightening gammas near black. Not clamped afterwards.
float levels_stage(const LevelsChannel& c, float x, bool quantise, float q);

// The table of a curve: a natural cubic spline through the points sorted by input (near
// duplicates dropped), flat outside the first and last points, clamped to 0..1. Fewer
// than two distinct points give the identity ramp.
ToneTable curve_lut(std::span<const CurvePoint> points);

// The table of a layer-effect contour: like curve_lut, but split at the points whose
// corner flag is set into segments, each with its own spline. A missing flag is false.
ToneTable contour_curve_lut(std::span<const CurvePoint> points, std::span<const bool> corners);

// The four tables of a Levels or Curves adjustment; identity ramps for any other kind.
// quantise and levels set the quantisation of the Levels stages (see levels_stage).
ToneTableSet tone_luts_q(const Adjustment& adjustment, bool quantise, float levels);

// The tables as a document of the given sample type uses them: Levels are quantised to
// 255 steps at 8 bits and 32768 at 16 bits; a 32-bit RGB Levels adjustment gets the
// float mapping clamped to 0..1.
ToneTableSet tone_luts_depth(const Adjustment& adjustment, std::optional<SampleType> depth);

// Which of red, green, blue pass through unchanged: only for a 32-bit RGB Curves
// adjustment whose master is the identity, for each channel whose curve is the identity.
std::array<bool, 3> float_tone_identity(const Adjustment& adjustment,
                                        std::optional<SampleType> depth);

}  // namespace brevanto::adjust
