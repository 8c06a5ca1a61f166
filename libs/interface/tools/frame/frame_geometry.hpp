// The Frame tool's rectangle, toolkit-free: a drag from `start` to `end`, made square with
// Shift and centred on the start with Alt, its corners brought to whole pixels (halves away
// from zero) only then.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace brevanto::interface::frame_tool {

// x0, y0, x1, y1 in whole document pixels (as doubles).
inline std::array<double, 4> frame_rect(std::array<double, 2> start, std::array<double, 2> end, bool square,
                                        bool from_centre) {
  double dx = end[0] - start[0], dy = end[1] - start[1];
  if (square) {
    const double m = std::max(std::fabs(dx), std::fabs(dy));
    dx = std::copysign(m, dx);
    dy = std::copysign(m, dy);
  }
  const double ax = from_centre ? start[0] - dx : start[0], ay = from_centre ? start[1] - dy : start[1];
  const double bx = start[0] + dx, by = start[1] + dy;
  return {std::round(std::fmin(ax, bx)), std::round(std::fmin(ay, by)), std::round(std::fmax(ax, bx)),
          std::round(std::fmax(ay, by))};
}

}  // namespace brevanto::interface::frame_tool
