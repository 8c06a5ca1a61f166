// The workspace's controls inside the filter dialog's body: its keys, then its rows, each
// written back into the parameter map every frame.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "interface/kit/i18n/catalog.hpp"
#include "interface/workspaces/select_mask/select_mask_view.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/slider.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::select_mask_view {

namespace {

constexpr float kWorkspaceDropdownWidth = 170.0f;

bool checked_param(const json::Object& params, std::string_view key) {
  const auto it = params.find(key);
  return it != params.end() && it->second.if_bool() != nullptr && *it->second.if_bool();
}

// The label of a row in `color`, with the control beside it.
void workspace_label(ui::Ui& ui, std::string_view label, ui::Color32 color) {
  widgets::text_item(ui, i18n::t(label), ImGui::GetFontSize(), color);
  ImGui::SameLine(110.0f);
}

// A popup is open above the dialog being drawn (a drop-down list, a menu).
bool popup_above() {
  const ImGuiContext* g = ImGui::GetCurrentContext();
  return g != nullptr && g->OpenPopupStack.Size > g->BeginPopupStack.Size;
}

// This frame's workspace keys, in arrival order, and whether X is held. Nothing while a
// text field has the keyboard or a popup is open, or while Alt, Ctrl or Command is down.
// The events are only read: the dialog host and the toolkit still see them.
std::pair<std::vector<ui::Key>, bool> workspace_keys(ui::Context& ctx) {
  const ui::InputState& in = ctx.input();
  if (in.text_field_focused() || popup_above()) return {{}, false};
  const ui::Modifiers held = in.modifiers;
  if (held.alt || held.ctrl || held.super_) return {{}, false};
  std::vector<ui::Key> keys;
  for (const ui::Event& e : in.events)
    if (const auto* k = std::get_if<ui::event::KeyEv>(&e);
        k != nullptr && k->pressed && !k->repeat && !k->modifiers.alt && !k->modifiers.ctrl && !k->modifiers.super_)
      keys.push_back(k->key);
  return {std::move(keys), ctx.toolkit_key_down(ui::Key::X)};
}

// A slider row over a whole-number value; the value rounded halves away from zero.
float workspace_slider(ui::Ui& ui, std::string_view id, std::string_view label, float start, widgets::Range range,
                   std::string_view unit) {
  float v = start;
  ImGui::PushID(std::string(id).c_str());
  (void)widgets::slider_row_with(ui, label, v, range, unit, {}, widgets::SliderOptions{});
  ImGui::PopID();
  return v;
}

// The workspace's view and the parameters OK would send, logged at debug level whenever
// they changed: what the end-to-end test reads, as the program exports no accessibility
// tree.
void log_workspace(ui::Context& ctx, const json::Object& params) {
  constexpr std::string_view kLog = "brevanto_ui::select_mask";
  const logging::AppLogger* logger = logging::installed();
  if (logger == nullptr || !logger->enabled(logging::Level::Debug, kLog)) return;
  json::Object sent;
  for (const auto& [key, value] : params)
    if (!key.starts_with("__")) sent.emplace(key, value);
  std::string line = "select and mask: view " + std::string(row_of(mode(params)).id) + " hide " +
                     (hides_view(params) ? "true" : "false") + " parameters " +
                     json::write_compact(json::Value(std::move(sent)));
  std::string& last = ctx.memory().temp_or_default<std::string>(ui::Id::from_salt("select-mask.logged"));
  if (line == last) return;
  last = line;
  logging::log(logging::Level::Debug, kLog, line);
}

void workspace_hairline(ui::Ui& ui) {
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  widgets::hairline(ui);
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
}

}  // namespace

