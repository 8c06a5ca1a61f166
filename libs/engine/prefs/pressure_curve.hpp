// The pen pressure response: a monotone cubic Hermite curve (Fritsch–Carlson tangent
// limiting) through the [input, output] points of "tools.pressureCurve".
//
// Building is lenient and never fails, so a hand-edited preferences file can't break pen
// input: points with a non-finite coordinate are dropped, coordinates are clamped into
// 0..1, points are sorted by input (stable, IEEE total order), inputs closer than 1e-6
// merge (the first input and the last output win), at most the 16 lowest inputs are used,
// and fewer than two points give the identity curve (inputs [0, 1], outputs [0, 1],
// tangents [1, 1]). Outputs are made non-decreasing by a running maximum.
//
// Evaluating maps any float, NaN and infinities included, into the range of the outputs:
// the curve is flat below its first input and above its last, passes through every kept
// point, never falls as the pressure rises and never leaves the outputs of the two points
// around a pressure. All arithmetic is in 32-bit floats; eval allocates nothing.
#pragma once

#include <span>
#include <vector>

#include "engine/prefs/workspace_tools.hpp"

namespace brevanto::prefs {

struct PressureCurve {
  // 2..16 entries each, one per kept point in ascending order of input; a default value
  // is the identity curve.
  std::vector<float> inputs{0.0f, 1.0f};    // within 0..1, each at least 1e-6 above the one before
  std::vector<float> outputs{0.0f, 1.0f};   // within 0..1, non-decreasing
  std::vector<float> tangents{1.0f, 1.0f};  // finite, never negative

  static PressureCurve create(std::span<const PressurePoint> points);
  float eval(float pressure) const;

  bool operator==(const PressureCurve&) const = default;
};

}  // namespace brevanto::prefs
