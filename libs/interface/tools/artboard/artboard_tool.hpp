// The Artboard tool: a drag on empty canvas makes a board, a drag on a board selects and
// moves it, the current board's eight handles resize it; its options bar offers the size
// presets, the width and height, the two orientation buttons and Add New Artboard. The tool
// keeps no document data: every change is "layer.new.artboard", "layer.artboard.set" or
// "layer.select" through BrevantoApp::run, and the drag in progress is UiState's
// `artboard_drag`. The geometry is toolkit-free.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/state/tool.hpp"
#include "ui/output.hpp"

namespace brevanto::ui {
class Painter;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
struct ArtboardDrag;
namespace canvas {
struct ToolEvent;
struct Mods;
struct ViewXform;
struct CanvasState;
}  // namespace canvas
namespace panels {
struct BarRow;
}
namespace ui_tools {
struct ToolModule;
}
}  // namespace brevanto::interface

namespace brevanto::interface::artboard_tool {

using Rect64 = std::array<std::int64_t, 4>;  // x0, y0, x1, y1

// The current board under a handle: its rectangle, its layer and the handle's sides.
struct HandleHit {
  Rect64 rect{};
  LayerId layer{};
  int h = 0, v = 0;
};

// The integer nearest to v, halves away from zero, saturating at the 64-bit limits (0 for
// a value that is not a number).
std::int64_t nearest(double v);
// The rectangle the drag would make.
Rect64 preview(const ArtboardDrag& d);
// The size of one document pixel on screen in points: the active view's zoom over the
// display's pixels per point (1 for either when missing or not positive and finite).
double screen_scale(const BrevantoApp& app);

// The current board's handle under a document point, none elsewhere.
std::optional<HandleHit> handle_at(const BrevantoApp& app, std::array<double, 2> p);
// The resize cursor of the handle on sides (h, v).
ui::CursorIcon resize_cursor(int h, int v);
// The cursor over a document point: a handle's resize cursor while the Artboard tool is
// current and no drag runs, none elsewhere.
std::optional<ui::CursorIcon> cursor(const BrevantoApp& app, Tool tool, std::array<double, 2> p);
// A canvas event; true whenever the Artboard tool is current.
bool pointer(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods& m);
// The drag outline and the current board's handles while the tool is current, on the
// active document's view (`slot`).
void draw_overlay(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& x, std::size_t slot);
// The options bar; true for the Artboard tool.
bool options_bar(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, Tool tool);
// A command's failure as the status message with the error mark; a success is dropped.
void report(BrevantoApp& app, const CommandResult& r);
// The module: the pointer handler, the overlay (above the boards' frames) and the bar.
const ui_tools::ToolModule& tool_module();

}  // namespace brevanto::interface::artboard_tool
