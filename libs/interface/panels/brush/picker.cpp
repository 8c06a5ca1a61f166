// The brush picker's content, size rules and requests.
#include "interface/panels/brush/picker.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "engine/commands/paint/brush_state.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/panels/brush/panel.hpp"
#include "interface/panels/brush/tab.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "ui/context.hpp"
#include "ui/paint.hpp"
#include "ui/painter.hpp"

namespace brevanto::interface::brush_picker {

// The lower limits also bound max_w and max_h, so the later min can never push a size below them,
// however small the display. With 800 x 600 available the upper limits are 760 x 560, and a
// remembered 900 x 100 becomes 760 x 170. One component that is not finite discards both.
std::array<float, 2> clamp_size(std::array<float, 2> remembered, float available_w, float available_h) {
  if (!std::isfinite(remembered[0]) || !std::isfinite(remembered[1])) return {300.0f, 420.0f};
  const float max_w = std::max(available_w - 40.0f, 230.0f), max_h = std::max(available_h - 40.0f, 170.0f);
  return {std::min(std::max(remembered[0], 230.0f), max_w), std::min(std::max(remembered[1], 170.0f), max_h)};
}

// Each new size is the size at the start of the drag plus the whole mouse travel since then, not a
// sum of per-frame steps. A drag past a limit and back therefore keeps the corner in step with the
// pointer.
std::optional<std::array<float, 2>> resize_grip(ui::Ui& ui, ui::Rect popup, std::array<float, 2> size) {
  const ui::Rect grip{{popup.max.x - 16.0f, popup.max.y - 16.0f}, popup.max};
  const ui::Response r = ui.interact(grip, ui.make_id("brush-picker-grip"), ui::Sense::drag_only());
  const Tokens tk = Tokens::get(ui.ctx());
  ui::Painter p = ui.paint();
  const float x = popup.max.x - 3.0f, y = popup.max.y - 3.0f;
  p.line({x - 4.0f, y}, {x, y - 4.0f}, 1.0f, tk.text_faint);
  p.line({x - 8.0f, y}, {x, y - 8.0f}, 1.0f, tk.text_faint);
  if (r.hovered || r.dragged) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNWSE);
  // Kept in the context's memory because the start size must outlive the frame in which the drag
  // began.
  auto& start = ui.ctx().memory().temp_or_default<std::array<float, 2>>(ui.make_id("brush-picker-grip-start"));
  // Stored before the early return below, so the start is recorded even if the first frame of a
  // drag reports no movement.
  if (r.drag_started) start = size;
  if (!r.dragged) return std::nullopt;
  const ImVec2 d = ImGui::GetMouseDragDelta(ImGuiMouseButton_Left);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // A start of 300 x 420 dragged by +50, -20 gives 350 x 400, which is then held to the limits for
  // the whole display.
  return clamp_size({start[0] + d.x, start[1] + d.y}, display.x, display.y);
}

// Size and hardness are written straight into the brush, search text and card scale into the
// state. Everything that needs the app is returned as a pick for apply, in drawing order: the two
// buttons first, then the list's actions.
std::vector<Pick> body(ui::Ui& ui, brush::BrushSettings& brush, const std::vector<brush::BrushPreset>& presets,
                       const std::optional<std::string>& current, brushes_tab::BrushesPanelState& state, float width,
                       float height) {
  std::vector<Pick> picks;
  const Tokens tk = Tokens::get(ui.ctx());
  // Size and hardness.
  ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_secondary));
  ImGui::TextUnformatted(std::string(i18n::t("Size")).c_str());
  ImGui::PopStyleColor();
  ImGui::SameLine(70.0f);
  // The slider runs over the natural logarithm of the size, so small brushes get as much travel as
  // large ones; its upper end is ln 5000, and its middle is a size of about 71. Sizes below 1 or
  // not finite start at 1, which keeps the logarithm defined and at least 0.
  float log_size = std::log(std::max(std::isfinite(brush.size) ? brush.size : 1.0f, 1.0f));
  ImGui::SetNextItemWidth(std::max(width - 80.0f, 40.0f));
  // The rounded size serves as the format text, so the slider shows the size and not its
  // logarithm. The brush is written only on an edit; merely drawing the picker leaves a size of
  // 12.4 as it is.
  if (ImGui::SliderFloat("##picker-size", &log_size, 0.0f, 8.517193f, std::to_string(int(std::round(brush.size))).c_str()))
    brush.size = std::clamp(std::round(std::exp(log_size)), 1.0f, 5000.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_secondary));
  ImGui::TextUnformatted(std::string(i18n::t("Hardness")).c_str());
  ImGui::PopStyleColor();
  ImGui::SameLine(70.0f);
  // Shown in whole percent, so 0.666 reads 67%; the rounding reaches the brush only when the
  // slider is moved.
  float hard = std::round(std::clamp(brush.hardness, 0.0f, 1.0f) * 100.0f);
  ImGui::SetNextItemWidth(std::max(width - 80.0f, 40.0f));
  if (ImGui::SliderFloat("##picker-hardness", &hard, 0.0f, 100.0f, "%.0f%%")) brush.hardness = std::clamp(hard / 100.0f, 0.0f, 1.0f);
  // Search and the buttons.
  ImGui::SetNextItemWidth(std::max(width - 60.0f, 40.0f));
  ImGui::InputTextWithHint("##picker-search", std::string(i18n::t("Search Brushes")).c_str(), &state.search);
  ImGui::SameLine();
  if (icons::button_with_icon_size(ui, "sliders-horizontal", false, "Brush Settings\u2026", 24.0f, 12.0f).clicked)
    picks.emplace_back(Settings{});
  ImGui::SameLine();
  if (icons::button_with_icon_size(ui, "square-plus", false, "New Brush Preset", 24.0f, 12.0f).clicked)
    picks.emplace_back(NewPreset{});
  // The cards.
  brushes_tab::ListOptions o{"brush-picker-presets", std::max(height - 130.0f, 60.0f), 52.0f, 20.0f, true};
  for (brushes_tab::Action& a : brushes_tab::preset_list(ui, presets, current, state, o)) picks.emplace_back(std::move(a));
  ImGui::SetNextItemWidth(std::max(width - 20.0f, 40.0f));
  ImGui::SliderFloat("##picker-scale", &state.picker_scale, 0.15f, 2.0f, "");
  // ImGui lets a typed value leave a slider's range, so the scale is limited again here.
  state.picker_scale = std::clamp(std::isfinite(state.picker_scale) ? state.picker_scale : 1.0f, 0.15f, 2.0f);
  return picks;
}

