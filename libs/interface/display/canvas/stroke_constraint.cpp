/*
 * Holds a pointer position on a straight line while Shift is down. Tools with angle steps get a
 * direction worked out afresh from the origin at each call. Other stroke tools keep one direction
 * until a call without Shift, stored in the caller's StrokeLock, which must therefore persist
 * between calls.
 */
#include "interface/display/canvas_state/stroke_constraint.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "interface/core/registry/tool_modules.hpp"
#include "interface/display/canvas/drag.hpp"

namespace brevanto::interface::canvas {

namespace {

// The unit vector of d's angle snapped to a multiple of 45 degrees (halves away from zero).
std::array<double, 2> snapped_direction(double dx, double dy) {
  constexpr double q = std::numbers::pi / 4.0;
  // For (10, 4) the angle is 21.8 degrees, 0.48 steps, which rounds to 0 and gives (1, 0); (10, 5)
  // is 0.59 steps and gives the diagonal.
  const double theta = std::round(std::atan2(dy, dx) / q) * q;
  return {std::cos(theta), std::sin(theta)};
}

std::array<double, 2> project(std::array<double, 2> a, std::array<double, 2> u, std::array<double, 2> p) {
  const double t = (p[0] - a[0]) * u[0] + (p[1] - a[1]) * u[1];
  return {a[0] + u[0] * t, a[1] + u[1] * t};
}

}  // namespace

std::array<double, 2> constrain(Tool tool, StrokeLock& lock, std::array<double, 2> origin,
                                std::array<double, 2> anchor, std::array<double, 2> p, bool shift, double k) {
  const bool painting = is_stroke_tool(tool);
  const bool angle_steps = ui_tools::traits(tool).angle_steps;
  if (!shift || (!painting && !angle_steps)) {
    lock.state = StrokeLock::State::Off;
    return p;
  }
  if (angle_steps) {
    const double dx = p[0] - origin[0], dy = p[1] - origin[1];
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::hypot(dx, dy) < 1e-9) return p;
    return project(origin, snapped_direction(dx, dy), p);
  }
  if (lock.state == StrokeLock::State::Off) {
    lock.state = StrokeLock::State::Pending;
    lock.anchor = anchor;
  }
  if (lock.state == StrokeLock::State::Locked) return project(lock.anchor, lock.direction, p);
  const double dx = p[0] - lock.anchor[0], dy = p[1] - lock.anchor[1];
  const double len = std::hypot(dx, dy);
  // The stroke stays at the anchor for the first 3 / k of travel, 1.5 at k = 2, so that a tiny
  // first move does not choose the line.
  if (len < 3.0 / std::max(k, 0.001)) return lock.anchor;
  // A NaN length gets past the comparison above and must stop here, before it is locked in as a
  // direction.
  if (len < 1e-9 || !std::isfinite(len)) return lock.anchor;
  lock.direction = snapped_direction(dx, dy);
  lock.state = StrokeLock::State::Locked;
  return project(lock.anchor, lock.direction, p);
}

}  // namespace brevanto::interface::canvas
