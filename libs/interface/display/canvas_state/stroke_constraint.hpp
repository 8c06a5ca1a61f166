// Shift-constrained strokes: while Shift is held a painting stroke locks, once the pointer
// has left a 3-point dead zone around its anchor, to the nearest of the eight 45-degree
// directions, and every later position slides along that line; a gradient with Shift
// snaps each position to the nearest 45-degree line through its start.
#pragma once

#include <array>
#include <cstdint>

#include "interface/core/state/tool.hpp"

namespace brevanto::interface::canvas {

// The lock of one drag.
struct StrokeLock {
  enum class State : std::uint8_t { Off, Pending, Locked };
  State state = State::Off;
  std::array<double, 2> direction{1.0, 0.0};  // cosine, sine
  std::array<double, 2> anchor{0.0, 0.0};
  bool operator==(const StrokeLock&) const = default;
};

// The position to use for `p`: `origin` is the drag's start, `anchor` the stroke's last
// recorded point (or the start), `k` screen points per document pixel.
std::array<double, 2> constrain(Tool tool, StrokeLock& lock, std::array<double, 2> origin,
                                std::array<double, 2> anchor, std::array<double, 2> p, bool shift, double k);

}  // namespace brevanto::interface::canvas
