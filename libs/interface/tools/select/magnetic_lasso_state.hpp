// The Magnetic Lasso's record between frames, kept in the canvas's ToolStates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "interface/display/canvas_state/tool_state.hpp"

namespace brevanto::interface::canvas::magnetic_lasso_ui {

// The Magnetic Lasso's outline under construction, in document pixels; no
// points while the tool is idle.
struct MagneticLasso {
  std::vector<std::array<double, 2>> points;   // the fixed outline; the first is the start
  std::vector<std::size_t> anchors;            // fastened points, indices into points
  std::vector<std::array<double, 2>> live;     // the traced segment towards the pointer
  std::vector<std::array<double, 2>> samples;  // pointer positions since the last anchor
  std::string mode;                            // the selection mode of the first click
  std::uint64_t doc = 0;                       // the document the outline began on
  bool freehand = false;                       // an Alt-click run until the button goes up
  bool pending = false;                        // samples recorded but not traced yet
};

// The record in the canvas's tool input (kept in its ToolStates).
inline MagneticLasso& state_of(canvas::ToolInput& tools) { return tools.states.get<MagneticLasso>(); }
inline const MagneticLasso& state_of(const canvas::ToolInput& tools) { return tools.states.get<MagneticLasso>(); }

}  // namespace brevanto::interface::canvas::magnetic_lasso_ui
