// The view tools' module: it owns the Hand, Rotate View and Zoom tools and draws their row
// of the options bar. Their canvas gestures are the display's navigation
// (display/canvas/navigation.hpp), which every tool reaches through the hold keys.
#pragma once

namespace brevanto::interface::ui_tools {
struct ToolModule;
}

namespace brevanto::interface::view_tool {

const ui_tools::ToolModule& tool_module();

}  // namespace brevanto::interface::view_tool
