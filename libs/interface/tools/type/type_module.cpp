// The type tools' module: the horizontal and vertical Type and Type Mask tools, whose row
// options_bar.cpp draws with the edit session's hooks.
#include "interface/tools/type/options_bar.hpp"

#include <array>

#include "interface/core/registry/tool_modules.hpp"
#include "interface/core/state/tool.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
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

// A double click selects the word there, unless Command is latched or the text box's
// transform takes the click.
void double_click(BrevantoApp& app, Tool, std::array<double, 2> p) {
  const canvas::ClickHooks& h = app.canvas.tools.clicks;
  if (app.canvas.tools.latched.cmd || (h.type_transform_holds && h.type_transform_holds(app))) return;
  if (h.type_select_word) h.type_select_word(app, p);
}

// A press the type tool did not take makes new text from the gesture's two ends.
bool finish_drag(BrevantoApp& app, const canvas::Drag& d) {
  const auto last = d.last();
  pointer_up(app, d.start, {last[0], last[1]});
  return true;
}

}  // namespace

const ui_tools::ToolModule& tool_module() {
  static constexpr ui_tools::ToolModule kModule{.name = "type_tool", .tools = kTools, .options_bar = options_bar,
                                                .double_click = double_click, .finish_drag = finish_drag,
                                                .immediate_press_tools = kTools};
  return kModule;
}

}  // namespace brevanto::interface::type_tool
