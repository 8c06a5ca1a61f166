// The Move tool's module: it owns Tool::Move and draws its row of the options bar.
#pragma once

namespace brevanto::interface::ui_tools {
struct ToolModule;
}

namespace brevanto::interface::move_tool {

const ui_tools::ToolModule& tool_module();

}  // namespace brevanto::interface::move_tool
