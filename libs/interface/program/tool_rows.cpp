// The join of the tool modules: every folder whose tools hook into the canvas, the options
// bar and the frame gives its module (core/registry/tool_modules.hpp) and this file, which sits
// above them all, lists them. A folder that lands with tools of its own adds it here.
#include <algorithm>
#include <array>

#include "interface/tools/crop/crop_tool.hpp"
#include "interface/tools/eyedropper/eyedropper_options.hpp"
#include "interface/tools/type/options_bar.hpp"
#include "interface/tools/vector/vector_ui.hpp"
#include "interface/tools/frame/frame_tool.hpp"
#include "interface/tools/perspective_crop/perspective_crop_ui.hpp"
#include "interface/tools/analysis/analysis_ui.hpp"
#include "interface/tools/artboard/artboard_tool.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/tools/move/move_tool.hpp"
#include "interface/tools/select/select_tool.hpp"
#include "interface/tools/select/smart_select.hpp"
#include "interface/tools/slice/slice_tool.hpp"
#include "interface/tools/view/view_tool.hpp"
#include "interface/tools/artboard/artboard_frames.hpp"
#include "interface/tools/eraser/eraser_ui.hpp"
#include "interface/tools/gradient/gradient_tool.hpp"
#include "interface/tools/paint/paint_tool.hpp"
#include "interface/tools/retouch/retouch_ui.hpp"

namespace brevanto::interface::ui_tools {

std::span<const ToolModule> tool_modules() {
  // The retouching tools' clone source crosshair lies under the other modules' overlays; the
  // lassos' keys go before the pen path's in each frame.
  static const std::array<ToolModule, 18> kModules{
      retouch_ui::tool_module(),
      select_tool::tool_module(),
      smart_select::tool_module(),
      vector_ui::tool_module(),
      type_tool::tool_module(),
      eyedropper_ui::tool_module(),
      move_tool::tool_module(),
      view_tool::tool_module(),
      crop_ui::tool_module(),
      perspective_crop_ui::tool_module(),
      frame_tool::tool_module(),
      analysis_ui::tool_module(),
      slice_ui::tool_module(),
      artboard_ui::tool_module(),
      artboard_tool::tool_module(),
      paint_tool::tool_module(),
      eraser_ui::tool_module(),
      gradient_ui::tool_module(),
  };
  return kModules;
}

std::optional<Tool> tool_with(bool ToolTraits::* trait) {
  for (const ToolModule& m : tool_modules())
    if (m.traits != nullptr)
      for (const Tool t : m.tools)
        if (m.traits(t).*trait) return t;
  return std::nullopt;
}

ToolTraits traits(Tool tool) {
  const ToolModule* owner = module_of(tool);
  return owner != nullptr && owner->traits != nullptr ? owner->traits(tool) : ToolTraits{};
}

const ToolModule* module_of(Tool tool) {
  for (const ToolModule& m : tool_modules())
    if (std::find(m.tools.begin(), m.tools.end(), tool) != m.tools.end()) return &m;
  return nullptr;
}

}  // namespace brevanto::interface::ui_tools
