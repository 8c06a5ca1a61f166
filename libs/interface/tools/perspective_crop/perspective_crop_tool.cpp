// The Perspective Crop tool's module and its options row: its hint without a document, else
// the size fields, Front Image, Clear, Show Grid and the commit and cancel buttons.
#include "interface/tools/perspective_crop/perspective_crop_ui.hpp"

#include <array>
#include <string>

#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/kit/widgets/bar_row.hpp"
#include "interface/tools/crop/crop_size_fields.hpp"
#include "interface/tools/crop/crop_tool.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::perspective_crop_ui {

namespace {

namespace sc = shortcuts;

// Draws the row from left to right and acts on each button in the same call. It returns false only
// when another tool is asked for; the hint alone also counts as a drawn row.
bool options_bar(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, Tool tool) {
  if (tool != Tool::PerspectiveCrop) return false;
  ToolOptions& o = app.ui.tool_options;
  const std::string enter = sc::pretty("Enter");
  // Leaving here keeps the buttons below from being reached without a document, so front_image()
  // and commit() are offered only when there is one to work on.
  if (!row.pro || app.session->active_state() == nullptr) {
    row.hint(ui, i18n::fmt(i18n::t("Drag a box or click four corners · drag the corners onto the edges of a skewed "
                                "shape · {commit} commits · Esc cancels"),
                        {{"commit", enter}}));
    return true;
  }
  row.next(24.0f);
  (void)crop_size::fields(o, ui);
  if (row.button(ui, "Front Image")) front_image(app);
  // Only the three size texts are emptied; a pending quadrilateral stays, and it is the cancel
  // button that drops it.
  if (row.button(ui, "Clear")) o.crop_width.clear(), o.crop_height.clear(), o.crop_resolution.clear();
  row.rule(ui);
  (void)row.check(ui, o.perspective_crop_grid, "Show Grid");
  // Both buttons run the functions that keys() calls for Enter and Escape, so the two ways cannot
  // drift apart.
  const crop_ui::CropButtons pressed = crop_ui::crop_buttons(ui, row, enter);
  if (pressed.commit) commit(app);
  if (pressed.cancel) clear(app);
  return true;
}

constexpr std::array kTools{Tool::PerspectiveCrop};

// Command keeps the Perspective Crop tool.
ui_tools::ToolTraits traits(Tool) { return {.command_keeps = true}; }

}  // namespace

const ui_tools::ToolModule& tool_module() {
  // Built at compile time and kept for the whole run, so the returned reference stays valid.
  // keys() and draw_overlay() are not reached through this table.
  static constexpr ui_tools::ToolModule kModule{
      .name = "perspective_crop_ui", .tools = kTools, .traits = traits, .pointer = pointer,
      .options_bar = options_bar};
  return kModule;
}

}  // namespace brevanto::interface::perspective_crop_ui
