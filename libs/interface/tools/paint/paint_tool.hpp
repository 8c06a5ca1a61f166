// The painting tools' module: it owns the Brush, Pencil, Mixer Brush and Color Replacement
// tools and draws their rows of the options bar.
#pragma once

namespace brevanto::interface::ui_tools {
struct ToolModule;
}

namespace brevanto::interface::paint_tool {

const ui_tools::ToolModule& tool_module();

}  // namespace brevanto::interface::paint_tool
