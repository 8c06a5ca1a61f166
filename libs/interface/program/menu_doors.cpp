// The menus' doors (core/registry/menu_doors.hpp), answered by the menus' own functions.
// This file sits above every floor.
#include "interface/core/registry/menu_doors.hpp"

#include <utility>

#include "interface/window/menus/item_state.hpp"
#include "interface/window/menus/menu_items.hpp"
#include "interface/window/menus/router.hpp"

namespace brevanto::interface::menu_doors {

// Takes params by value and moves it on, so a caller that passes a temporary or moves its own JSON
// in causes no deep copy here.
CommandResult invoke(BrevantoApp& app, ui::Context& ctx, std::string_view id, json::Value params) {
  return menus::invoke(app, ctx, id, std::move(params));
}

// Differs from invoke above only in the menus function it reaches; the result comes back
// unchanged, so a caller must still check it for failure.
CommandResult invoke_unguarded(BrevantoApp& app, ui::Context& ctx, std::string_view id, json::Value params) {
  return menus::invoke_unguarded(app, ctx, id, std::move(params));
}

void apply_workspace(BrevantoApp& app) { menus::apply_workspace(app); }

// Needs the id alone, whereas is_enabled below also takes the application.
bool is_live(std::string_view id) { return menus::is_live(id); }

bool is_enabled(const BrevantoApp& app, std::string_view id) { return menus::is_enabled(app, id); }

std::vector<menus::MenuItem> menu_items(const BrevantoApp& app) { return menus::menu_items(app); }

}  // namespace brevanto::interface::menu_doors
