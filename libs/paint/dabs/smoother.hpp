// Smoothing of the raw pointer path of a stroke, before dabs are placed along it.
//
// With amount 0 every point passes unchanged; the first point of a stroke is never moved.
// Pulled string: the smoothed point trails the pointer on a string of amount × 100 px
// (divided by the view zoom when the distance follows the zoom) and moves only when the
// string is taut. Otherwise exponential smoothing in 16 ms frames: each raw point draws the
// smoothed point toward it by 1 - keep^(frames), keep = min(amount, 0.95), in up to 64 steps
// that each append a point; a pen held still keeps being caught up to only with catchUp on.
// A point whose x or y is not finite is dropped (nothing appended, nothing remembered).
#pragma once

#include <optional>
#include <vector>

#include "paint/brush/sections.hpp"
#include "paint/dabs/dab.hpp"

namespace brevanto::paint {

struct Smoother {
  std::optional<StrokePoint> last;            // the last smoothed point produced
  std::optional<StrokePoint> previous_input;  // the last raw point pushed
  brush::Smoothing settings;
  double zoom = 1.0;  // the view zoom at stroke start, at least 0.01

  // Appends the smoothed points that one raw point gives (none, one, or up to 64).
  void push(const StrokePoint& point, std::vector<StrokePoint>& out);
};

}  // namespace brevanto::paint
