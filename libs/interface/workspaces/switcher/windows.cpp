// The Modifier Keys window and the open shell dialog, drawn once per frame. A dialog edits
// a copy of its state, written back unless it was cancelled; its first button confirms
// through the menu command path, and a failure stays on the status line with the dialog
// open and the entries kept.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/slider.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "interface/workspaces/switcher/workspace_ui.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/memory.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::workspace_ui {

namespace {

std::string tr(std::string_view english) { return std::string(i18n::t(english)); }

// The rows every shell dialog is made of, each bound to one member of the state. A
// dialog's first text row has the keyboard when the dialog opens, so that the name can be
// typed at once and Return answers with it.
void text_row(ui::Ui& ui, json::Object& state, std::string_view label, std::string_view key, bool first = false) {
  std::string text;
  if (const auto it = state.find(key); it != state.end() && it->second.if_string() != nullptr)
    text = *it->second.if_string();
  widgets::text_item(ui, tr(label), 11.0f, Tokens::get(ui.ctx()).text);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(180.0f);
  const std::string field = std::string("##") + std::string(key);
  // The field's own text while it has the keyboard would write over a value set from
  // outside it (automation, a refused answer's correction): such a value is taken in by
  // leaving the field and taking it again.
  const ImGuiID id = ImGui::GetID(field.c_str());
  std::string& shown = ui.ctx().memory().temp_or_default<std::string>(ui::Id::from_salt("shell-dialog.field").with(id));
  const bool set_outside = ImGui::GetActiveID() == id && text != shown;
  if (set_outside) ImGui::ClearActiveID();
  if (set_outside || (first && ImGui::IsWindowAppearing())) ImGui::SetKeyboardFocusHere();
  if (ui.text_edit(field, text).changed) state.insert_or_assign(std::string(key), text);
  shown = text;
}

void check_row(ui::Ui& ui, json::Object& state, std::string_view label, std::string_view key) {
  const auto it = state.find(key);
  bool on = it != state.end() && it->second.if_bool() != nullptr && *it->second.if_bool();
  if (widgets::checkbox(ui, on, tr(label)).changed) state.insert_or_assign(std::string(key), on);
}

void slider_row(ui::Ui& ui, json::Object& state, std::string_view label, std::string_view key, float min, float max) {
  float v = 0.0f;
  if (const auto it = state.find(key); it != state.end() && it->second.if_number() != nullptr)
    v = static_cast<float>(it->second.if_number()->as_f64());
  if (widgets::slider_row_with(ui, label, v, widgets::Range{min, max}, "", {}, widgets::SliderOptions{}).changed)
    state.insert_or_assign(std::string(key), std::isfinite(v) ? json::Value(static_cast<double>(v)) : json::Value());
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kExtras{{
    {"Layer Edges", "layer_edges"},   {"Selection Edges", "selection_edges"}, {"Target Path", "target_path"},
    {"Notes", "notes"},               {"Pixel Grid", "pixel_grid"},           {"Slices", "slices"},
    {"Count", "count"},               {"Smart Guides", "smart_guides"},       {"Brush Preview", "brush_preview"},
    {"Mesh", "mesh"},                 {"Edit Pins", "edit_pins"},             {"Canvas Guides", "canvas_guides"},
    {"Artboard Guides", "artboard_guides"},
}};

std::string_view title_of(std::string_view kind) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kTitles{{
      {"newWorkspace", "New Workspace"},
      {"deleteWorkspace", "Delete Workspace"},
      {"customPar", "Save Pixel Aspect Ratio"},
      {"preview32", "32-bit Preview Options"},
      {"extrasOptions", "Show Extras Options"},
  }};
  for (const auto& [k, t] : kTitles)
    if (k == kind) return t;
  return kind;
}

void rows_of(BrevantoApp& app, ui::Ui& ui, std::string_view kind, json::Object& state) {
  const Tokens tk = Tokens::get(ui.ctx());
  if (kind == "newWorkspace") {
    text_row(ui, state, "Name:", "name", true);
    widgets::text_item(ui, tr("Capture"), 11.0f, tk.text);
    widgets::text_item(
        ui, tr("Panel locations are saved in the workspace. Keyboard shortcuts, menus and toolbar are optional."),
        10.5f, tk.text_secondary);
    check_row(ui, state, "Keyboard Shortcuts", "keyboardShortcuts");
    check_row(ui, state, "Menus", "menus");
    check_row(ui, state, "Toolbar", "toolbar");
  } else if (kind == "deleteWorkspace") {
    const auto& saved = app.session->prefs->workspaces;
    if (saved.empty()) return;
    std::vector<std::pair<std::string, std::string>> options;
    for (const auto& [name, ws] : saved) options.emplace_back(name, name);
    std::string name;
    if (const auto it = state.find("name"); it != state.end() && it->second.if_string() != nullptr)
      name = *it->second.if_string();
    if (!widgets::dropdown_with(ui, "ws-delete", name, options, false, 180.0f).changes.empty())
      state.insert_or_assign("name", name);
  } else if (kind == "customPar") {
    text_row(ui, state, "Name:", "name", true);
    slider_row(ui, state, "Factor:", "ratio", 0.1f, 10.0f);
  } else if (kind == "extrasOptions") {
    for (const auto& [label, key] : kExtras) check_row(ui, state, label, key);
  } else if (kind == "preview32") {
    const float width = std::clamp(ImGui::GetIO().DisplaySize.x - 32.0f, 0.0f, 320.0f);
    ImGui::PushItemWidth(width);
    std::string method = "exposureGamma";
    if (const auto it = state.find("method"); it != state.end() && it->second.if_string() != nullptr)
      method = *it->second.if_string();
    const std::vector<std::pair<std::string, std::string>> methods{
        {"exposureGamma", tr("Exposure and Gamma")}, {"highlightCompression", tr("Highlight Compression")}};
    if (!widgets::dropdown_with(ui, "p32-method", method, methods, false, width).changes.empty())
      state.insert_or_assign("method", method);
    // The sliders only mean something for exposure and gamma.
    ImGui::BeginDisabled(method != "exposureGamma");
    slider_row(ui, state, "Exposure:", "exposure", -20.0f, 20.0f);
    slider_row(ui, state, "Gamma:", "gamma", 0.1f, 9.99f);
    ImGui::EndDisabled();
    ImGui::PopItemWidth();
  }
}

void modifier_window(BrevantoApp& app, ui::Ui& ui) {
  if (!app.ui.menu_facts.modifier_keys_panel) return;
  const ui::Rect area = app.canvas_area.value_or(app.canvas_rect);
  const float x = std::max(area.max.x - 586.0f, area.min.x + 8.0f);
  ImGui::SetNextWindowPos(ImVec2(x, area.min.y + 80.0f), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(150.0f, 0.0f), ImGuiCond_Always);
  bool open = true;
  const std::string title = tr("Modifier Keys") + "###modifier-keys";
  const bool shown = ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize);
  // In the foreground, with the floating panels: a floating panel never covers it.
  ui.ctx().place_window(ImGui::GetCurrentWindow(), ui::Order::Foreground);
  if (shown) {
    ui::Ui inner(ui.ctx(), ImGui::GetCurrentWindow());
    canvas::Latched& l = app.canvas.tools.latched;
    const std::array<std::pair<std::string_view, bool*>, 3> keys{{{"Shift", &l.shift}, {"Cmd", &l.cmd}, {"Alt", &l.alt}}};
    bool first = true;
    for (const auto& [name, flag] : keys) {
      if (!first) ImGui::SameLine();
      first = false;
      const std::string label = shortcuts::pretty(name);
      ui.ctx().fonts().note_text(label);
      if (*flag) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
      const bool clicked = ImGui::Button((label + "##latch-" + std::string(name)).c_str(), ImVec2(40.0f, 30.0f));
      if (*flag) ImGui::PopStyleColor();
      inner.report(inner.last_item(ui::Sense::click_only(), false), ui::Role::Button, label);
      if (clicked) *flag = !*flag;
    }
  }
  ImGui::End();
  if (!open) app.ui.menu_facts.modifier_keys_panel = false;
}

}  // namespace

