// The in-window menu bar the title bar draws while there is no native menu bar: the ten
// top-level menus in the title band, each opening on button-down as a menu level
// (menu_levels.hpp) with the items of menus::menu_items; press-drag-release chooses,
// hovering another title while a menu is open switches to it, the keyboard walks the open
// menu and the sub-menu open in it (menu_nav: the arrows, Enter, Space and Escape), and
// the Help menu begins with a search over every menu. The chosen command runs after the
// bar is drawn, through the menu router (menus::invoke).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"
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
// Where the menu bar's titles laid out in `band` end: their far edge from the reading side.
float menu_bar_end(ui::Context& ctx, ui::Rect band);

// Runs a chosen command: every choice made in the menu bar, the palette and the dialog
// bodies comes here. It goes through menus::invoke (which also keeps the recent-command
// list); failures go to the status line as errors. Parameters are the command's JSON
// parameters.
CommandResult choose(BrevantoApp& app, ui::Context& ctx, std::string_view id);
CommandResult choose(BrevantoApp& app, ui::Context& ctx, std::string_view id, const json::Value& params);

// The automation requests of the menu model: "ui.menu.list" answers the item list;
// nothing for other methods.
std::optional<json::Value> automation(const BrevantoApp& app, std::string_view method);

}  // namespace brevanto::interface::menus
