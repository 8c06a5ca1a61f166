// A child area of the toolkit at a fixed screen rectangle, for full-window workspaces and
// dialogs that lay out their regions themselves: no padding, vertical scrolling only when
// asked, and its body run with a Ui of its own.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "ui/context.hpp"
#include "ui/geometry.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::widgets {

// The area `r` under `id` (its sides at least `min_side` points), scrolling vertically
// when `scroll`; `body` gets the area's Ui.
template <class F>
void fixed_area(ui::Context& ctx, const char* id, ui::Rect r, bool scroll, float min_side, F&& body) {
  ImGui::SetCursorScreenPos(ImVec2(r.min.x, r.min.y));
  const ImGuiWindowFlags flags = scroll ? ImGuiWindowFlags_None : (ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  if (ImGui::BeginChild(id, ImVec2(std::max(r.width(), min_side), std::max(r.height(), min_side)), false, flags)) {
    ImGui::PopStyleVar();
    ui::Ui u(ctx, ImGui::GetCurrentWindow());
    body(u);
  } else {
    ImGui::PopStyleVar();
  }
  ImGui::EndChild();
}

}  // namespace brevanto::interface::widgets
