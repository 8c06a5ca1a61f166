// The type tools' module: the horizontal and vertical Type and Type Mask tools, whose row
// options_bar.cpp draws with the edit session's hooks.
#include "interface/tools/type/options_bar.hpp"

#include <array>

#include "interface/core/registry/tool_modules.hpp"
#include "interface/core/state/tool.hpp"
#include "interface/kit/widgets/bar_row.hpp"

namespace brevanto::interface::type_tool {

namespace {

bool options_bar(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, Tool tool) {
  if (!is_type_tool(tool)) return false;
  type_tool::options_bar(app, ui, row.mid, row.spacing, session_hooks());
  return true;
}

constexpr std::array kTools{Tool::Type, Tool::VerticalType, Tool::HorizontalTypeMask, Tool::VerticalTypeMask};

}  // namespace

const ui_tools::ToolModule& tool_module() {
  static constexpr ui_tools::ToolModule kModule{.name = "type_tool", .tools = kTools, .options_bar = options_bar};
  return kModule;
}

}  // namespace brevanto::interface::type_tool
