// Press-and-hold menus and combo boxes: pressing the primary button on the button that owns
// a menu or list opens it at once; the user keeps the button down, moves onto an item and
// releases there, and that release chooses the item. A quick click (press and release on
// the button without moving) opens it and leaves it open, so the next click chooses in the
// ordinary way. "Click", "press" and "release" are the toolkit's, as it sees them in this
// pass (a press and a release of one frame reach it in two passes).
//
// One slot of the context's temporary memory, the gesture owner, holds the popup id of the
// widget whose press is in progress, so at most one press-and-hold widget owns the pointer
// gesture at a time. A release over an item of some other open list chooses nothing.
//
// Per frame, for a combo box: PressCombo::before, the combo box with its items (each
// item's response through PressCombo::chosen), then PressCombo::after. For a menu:
// press_menu::show, whose item routine calls PressMenu::chosen for each item.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "ui/ui.hpp"

namespace brevanto::interface::press_menu {

// What a menu button's interaction does to its menu this frame. Unchanged keeps an open
// menu open and a closed one closed.
enum class OpenCommand : std::uint8_t { Open, Close, Unchanged };

// How a list treats clicks in the frame it is shown.
enum class CloseBehavior : std::uint8_t { CloseOnClick, IgnoreClicks };

// The popup id of the widget whose press is in progress, none when no gesture runs.
std::optional<ui::Id> gesture_owner(ui::Context& ctx);

// The popup id of the menu under a button (the toolkit's derivation for a popup attached
// to a widget) and of the combo box made from `id_source` in this area (the id under
// which the toolkit's combo box keeps its list open).
ui::Id menu_popup_id(ui::Id button);
ui::Id combo_popup_id(ui::Ui& ui, std::string_view id_source);

// In this order: a long touch or a secondary click opens; no primary press this frame, or
// one that did not land on this button, changes nothing; a press while the menu is open
// closes it; otherwise the press opens it and claims the gesture.
OpenCommand open_command(ui::Ui& ui, const ui::Response& button, ui::Id popup);

struct PressMenu {
  ui::Id popup;
  // True when the item was clicked, or when the release that ends this menu's press
  // gesture happened over the enabled item. It does not close the menu.
  bool chosen(ui::Ui& ui, const ui::Response& item) const;
};

// Places the next window, the popup `popup`, with its left edge at `x` below `anchor`, or
// above it when it does not fit below `visible` (the window's visible work area); one that
// fits neither way is held inside it, from its top when taller. The popup's height is
// known from its second frame (the toolkit measures an auto-sized window's content in the
// frame it appears in, which it does not draw).
void place_popup(ui::Id popup, ui::Rect anchor, float x, ui::Rect visible);

// Shows the button's menu under it (above it when it does not fit, see place_popup),
// driven by open_command; `items` draws its content.
// True when the menu was drawn this frame.
bool show(ui::Ui& ui, const ui::Response& button,
          const std::function<void(ui::Ui&, PressMenu&)>& items);

struct PressCombo {
  ui::Id popup;
  CloseBehavior close = CloseBehavior::CloseOnClick;

  // Before the combo box: when the click that ends the opening press arrives, closes the
  // list so that the combo box's own toggle opens it again, and ignores that click.
  static PressCombo before(ui::Ui& ui, std::string_view id_source);
  // After the combo box, with its button's response: a press on the button of a closed
  // list opens the list and claims the gesture; the owner's release ends it.
  void after(ui::Ui& ui, const ui::Response& button) const;
  // For each item: chosen when clicked, or when the release of this combo box's gesture
  // happened over the enabled item; a release choice closes the list.
  bool chosen(ui::Ui& ui, const ui::Response& item) const;
};

}  // namespace brevanto::interface::press_menu
