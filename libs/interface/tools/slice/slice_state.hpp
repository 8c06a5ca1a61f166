// The Slice and Slice Select tools' record between frames, kept in the canvas's ToolStates.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "interface/display/canvas_state/tool_state.hpp"

namespace brevanto::interface::slice_ui {

// The Slice and Slice Select tools' interface state (slice_ui), never saved: the selected
// slice by its number in the resolved list, the gesture in progress (a slice being drawn,
// or the user slice `moving_id` being moved from `start_rect`, corners x0, y0, x1, y1) with
// its press and latest points in document pixels, and "Hide Auto Slices".
struct SliceToolState {
  enum class Mode : std::uint8_t { Idle, Drawing, Moving };
  std::optional<std::uint64_t> selection;
  Mode mode = Mode::Idle;
  std::uint32_t moving_id = 0;
  std::array<double, 2> start{0.0, 0.0}, current{0.0, 0.0};
  std::array<std::int32_t, 4> start_rect{0, 0, 0, 0};
  bool hide_auto = false;
};

// The record in the canvas's tool input (kept in its ToolStates).
inline SliceToolState& state_of(canvas::ToolInput& tools) { return tools.states.get<SliceToolState>(); }
inline const SliceToolState& state_of(const canvas::ToolInput& tools) { return tools.states.get<SliceToolState>(); }

}  // namespace brevanto::interface::slice_ui
