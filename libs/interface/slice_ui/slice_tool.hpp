// The Slice tool: a rectangle dragged on the canvas becomes "slice.new" at the release
// (the engine clamps it to the canvas and refuses it while slices are locked); the
// document's user and layer-based slices are outlined with their numbers while the tool
// is current. A drag shorter than 3 screen points makes nothing.
#pragma once

#include <array>
#include <optional>

namespace brevanto::ui {
class Painter;
}

namespace brevanto::interface {
class BrevantoApp;
namespace canvas {
struct ViewXform;
struct ToolEvent;
struct Mods;
struct CanvasState;
}  // namespace canvas
namespace ui_tools {
struct ToolModule;
}
}  // namespace brevanto::interface

namespace brevanto::interface::slice_ui {

// The module of the Slice tool (joined with the other folders' in interface/tool_rows.cpp).
const ui_tools::ToolModule& tool_module();

// One pointer event; true whenever the Slice tool is current.
bool pointer(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods& m);

// The rectangle of a drag from `a` to `b` in whole document pixels: (x, y, width, height),
// or none when it is empty.
std::optional<std::array<long long, 4>> drag_rect(std::array<double, 2> a, std::array<double, 2> b);

}  // namespace brevanto::interface::slice_ui
