// The painting tools' module: it owns the Brush, Pencil, Mixer Brush and Color Replacement
// tools, draws their rows of the options bar and puts the brush tools' on-canvas brush
// resize and painting symmetry gestures into the canvas's handler table.
#pragma once

namespace brevanto::interface::ui_tools {
struct ToolModule;
}

namespace brevanto::interface::paint_tool {

const ui_tools::ToolModule& tool_module();

}  // namespace brevanto::interface::paint_tool
