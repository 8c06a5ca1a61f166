// The Frame tool's record between frames: the shape of new frames and the drag in progress,
// kept in the canvas's ToolStates.
#pragma once

#include <array>
#include <optional>

#include "interface/display/canvas_state/tool_state.hpp"

namespace brevanto::interface::frame_tool {

// A frame being dragged: its press and latest point in document pixels, with Shift's
// square and Alt's centring on the press.
struct FrameDrag {
  std::array<double, 2> start{0.0, 0.0}, current{0.0, 0.0};
  bool square = false, from_centre = false;
};
// The shape of new frames (elliptical or rectangular) and the drag in progress.
struct FrameToolState {
  bool ellipse = false;
  std::optional<FrameDrag> drag;
};

// The record in the canvas's tool input (kept in its ToolStates).
inline FrameToolState& state_of(canvas::ToolInput& tools) { return tools.states.get<FrameToolState>(); }
inline const FrameToolState& state_of(const canvas::ToolInput& tools) { return tools.states.get<FrameToolState>(); }

}  // namespace brevanto::interface::frame_tool
