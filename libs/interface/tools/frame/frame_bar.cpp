// The Frame tool's module and its options row: the rectangular and elliptical frame choice.
#include "interface/tools/frame/frame_tool.hpp"

#include <array>

#include "interface/core/app.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/kit/widgets/bar_row.hpp"
#include "interface/tools/frame/frame_state.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::frame_tool {

namespace {

// The row writes the same ellipse flag that the pointer handler reads at the release and the
// overlay reads at each draw, so a change of shape takes effect even on a drag already begun.
bool options_bar(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, Tool tool) {
  if (tool != Tool::Frame) return false;
  // The pair acts as a two-way choice on one flag. The circle reads it after a click on the square
  // has been stored, so it sees the new value in the same pass.
  if (row.icon(ui, "square", !state_of(app.canvas.tools).ellipse, "Create a new rectangular frame", 24.0f, 12.0f))
    state_of(app.canvas.tools).ellipse = false;
  if (row.icon(ui, "circle", state_of(app.canvas.tools).ellipse, "Create a new elliptical frame", 24.0f, 12.0f))
    state_of(app.canvas.tools).ellipse = true;
  return true;
}

constexpr std::array kTools{Tool::Frame};

}  // namespace

const ui_tools::ToolModule& tool_module() {
  // Static storage keeps the returned reference valid for the whole run.
  static constexpr ui_tools::ToolModule kModule{.name = "frame_tool", .tools = kTools, .pointer = pointer,
                                                .options_bar = options_bar};
  return kModule;
}

}  // namespace brevanto::interface::frame_tool
