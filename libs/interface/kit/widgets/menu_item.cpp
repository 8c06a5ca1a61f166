/*
 * Draws a toolkit menu item, then reads it back and reports it to accessibility through a Ui made
 * on the current window, which is the popup's own; the caller's Ui supplies only the context.
 */
#include "interface/kit/widgets/menu_item.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "ui/ui.hpp"

namespace brevanto::interface::widgets {

bool menu_item(ui::Ui& ui, std::string_view label, bool enabled) {
  ui::Ui popup(ui.ctx(), ImGui::GetCurrentWindow());
  // The copy gives the toolkit the terminating zero a view may lack.
  const bool chosen = ImGui::MenuItem(std::string(label).c_str(), nullptr, false, enabled);
  ui::Response r = popup.last_item(ui::Sense::click_only(), false);
  r.enabled = enabled;
  popup.report(r, ui::Role::Button, label);
  return chosen;
}

}  // namespace brevanto::interface::widgets