// A pick that closes the picker does not end the loop: the picks after it are still carried out.
bool apply(BrevantoApp& app, ui::Context&, std::vector<Pick> picks) {
  bool close = false;
  for (Pick& p : picks) {
    if (auto* a = std::get_if<brushes_tab::Action>(&p)) {
      // The kind of action has to be read before the next line moves the action away.
      close = close || std::holds_alternative<brushes_tab::SelectIfChanged>(*a);
      brushes_tab::apply(app, {std::move(*a)});
    } else if (std::holds_alternative<Settings>(p)) {
      app.ui.panels.brush_settings = true;
      close = true;
    } else if (std::holds_alternative<NewPreset>(p)) {
      // A failed save only sets the status text; the picker stays open either way.
      const CommandResult r = app.run(
          "brush.presets.save", json::Object{{"name", brush_panel::new_preset_name(brush_state(*app.session).brush_presets)}});
      if (!r) app.ui.status = r.error();
    } else {
      (void)file_dialog::open_dialog_file(app);
      close = true;
    }
  }
  return close;
}

json::Value stored_form(const brushes_tab::BrushesPanelState& state) {
  json::Object o;
  // JSON has no form for NaN or infinity. A finite float widens to double exactly, so restore
  // narrows it back to the same value.
  o.emplace("scale", std::isfinite(state.picker_scale) ? json::Value(static_cast<double>(state.picker_scale))
                                                      : json::Value(nullptr));
  o.emplace("showName", state.show_name);
  o.emplace("showStroke", state.show_stroke);
  o.emplace("showTip", state.show_tip);
  return o;
}

void restore(brushes_tab::BrushesPanelState& state, const json::Value& stored) {
  if (const json::Object* o = stored.if_object()) {
    auto flag = [&](const char* key, bool& field) {
      const auto it = o->find(key);
      if (it != o->end() && it->second.if_bool() != nullptr) field = *it->second.if_bool();
    };
    flag("showName", state.show_name);
    flag("showStroke", state.show_stroke);
    flag("showTip", state.show_tip);
    if (const auto it = o->find("scale"); it != o->end() && it->second.if_number() != nullptr) {
      const float scale = static_cast<float>(it->second.if_number()->as_f64());
      // Tested after the narrowing to float, since a number can be finite as a double and still
      // not fit a float. A stored 5 becomes 2, and 0.01 becomes 0.15.
      if (std::isfinite(scale)) state.picker_scale = std::clamp(scale, 0.15f, 2.0f);
    }
  }
  // Stands outside the object branch, so it also applies when the stored value is null or of
  // another type.
  if (!state.show_name && !state.show_stroke && !state.show_tip)
    state.show_name = state.show_stroke = state.show_tip = true;
}

void persist(BrevantoApp& app, ui::Context& ctx) {
  Session& s = *app.session;
  brushes_tab::BrushesPanelState& state = brushes_tab::picker_state(ctx);
  bool& restored = ctx.memory().temp_or_default<bool>(ui::Id::from_salt("brush-picker-restored"));
  // Restoring has to come before the comparison below; otherwise the state's initial values would
  // overwrite the stored ones on the first frame.
  if (!restored) {
    restored = true;
    restore(state, s.prefs->brush_picker);
  }
  const ui::InputState& in = ctx.input();
  for (std::size_t b = 0; b < ui::pointer_button_count; ++b)
    if (in.pointer_down(static_cast<ui::PointerButton>(b))) return;
  json::Value now = stored_form(state);
  // Without this test the revision would rise on every frame. A stored scale that restore had to
  // limit differs here, so the limited value is written back.
  if (now == s.prefs->brush_picker) return;
  s.prefs->brush_picker = std::move(now);
  ++s.prefs_revision;
}

}  // namespace brevanto::interface::brush_picker
