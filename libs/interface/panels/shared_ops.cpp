#include "interface/panels/shared_ops.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <variant>
#include <string>

#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "ui/context.hpp"
#include "ui/id.hpp"
#include "ui/input.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::panels {

void empty(ui::Ui& ui, std::string_view text) {
  const Tokens tk = Tokens::get(ui.ctx());
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  widgets::text_item(ui, i18n::t(text), ImGui::GetFontSize(), tk.text_faint);
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
}

}  // namespace brevanto::interface::panels

namespace brevanto::interface::panels {

void forget_idle_text_edit(ui::Context& ctx) {
  if (!ctx.text_field_focused()) ctx.imgui()->InputTextState.ID = 0;
}

}  // namespace brevanto::interface::panels

namespace brevanto::interface::panels {

float body_text_width(ui::Ui&, std::string_view text) { return ui::Painter::text_size(text, ImGui::GetFontSize()).x; }

void reveal_focused_control(ui::Ui& ui) {
  ui::Context& ctx = ui.ctx();
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiWindow* area = ImGui::GetCurrentWindow();
  // The focused control, against the one remembered for this area.
  const ImGuiID focused = g.NavId;
  ImGuiID& last = ctx.memory().temp_or_default<ImGuiID>(ui::Id{area->ID}.with("reveal-focused-control"));
  const ImGuiID before = last;
  last = focused;
  // The window holding the focus, against the one remembered: when a popup or window above
  // closes, the toolkit hands the focus back to the window below, to the control it last
  // focused, in a pass without pointer events. That is no keyboard move, and scrolling to
  // the control would move the area under the pointer.
  ImGuiID& last_window = ctx.memory().temp_or_default<ImGuiID>(ui::Id{area->ID}.with("reveal-focused-window"));
  const ImGuiID window_before = last_window;
  last_window = g.NavWindow != nullptr ? g.NavWindow->ID : 0;
  // A click moves the focus itself: the control it focused is remembered, not scrolled to
  // (were it only remembered from the next pass on, that pass would scroll to it).
  for (const ui::Event& e : ctx.input().events)
    if (std::holds_alternative<ui::event::PointerButtonEv>(e)) return;
  if (focused == 0 || focused == before || g.NavWindow == nullptr || g.NavWindow->ID != window_before) return;
  // On the area's layer and wholly inside it: centred.
  if (g.NavWindow->RootWindow != area->RootWindow) return;
  const ImRect r = ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[0]);
  if (!area->InnerRect.Contains(r)) return;
  (void)ImGui::ScrollToRectEx(area, r, ImGuiScrollFlags_AlwaysCenterX | ImGuiScrollFlags_AlwaysCenterY);
}

std::pair<std::string, json::Value> pct_action(LayerId layer, std::string_view key, std::optional<std::uint64_t> drag,
                                               float percentage) {
  const float f = percentage / 100.0f;
  json::Object o{{"layer", json::Value(static_cast<unsigned long long>(layer.value))},
                 {std::string(key), std::isfinite(f) ? json::Value(static_cast<double>(f)) : json::Value()}};
  if (drag) o.emplace("coalesce", json::Value("layer-" + std::string(key) + "-slider:" + std::to_string(*drag)));
  return {"layer.setProps", json::Value(std::move(o))};
}

bool percent_field(ui::Ui& ui, std::string_view label, float& fraction, widgets::Range range, float width, bool pro) {
  opt_label(ui, label, pro);
  ImGui::SameLine();
  return percent_box(ui, label, fraction, range, width).changed;
}

}  // namespace brevanto::interface::panels
