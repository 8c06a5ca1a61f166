// The type tools' module: the horizontal and vertical Type and Type Mask tools, whose row
// options_bar.cpp draws with the edit session's hooks.
#include "interface/tools/type/options_bar.hpp"

#include <array>

#include "interface/core/registry/tool_modules.hpp"
#include "interface/core/state/tool.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/kit/widgets/bar_row.hpp"
#include "interface/tools/type/pointer.hpp"

namespace brevanto::interface::type_tool {

namespace {

bool options_bar(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, Tool tool) {
  if (!is_type_tool(tool)) return false;
  type_tool::options_bar(app, ui, row.mid, row.spacing, session_hooks());
  return true;
}

constexpr std::array kTools{Tool::Type, Tool::VerticalType, Tool::HorizontalTypeMask, Tool::VerticalTypeMask};

// A press the type tool did not take makes new text from the gesture's two ends.
bool finish_drag(BrevantoApp& app, const canvas::Drag& d) {
  const auto last = d.last();
  pointer_up(app, d.start, {last[0], last[1]});
  return true;
}

}  // namespace

const ui_tools::ToolModule& tool_module() {
  static constexpr ui_tools::ToolModule kModule{.name = "type_tool", .tools = kTools, .options_bar = options_bar, .finish_drag = finish_drag};
  return kModule;
}

}  // namespace brevanto::interface::type_tool