void controls(ui::Ui& ui, json::Object& params) {
  const Tokens tk = Tokens::get(ui.ctx());
  // 1. Keys.
  const auto [keys, hide] = workspace_keys(ui.ctx());
  for (ui::Key k : keys) (void)apply_key(params, k);
  params.insert_or_assign("__hideView", json::Value(hide));
  // 2. The View row; a missing or unknown mode is written as onionSkin.
  Mode current = mode(params);
  {
    std::vector<std::pair<Mode, std::string_view>> options;
    for (const ModeRow& r : kModes) options.emplace_back(r.mode, r.label);
    workspace_label(ui, "View", tk.text);
    (void)widgets::dropdown_with(ui, "select-mask-view", current, options, true, kWorkspaceDropdownWidth);
    params.insert_or_assign("__view", json::Value(row_of(current).id));
  }
  // 3. The opacity of the modes that have one; the other modes' entries are kept. The
  //    other modes leave the row's height empty, so that the fields below keep their places
  //    (and a click lands on the field it was aimed at) when the view changes.
  const ui::Id opacity_row = ui::Id::from_salt("select-mask.opacity-row");
  const float row_top = ImGui::GetCursorPosY();
  if (!row_of(current).opacity_slider) {
    const float* kept = ui.ctx().memory().get_temp<float>(opacity_row);
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // Before the row was ever drawn: its parts' heights (label row, slider, the 4-point gap).
    const float height = kept != nullptr ? *kept
                                         : std::max(ImGui::GetFrameHeight(), 24.0f) + spacing +
                                               widgets::slider_height + spacing + 4.0f + spacing;
    ImGui::Dummy(ImVec2(0.0f, std::max(height - spacing, 0.0f)));
  } else {
    const float v = workspace_slider(ui, "select-mask-opacity", "Opacity", opacity(params, current), {0.0f, 100.0f}, "%");
    ui.ctx().memory().insert_temp(opacity_row, ImGui::GetCursorPosY() - row_top);
    json::Object all;
    if (const auto it = params.find("__opacity"); it != params.end() && it->second.is_object())
      all = *it->second.if_object();
    all.insert_or_assign(std::string(row_of(current).id), json::Value(static_cast<double>(std::round(v))));
    params.insert_or_assign("__opacity", json::Value(std::move(all)));
  }
  // 4. Show Edge and Show Original.
  for (const auto& [key, label] : {std::pair<std::string_view, std::string_view>{"__showEdge", "Show Edge"},
                                   std::pair<std::string_view, std::string_view>{"__showOriginal", "Show Original"}}) {
    bool on = checked_param(params, key);
    (void)widgets::checkbox(ui, on, label);
    params.insert_or_assign(std::string(key), json::Value(on));
  }
  // 5, 6.
  widgets::text_item(ui, i18n::t("F cycles the views; hold X to see the image"), ImGui::GetFontSize(),
                     tk.text_secondary);
  workspace_hairline(ui);
  // 7, 8. The brush.
  bool brush = checked_param(params, "__brush");
  (void)widgets::checkbox(ui, brush, "Refine Edge Brush (R)");
  params.insert_or_assign("__brush", json::Value(brush));
  if (brush) {
    const auto m = params.find("__brushMode");
    bool restore = m != params.end() && m->second.if_string() != nullptr && *m->second.if_string() == "subtract";
    workspace_label(ui, "Mode", tk.text);
    const std::vector<std::pair<bool, std::string_view>> modes{{false, "Expand Detection Area"},
                                                               {true, "Restore Original Edge"}};
    (void)widgets::dropdown_hovered(ui, "select-mask-brush-mode", restore, modes, kWorkspaceDropdownWidth);
    params.insert_or_assign("__brushMode", json::Value(restore ? "subtract" : "add"));
    const float size = workspace_slider(ui, "select-mask-size", "Size", brush_size(params), {1.0f, 1000.0f}, "px");
    const float kept = std::isfinite(size) ? std::clamp(std::round(size), 1.0f, 1000.0f) : 30.0f;
    params.insert_or_assign("__brushSize", json::Value(static_cast<double>(kept)));
    widgets::text_item(ui, i18n::t("Paint over hair or fur on the image; Alt paints the other mode"),
                       ImGui::GetFontSize(), tk.text_secondary);
  }
  // 9. Clear Brush Strokes, while there are strokes, with the brush on or off.
  if (const auto s = params.find("refineStrokes");
      s != params.end() && s->second.is_array() && !s->second.if_array()->empty())
    if (widgets::secondary_button(ui, "Clear Brush Strokes").clicked) params.erase(s);
  // 10.
  workspace_hairline(ui);
  log_workspace(ui.ctx(), params);
}

}  // namespace brevanto::interface::select_mask_view
