// The join of the tool modules: every folder whose tools hook into the canvas, the options
// bar and the frame gives its module (core/registry/tool_modules.hpp) and this file, which sits
// above them all, lists them. A folder that lands with tools of its own adds it here.
#include <array>

#include "interface/tools/measure/analysis_ui.hpp"
#include "interface/tools/artboard/artboard_tool.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/tools/slice/slice_tool.hpp"
#include "interface/tools/artboard/artboard_frames.hpp"

namespace brevanto::interface::ui_tools {

std::span<const ToolModule> tool_modules() {
  static const std::array<ToolModule, 4> kModules{
      analysis_ui::tool_module(),
      slice_ui::tool_module(),
      artboard_ui::tool_module(),
      artboard_tool::tool_module(),
  };
  return kModules;
}

}  // namespace brevanto::interface::ui_tools
