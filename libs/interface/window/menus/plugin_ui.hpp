// The installed filter plug-ins as menu items of their own in Filter › Plug-ins, before
// "Install Plug-in…", and whether they can run now. The plug-ins come from the plug-in
// registry slot of the seams (Seams::plugins); without it there are none.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "interface/core/command_result.hpp"
#include "interface/kit/labels/menu_item.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::plugin_ui {

inline constexpr std::string_view kFilterPrefix = "plugin.filter.";

// Inserts one item per installed plug-in, in ascending id order, then a separator when
// there is at least one, directly before the first "plugin.install" item, with its path.
void insert_menu_items(const BrevantoApp& app, std::vector<menus::MenuItem>& items);

// None for ids that are not plug-in filter ids; false when no such plug-in is installed;
// else whether the engine would run "plugin.run" now.
std::optional<bool> is_enabled(const BrevantoApp& app, std::string_view id);

// A plug-in filter id run from a menu: "plugin.run" with the given parameters and the
// plug-in's id; without parameters a plug-in that has some opens its parameter dialog
// ({"dialog": id}). Not handled (nothing) for other ids; fails with `no plug-in "<id>" is
// installed`.
std::optional<CommandResult> menu(BrevantoApp& app, std::string_view id, const json::Value& params);
// "plugin.install" from a menu: without parameters, the file dialog asks for the module (a
// .wasm file), the command installs it and the status line names the plug-in installed;
// with parameters, not handled (the engine installs).
std::optional<CommandResult> install_menu(BrevantoApp& app, const json::Value& params);

}  // namespace brevanto::interface::plugin_ui
