// The options bar of the Slice and Slice Select tools.
#include <imgui.h>

#include <optional>
#include <string>

#include "base/json.hpp"
#include "engine/commands/slice/slice_cmds.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/widgets/bar_row.hpp"
#include "interface/tools/slice/slice_tool.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/tools/slice/slice_state.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::slice_ui {

namespace {

// One of the bar's command buttons: the shared text button in the well colour with the
// primary text colour, faded and inert while `enabled` does not hold.
bool bar_button(ui::Ui& ui, const panels::BarRow& row, std::string_view caption, bool enabled) {
  // The button stays in the row while disabled, so the layout does not jump as the selection
  // changes. BeginDisabled makes it inert, and the test of `enabled` on return keeps a click from
  // counting in that state.
  const Tokens tk = Tokens::get(ui.ctx());
  row.next(22.0f);
  ImGui::BeginDisabled(!enabled);
  const bool clicked = widgets::button_impl_h(ui, i18n::t(caption), std::nullopt, tk.control, tk.text, false, 0.0f).clicked;
  ImGui::EndDisabled();
  return clicked && enabled;
}

void bar_text(ui::Ui& ui, const panels::BarRow& row, std::string_view text) {
  row.next(ImGui::GetTextLineHeight());
  widgets::text_item(ui, i18n::t(text), 11.0f, Tokens::get(ui.ctx()).text);
}

// Puts a failed command's own text on the status line; a success leaves whatever stands there.
void status_of(BrevantoApp& app, const CommandResult& r) {
  if (r) return;
  app.ui.status = r.error();
  app.ui.status_is_error = true;
}

// The caller passes `locked` as true when no document is open as well, so the one flag holds back
// all four commands. Hide Auto Slices stays usable, since it changes the interface state only.
void select_bar(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, bool locked) {
  SliceToolState& s = state_of(app.canvas.tools);
  const bool some = s.selection.has_value();
  if (bar_button(ui, row, "Promote", some && !locked)) {
    // An automatic slice has no id, so selected_id runs "slice.promote" by number to obtain one; a
    // slice that is already stored goes straight to the promotion by id below.
    if (const auto id = selected_id(app, true)) {
      const CommandResult done =
          app.run("slice.promote", json::Value(json::Object{{"slice", json::Value(static_cast<unsigned long long>(*id))}}));
      status_of(app, done);
      // The selection is a number in the resolved list, which a command may renumber, so it is
      // looked up again by the lasting id.
      if (done)
        if (const DocState* st = app.session->active_state()) s.selection = number_of(*st->doc, *id);
    }
  }
  if (bar_button(ui, row, "Divide\u2026", some && !locked)) (void)open_divide(app);
  // Only a slice with an id can be deleted. This runs whenever the row is drawn, so it must pass
  // false: true would promote an automatic slice without a click.
  const bool stored = some && selected_id(app, false).has_value();
  if (bar_button(ui, row, "Delete", stored && !locked)) {
    if (const auto id = selected_id(app, false)) {
      const CommandResult done =
          app.run("slice.delete", json::Value(json::Object{{"slice", json::Value(static_cast<unsigned long long>(*id))}}));
      status_of(app, done);
      // A kept number could come to mean another slice once the list is resolved again.
      if (done) s.selection.reset();
    }
  }
  row.rule(ui);
  (void)row.check(ui, s.hide_auto, i18n::t("Hide Auto Slices"));
  row.rule(ui);
  if (bar_button(ui, row, "Slice Options\u2026", some && !locked)) (void)open_options(app);
}

}  // namespace

bool options_bar(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, Tool tool) {
  if (tool != Tool::Slice && tool != Tool::SliceSelect) return false;
  const bool doc = app.session->active_state() != nullptr;
  const bool locked = slice_cmds::slices_locked(*app.session);
  ImGui::PushID("slice-bar");
  if (tool == Tool::Slice) {
    bar_text(ui, row, "Style: Normal");
    row.rule(ui);
    if (bar_button(ui, row, "Slices From Guides", doc && !locked))
      status_of(app, app.run("slice.fromGuides", json::Value(json::Object{})));
  } else {
    select_bar(app, ui, row, locked || !doc);
  }
  // Says why the buttons above are faded.
  if (locked) bar_text(ui, row, kLockedNote);
  ImGui::PopID();
  return true;
}

}  // namespace brevanto::interface::slice_ui
