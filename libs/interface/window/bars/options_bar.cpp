/*
 * Draws the bar along the top of the free area and returns its height to the caller. `options_bar`
 * fills and clips the strip, draws the leading group, then gives the remaining width to one owner:
 * a running perspective, transform or puppet session, or else the current tool's module. The
 * fields drawn on the way collect in a list in the context, which `log_fields` empties at the end
 * of the frame's drawing. `install_options_bar` makes the function reachable through the seams.
 */
#include "interface/window/bars/options_bar.hpp"
#include "interface/kit/widgets/placed_fields.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/ui_state.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/kit/widgets/canvas_popup.hpp"
#include "interface/display/canvas/drag.hpp"
#include "interface/display/canvas/gestures.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/panels/shared_ops.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/core/seams.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/tools/transform/transform_tool.hpp"
#include "interface/workspaces/gallery/distort_ui.hpp"
#include "interface/workspaces/perspective/perspective_ui.hpp"
#include "interface/workspaces/puppet/puppet_ui.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::panels {

namespace {

namespace sc = shortcuts;

void leading_group(BrevantoApp& app, ui::Ui& ui, const BarRow& row) {
  const Tokens tk = Tokens::get(ui.ctx());
  if (row.pro) {
    if (icons::button_with_icon_size(ui, "house", app.ui.home_shown, "Home", 26.0f, 14.0f).clicked) {
      app.ui.home_shown = true;
      app.ui.home_doc_count = app.session->docs.size();
    }
    row.separator(ui);
    row.next(26.0f);
  }
  const float size = row.pro ? 26.0f : 28.0f;
  // The icon is about half the button, rounded to whole points: 26 gives 13.52 and so 14, 28 gives
  // 14.56 and so 15.
  const ui::Response r = icons::button_with_icon_size(ui, icons::tool_icon(app.ui.tool), !row.pro,
                                                      label(app.ui.tool), size, std::round(size * 0.52f));
  // The popup is opened and begun under the same name at the same ID level; ImGui would not match
  // the two otherwise.
  if (r.secondary_clicked) ImGui::OpenPopup("tool-reset-menu");
  if (ImGui::BeginPopup("tool-reset-menu")) {
    // The choice is noted first and run after both buttons are drawn, so the popup is laid out in
    // full before a command changes the tool's state.
    const char* chosen = nullptr;
    if (ui.button(i18n::t("Reset Tool")).clicked) chosen = "tool.reset";
    if (ui.button(i18n::t("Reset All Tools")).clicked) chosen = "tool.resetAll";
    if (chosen != nullptr) {
      ImGui::CloseCurrentPopup();
      (void)canvas_popup::report(app, menus::invoke(app, ui.ctx(), chosen, json::Value(json::Object{})));
    }
    // ImGui wants this call only when `BeginPopup` returned true, hence its place inside the
    // block.
    ImGui::EndPopup();
  }
  if (row.pro) {
    row.next(20.0f);
    // The cell senses hovering alone; clicks belong to the tool button before it.
    const ui::Response cell = ui.allocate({10.0f, 20.0f}, ui::Sense::hover());
    ui::Painter p = ui.paint();
    icons::paint(p, cell.rect, "chevron-down", tk.text_faint, 10.0f);
  }
  row.separator(ui);
}

// The row of the current tool after the leading group: the first module that draws one
// (the tool's owner; no module draws another's tools).
void tool_row(BrevantoApp& app, ui::Ui& ui, BarRow& row) {
  // What the row writes on the status line is the tool's text, gone with its tool.
  const ToolStatus said(app.ui, app.ui.tool);
  // Modules without a bar function are skipped, and a false result passes the tool on to the next
  // one. If none takes it, the row ends after the leading group.
  for (const ui_tools::ToolModule& m : ui_tools::tool_modules())
    if (m.options_bar != nullptr && m.options_bar(app, ui, row, app.ui.tool)) return;
}

// The percent fields and buttons drawn, logged at debug level whenever they differ from the
// last line.
void log_fields(ui::Context& ctx) {
  ui::Memory& mem = ctx.memory();
  // A reference to the shared list, so clearing it below clears what the widgets add to.
  std::vector<widgets::PlacedField>& placed = widgets::placed_fields(ctx);
  std::string line = "options bar fields:";
  for (const widgets::PlacedField& f : placed) {
    char at[80];
    // Rounded to whole points so that tiny shifts do not count as a change: a field at (10.4, 5)
    // sized 59.6 by 24 is written as "10,5 60x24".
    std::snprintf(at, sizeof at, " %d,%d %dx%d]", int(std::lround(f.rect.min.x)), int(std::lround(f.rect.min.y)),
                  int(std::lround(f.rect.width())), int(std::lround(f.rect.height())));
    line += " [" + f.label + at;
  }
  // Emptied before the early return, since otherwise fields would pile up over frames in which
  // nothing changed, and the line would then differ each time.
  placed.clear();
  std::string& last = mem.temp_or_default<std::string>(ui::Id::from_salt("options-bar-fields").with("logged"));
  if (line == last) return;
  logging::log(logging::Level::Debug, "brevanto_ui::options_bar", line);
  // Moved only after logging, because the move gives up the text.
  last = std::move(line);
}

}  // namespace

