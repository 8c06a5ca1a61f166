/*
 * Turns a finished Fit into rectangles along the row and draws the ImGui popup listing the tabs it
 * hid, handing the picked index back to the caller.
 */
#include "ui/tab_row.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>

#include "ui/ui.hpp"

namespace brevanto::ui::tabs {

Placed place(const Fit& fit, float x0, float top, float bottom) {
  Placed out;
  float x = x0;
  for (const auto& [index, width] : fit.visible) {
    out.tabs.emplace_back(index, Rect{{x, top}, {x + width, bottom}});
    x += width;
  }
  // By now x is the right edge of the last tab: from x0 = 10, widths 50 and 30 put the button at
  // 90.
  if (!fit.hidden.empty() && fit.overflow_width > 0.0f) out.overflow = Rect{{x, top}, {x + fit.overflow_width, bottom}};
  return out;
}

std::optional<std::size_t> overflow_menu(Ui& ui, const std::string& popup, std::span<const std::string> labels,
                                         std::span<const std::size_t> hidden, float min_width, float max_height) {
  std::optional<std::size_t> picked;
  ImGui::SetNextWindowSizeConstraints(ImVec2(min_width, 0.0f), ImVec2(FLT_MAX, max_height));
  if (!ImGui::BeginPopup(popup.c_str())) return picked;
  Ui menu(ui.ctx(), ImGui::GetCurrentWindow());
  for (std::size_t i : hidden) {
    if (i >= labels.size()) continue;
    // ImGui hides the text from ## on but hashes it into the ID, so tabs with equal labels stay
    // separate entries.
    const std::string item = labels[i] + "##tab" + std::to_string(i);
    if (ImGui::MenuItem(item.c_str())) {
      picked = i;
      ImGui::CloseCurrentPopup();
    }
    menu.report(menu.last_item(Sense::click_only(), false), Role::Button, labels[i]);
  }
  ImGui::EndPopup();
  return picked;
}

}  // namespace brevanto::ui::tabs
