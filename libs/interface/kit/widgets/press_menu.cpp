#include "interface/kit/widgets/press_menu.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace brevanto::interface::press_menu {
namespace {

// The one slot of the gesture owner, shared by menus and combo boxes.
const ui::Id owner_key = ui::Id::from_salt("press-menu.gesture-owner");

// Presses and releases as the toolkit sees them in this pass.
bool primary_pressed() {
  return ImGui::IsMouseClicked(ImGuiMouseButton_Left);
}
bool primary_released_or_up() {
  return ImGui::IsMouseReleased(ImGuiMouseButton_Left) || !ImGui::IsMouseDown(ImGuiMouseButton_Left);
}
// A press and release with no more movement than the toolkit allows for a click.
bool primary_click() {
  return ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
         !ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left);
}

// Whether the pointer button is down on the widget (it holds the toolkit's press).
bool held_on(ui::Ui& ui, const ui::Response& r) {
  return r.id.value != 0 && ui.ctx().imgui()->ActiveId == r.id.value &&
         ImGui::IsMouseDown(ImGuiMouseButton_Left);
}

bool popup_open(ui::Id popup) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  for (const ImGuiPopupData& p : g.OpenPopupStack)
    if (p.PopupId == popup.value) return true;
  return false;
}

void close_popup(ui::Id popup) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  for (int i = 0; i < g.OpenPopupStack.Size; ++i)
    if (g.OpenPopupStack[i].PopupId == popup.value) {
      ImGui::ClosePopupToLevel(i, true);
      return;
    }
}

// Opens the popup for the next frame: it is drawn from then on, so the press that opened
// it (which the toolkit answers at the end of this pass by closing popups that are already
// drawn and not under the pointer) cannot close it again.
void open_popup(ui::Ui& ui, ui::Id popup) {
  if (!popup_open(popup)) ImGui::OpenPopupEx(popup.value, ImGuiPopupFlags_None);
  ui.ctx().request_repaint();
}

void set_owner(ui::Context& ctx, ui::Id popup) {
  ctx.memory().insert_temp<ui::Id>(owner_key, popup);
}

void end_gesture(ui::Context& ctx, ui::Id popup) {
  if (gesture_owner(ctx) == popup && primary_released_or_up())
    ctx.memory().remove_temp<ui::Id>(owner_key);
}

// The release that ends `popup`'s press gesture happened over the enabled item.
bool released_over(ui::Ui& ui, ui::Id popup, const ui::Response& item) {
  return item.enabled && item.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
         gesture_owner(ui.ctx()) == popup;
}

}  // namespace

void place_popup(ui::Id popup, ui::Rect anchor, float x, ui::Rect visible) {
  // The height the toolkit will fit the window to in this frame, from the content it had in
  // the last one.
  float height = 0.0f;
  for (const ImGuiPopupData& p : ImGui::GetCurrentContext()->OpenPopupStack)
    if (p.PopupId == popup.value && p.Window) height = ImGui::CalcWindowNextAutoFitSize(p.Window).y;
  if (anchor.max.y + height <= visible.max.y)
    ImGui::SetNextWindowPos(ImVec2(x, anchor.max.y), ImGuiCond_Always, ImVec2(0.0f, 0.0f));
  else if (anchor.min.y - height >= visible.min.y)
    ImGui::SetNextWindowPos(ImVec2(x, anchor.min.y), ImGuiCond_Always, ImVec2(0.0f, 1.0f));
  else
    ImGui::SetNextWindowPos(ImVec2(x, std::max(visible.min.y, visible.max.y - height)), ImGuiCond_Always,
                            ImVec2(0.0f, 0.0f));
}

std::optional<ui::Id> gesture_owner(ui::Context& ctx) {
  if (const ui::Id* id = ctx.memory().get_temp<ui::Id>(owner_key)) return *id;
  return std::nullopt;
}

ui::Id menu_popup_id(ui::Id button) {
  return ui::Id{ImHashStr("##Popup", 0, button.value)};
}

ui::Id combo_popup_id(ui::Ui& ui, std::string_view id_source) {
  return ui::Id{ImHashStr("##ComboPopup", 0, ui.make_id(id_source).value)};
}

OpenCommand open_command(ui::Ui& ui, const ui::Response& button, ui::Id popup) {
  // The toolkit has no long touch; a secondary click opens without claiming the gesture.
  if (button.secondary_clicked) return OpenCommand::Open;
  if (!primary_pressed()) return OpenCommand::Unchanged;
  if (!held_on(ui, button) && !button.clicked) return OpenCommand::Unchanged;
  if (popup_open(popup)) return OpenCommand::Close;
  set_owner(ui.ctx(), popup);
  return OpenCommand::Open;
}

bool PressMenu::chosen(ui::Ui& ui, const ui::Response& item) const {
  return item.clicked || released_over(ui, popup, item);
}

bool show(ui::Ui& ui, const ui::Response& button,
          const std::function<void(ui::Ui&, PressMenu&)>& items) {
  PressMenu menu{menu_popup_id(button.id)};
  const OpenCommand command = open_command(ui, button, menu.popup);
  // The toolkit's popups close on a press outside them, never on a release, so the click
  // that ends the opening press needs no "ignore clicks" here.
  bool drawn = false;
  if (command == OpenCommand::Open) {
    open_popup(ui, menu.popup);
  } else if (command == OpenCommand::Close) {
    close_popup(menu.popup);
  } else if (popup_open(menu.popup)) {
    place_popup(menu.popup, button.rect, button.rect.min.x, work_area::visible_rect(ui.ctx()));
    if (ImGui::BeginPopupEx(menu.popup.value, ImGuiWindowFlags_AlwaysAutoResize |
                                                  ImGuiWindowFlags_NoTitleBar |
                                                  ImGuiWindowFlags_NoSavedSettings)) {
      ui::Ui inner(ui.ctx(), ImGui::GetCurrentWindow());
      items(inner, menu);
      ImGui::EndPopup();
      drawn = true;
    }
  }
  end_gesture(ui.ctx(), menu.popup);
  return drawn;
}

PressCombo PressCombo::before(ui::Ui& ui, std::string_view id_source) {
  PressCombo c{combo_popup_id(ui, id_source)};
  if (gesture_owner(ui.ctx()) == c.popup && primary_click()) {
    close_popup(c.popup);
    c.close = CloseBehavior::IgnoreClicks;
  }
  return c;
}

void PressCombo::after(ui::Ui& ui, const ui::Response& button) const {
  if (primary_pressed() && held_on(ui, button) && !popup_open(popup)) {
    open_popup(ui, popup);
    set_owner(ui.ctx(), popup);
    return;
  }
  // The click that ends the opening press leaves the list open. `before` closed it for the
  // combo box's own toggle to open it again, but once the list has been drawn it holds the
  // pointer and the combo box sees no click (a press held for a frame or more, as people
  // click): the list is opened again here.
  if (gesture_owner(ui.ctx()) == popup && primary_click() && !popup_open(popup)) open_popup(ui, popup);
  end_gesture(ui.ctx(), popup);
}

bool PressCombo::chosen(ui::Ui& ui, const ui::Response& item) const {
  if (released_over(ui, popup, item)) {
    ImGui::CloseCurrentPopup();
    return true;
  }
  return item.clicked;
}

}  // namespace brevanto::interface::press_menu
