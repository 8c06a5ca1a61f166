// The three eraser tools' module, options and commands: the Eraser's "Mode:" dropdown and the side
// of its Block square, the Background Eraser's and the Magic Eraser's options bars, and the
// commands a Background Eraser stroke and a Magic Eraser click send. The options are the
// fields of ToolOptions, edited in place every frame; nothing is kept here between frames.
#pragma once

#include <array>
#include <span>
#include <string>

#include "base/json.hpp"
#include "interface/core/state/tool.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {

class BrevantoApp;
struct ToolOptions;

namespace ui_tools {
struct ToolModule;
}

namespace eraser_ui {

// The module that owns the Eraser, Background Eraser and Magic Eraser (eraser_tool.cpp).
const ui_tools::ToolModule& tool_module();

// The options of the Magic Eraser or the Background Eraser in the options bar's current
// line, items `spacing` apart and centred on the line at `mid`; true when drawn. Any other
// tool draws nothing and gives false.
bool options_bar(BrevantoApp& app, ui::Ui& ui, float mid, float spacing, Tool tool);

// The Eraser's "Mode:" label and dropdown ("brush", "pencil", "block"), placed as above.
void mode_dropdown(ui::Ui& ui, float mid, float spacing, std::string& eraser_mode);

// The side of the Block eraser's square in document pixels: 16 interface points at the
// active view's zoom and the display scale, between 1 and 5000.
float block_size(const BrevantoApp& app);
// The same from a zoom factor and a display scale (physical pixels per point).
float block_size(double zoom, double display_scale);

// The parameters of "paint.backgroundEraser" for a stroke and of "paint.magicEraser" for a
// click at (x, y) in document pixels; non-finite numbers are null.
json::Value background_eraser_params(const ToolOptions& o, std::span<const std::array<double, 3>> points);
json::Value magic_eraser_params(const ToolOptions& o, double x, double y);

// A finished stroke with the Background Eraser runs its command; a failure becomes the
// status message, marked as one. False, doing nothing, for any other tool.
bool finish_stroke(BrevantoApp& app, Tool tool, std::span<const std::array<double, 3>> points);
// A click with the Magic Eraser at (x, y) in document pixels runs its command, failing as
// finish_stroke does. False, doing nothing, for any other tool.
bool click(BrevantoApp& app, Tool tool, double x, double y);

}  // namespace eraser_ui

}  // namespace brevanto::interface
