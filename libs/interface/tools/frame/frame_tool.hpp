// The Frame tool: a rectangle or ellipse dragged on the canvas becomes "layer.new.frame" at
// the release (a group clipped to the shape, holding the active pixel layer when its
// content lies under the frame). Shift makes a square, Alt centres on the press, both read
// at every press and drag event; a drag shorter than 3 screen points makes nothing.
#pragma once

#include <cstddef>

#include "interface/display/canvas_state/tool_state.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
namespace canvas {
struct ViewXform;
}
}  // namespace brevanto::interface

namespace brevanto::interface::ui_tools {
struct ToolModule;
}

namespace brevanto::interface::frame_tool {

// One pointer event; true whenever the Frame tool is current.
bool pointer(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods& m);
// The outline of the frame being dragged (a closed 65-point ellipse for elliptical frames).
void draw_overlay(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& x, std::size_t slot);

// The Frame tool's module: it owns Tool::Frame and draws its options row, the rectangular
// and elliptical frame choice (frame_bar.cpp).
const ui_tools::ToolModule& tool_module();

}  // namespace brevanto::interface::frame_tool