void windows(BrevantoApp& app, ui::Ui& ui) {
  modifier_window(app, ui);
  if (!app.ui.shell.dialog) return;
  const std::string kind = app.ui.shell.dialog->first;
  json::Object state = app.ui.shell.dialog->second;  // this frame's edits
  const std::string title = tr(title_of(kind));
  ImGui::SetNextWindowPos(ImVec2(ImGui::GetIO().DisplaySize.x * 0.5f, ImGui::GetIO().DisplaySize.y * 0.3f),
                          ImGuiCond_Appearing, ImVec2(0.5f, 0.0f));
  bool open = true;
  bool cancelled = false, confirmed = false;
  const bool shown = ImGui::Begin((title + "###shell-dialog").c_str(), &open,
                                  ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
  // In the foreground, with the floating panels: the dialog opens over the middle of the
  // window, where a floating panel would otherwise cover it.
  ui.ctx().place_window(ImGui::GetCurrentWindow(), ui::Order::Foreground);
  if (shown) {
    ui::Ui inner(ui.ctx(), ImGui::GetCurrentWindow());
    widgets::text_item(inner, title, 13.0f, Tokens::get(ui.ctx()).text, true);
    widgets::hairline(inner);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    rows_of(app, inner, kind, state);
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    const widgets::DialogButton buttons[] = {
        {kind == "deleteWorkspace" ? "Delete" : "OK", 70.0f, widgets::ButtonRole::Primary},
        {"Cancel", 70.0f, widgets::ButtonRole::Cancel},
    };
    if (const auto role = widgets::dialog_buttons(inner, buttons)) {
      confirmed = *role == widgets::ButtonRole::Primary;
      cancelled = *role == widgets::ButtonRole::Cancel;
    }
    // As in the form dialogs: Escape cancels and Return gives the first button, unless an
    // open list (a drop-down of the rows) has the keys.
    const bool list_open = ImGui::GetCurrentContext()->OpenPopupStack.Size > 0;
    if (!confirmed && !cancelled && !list_open) {
      if (ui.ctx().input().consume_key(ui::Modifiers{}, ui::Key::Escape))
        cancelled = true;
      else if (ui.ctx().input().consume_key(ui::Modifiers{}, ui::Key::Enter))
        confirmed = true;
    }
  }
  ImGui::End();
  if (cancelled || !open) {
    app.ui.shell.dialog.reset();
    return;
  }
  if (app.ui.shell.dialog && app.ui.shell.dialog->first == kind) app.ui.shell.dialog->second = std::move(state);
  if (confirmed) {
    // A failure stays on the status line; a success takes away an earlier failure's text.
    if (CommandResult r = confirm(app, ui.ctx()); !r) {
      app.ui.status = r.error();
      app.ui.status_is_error = true;
    } else if (app.ui.status_is_error) {
      app.ui.status.clear();
      app.ui.status_is_error = false;
    }
  }
}

}  // namespace brevanto::interface::workspace_ui
