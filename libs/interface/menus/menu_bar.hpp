// The in-window menu bar as the title bar draws it until the full menu bar arrives: the
// top-level menus of menus::menu_items in the title band, each opening a popup with its
// items (sub-menus, separators, check marks, shortcuts in this platform's form, disabled
// items greyed), walked with the pointer and with the keyboard (menu_nav: the arrows,
// Enter, Space and Escape over the rows of the open menu). A chosen item goes through the
// menu router (menus::invoke).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "interface/command_result.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::menus {

// Draws the top-level menus from the left of `band` and the popup of the open one;
// answers the top menu that is open at the end of the frame, if any.
std::optional<std::string> menu_bar(BrevantoApp& app, ui::Ui& ui, ui::Rect band);

// Runs a chosen menu command through menus::invoke with no parameters; failures go to the
// status line.
CommandResult choose(BrevantoApp& app, ui::Context& ctx, std::string_view id);

// The automation requests of the menu model: "ui.menu.list" answers the item list;
// nothing for other methods.
std::optional<json::Value> automation(const BrevantoApp& app, std::string_view method);

}  // namespace brevanto::interface::menus
