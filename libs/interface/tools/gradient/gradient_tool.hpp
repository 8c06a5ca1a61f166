// The fill tools' module: it owns the Gradient and Paint Bucket tools and draws their rows
// of the options bar, and puts the Gradient Tool's on-canvas editor and its preview into the
// canvas (canvas_tool.hpp).
#pragma once

namespace brevanto::interface::ui_tools {
struct ToolModule;
}

namespace brevanto::interface::gradient_ui {

const ui_tools::ToolModule& tool_module();

}  // namespace brevanto::interface::gradient_ui
