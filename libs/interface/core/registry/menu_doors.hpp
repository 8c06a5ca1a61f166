// The menus' doors for the floors below the window: a panel, a dialog, a tool or the
// display runs a menu command or asks whether one may run through these functions and
// never includes the window's floor. interface/program/menu_doors.cpp, which sits above
// every floor, answers each with the menus' own function; the comment on each names it.
#pragma once

#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::menus {
struct MenuItem;  // kit/labels/menu_item.hpp
}

namespace brevanto::interface::menu_doors {

// Runs a menu command with its guards (the automation gate, the unsaved-changes prompt)
// and records it among the recent commands: menus::invoke (window/menus/router.hpp).
CommandResult invoke(BrevantoApp& app, ui::Context& ctx, std::string_view id, json::Value params);
// Runs a menu command without the guards: menus::invoke_unguarded.
CommandResult invoke_unguarded(BrevantoApp& app, ui::Context& ctx, std::string_view id, json::Value params);
// Applies the current workspace's layout: menus::apply_workspace.
void apply_workspace(BrevantoApp& app);
// Whether any registry, table or module handles the id: menus::is_live
// (window/menus/item_state.hpp).
bool is_live(std::string_view id);
// Whether the id's menu row is enabled now: menus::is_enabled.
bool is_enabled(const BrevantoApp& app, std::string_view id);
// The run-time menu item list every menu shows: menus::menu_items
// (window/menus/menu_items.hpp).
std::vector<menus::MenuItem> menu_items(const BrevantoApp& app);

}  // namespace brevanto::interface::menu_doors