float options_bar_height(bool pro) { return pro ? 36.0f : 42.0f; }

float options_bar(BrevantoApp& app, ui::Ui& ui, ui::Rect free) {
  const Tokens tk = Tokens::get(ui.ctx());
  const bool pro = tk.pro != 0;
  const float h = options_bar_height(pro);
  const ui::Rect bar{free.min, {free.max.x, free.min.y + h}};
  ui.paint().rect_filled(bar, 0.0f, tk.window);
  // The last argument intersects with the clip already in force, so a row too long for the bar is
  // cut at its edge and cannot spill outside the parent's region either.
  ImGui::PushClipRect(ImVec2(bar.min.x, bar.min.y), ImVec2(bar.max.x, bar.max.y), true);
  ImGui::PushID("options-bar");
  BarRow row{bar.min.y + h * 0.5f, 8.0f, pro, bar.max.x};
  // Half the leading button's size is taken from the middle line to centre it: a 36 high bar puts
  // a 26 button 5 below the top, a 42 high bar puts a 28 button 7 below.
  ImGui::SetCursorScreenPos(ImVec2(bar.min.x + 10.0f, std::round(row.mid - (pro ? 13.0f : 14.0f))));
  leading_group(app, ui, row);
  // The order decides when several are active: perspective wins over transform, and transform over
  // puppet. The tool's own row is drawn only when none of them is.
  if (app.distort.perspective) {
    // Brings the cursor back to the end of the leading group, so the x read next is where the
    // session's controls start. The two branches below rely on the same step.
    ImGui::SameLine(0.0f, 0.0f);
    perspective_ui::options_bar(app, ui, ImGui::GetCursorScreenPos().x, row.mid);
  } else if (app.ui.transform) {
    ImGui::SameLine(0.0f, 0.0f);
    (void)transform_tool::options_bar(app, ui, {{ImGui::GetCursorScreenPos().x, bar.min.y}, bar.max});
  } else if (app.distort.puppet) {
    ImGui::SameLine(0.0f, 0.0f);
    (void)puppet_ui::options_bar(app, ui, ImGui::GetCursorScreenPos().x, row.mid);
  } else {
    tool_row(app, ui, row);
  }
  ImGui::PopID();
  ImGui::PopClipRect();
  // Has to follow the row drawn above, whose fields it reports and then clears.
  log_fields(ui.ctx());
  // Back to the top-left corner, so that the layout of the pieces after the bar is unchanged.
  ImGui::SetCursorScreenPos(ImVec2(free.min.x, free.min.y));
  // The cursor is back at the top of the area by now, so this value is how the caller learns how
  // much space the bar took.
  return h;
}

void install_options_bar(Seams& seams) {
  seams.options_bar = options_bar;
}

}  // namespace brevanto::interface::panels
