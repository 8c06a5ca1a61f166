// The selection tools' module: it owns the four marquee tools, the Lasso, Polygonal Lasso
// and Magnetic Lasso tools and the Magic Wand, and draws their rows of the options bar (the
// selection mode, feather, anti-alias, the marquee style and size, the magnetic lasso's
// fields, the wand's tolerance, Select Subject and Select and Mask…).
#pragma once

namespace brevanto::interface::ui_tools {
struct ToolModule;
}

namespace brevanto::interface::select_tool {

const ui_tools::ToolModule& tool_module();

}  // namespace brevanto::interface::select_tool
