// The Perspective Crop tool's records between frames, kept in the canvas state's tool-state
// store without the canvas reading them; state_of() answers them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "interface/display/canvas_state/tool_state.hpp"

namespace brevanto::interface::perspective_crop_ui {

// The Perspective Crop tool's pending quadrilateral (P0 top-left ... P3 bottom-left, document
// pixels), the document it belongs to, the drag in progress and the corners clicked so far
// (at most three between events).
enum class PerspCropDragKind : std::uint8_t { Draw, Corner, Move };
struct PerspCropDrag {
  PerspCropDragKind kind = PerspCropDragKind::Draw;
  std::array<double, 2> start{0.0, 0.0}, current{0.0, 0.0};  // Draw; Move: the press
  int corner = 0;                                              // Corner: its index
  std::array<double, 2> offset{0.0, 0.0};                      // Corner: press - corner
  std::array<std::array<double, 2>, 4> corners{};              // Move: the corners at the press
};
struct PerspCropState {
  std::optional<std::array<std::array<double, 2>, 4>> quad;
  std::optional<std::uint64_t> doc;
  std::optional<PerspCropDrag> drag;
  std::vector<std::array<double, 2>> clicks;
};

// The Perspective Crop tool's record in a canvas state's tool input (made on the first
// request).
inline PerspCropState& state_of(canvas::ToolInput& tools) { return tools.states.get<PerspCropState>(); }
inline const PerspCropState& state_of(const canvas::ToolInput& tools) {
  return tools.states.get<PerspCropState>();
}

}  // namespace brevanto::interface::perspective_crop_ui
