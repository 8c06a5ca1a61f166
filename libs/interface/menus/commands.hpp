// The command rows of the menus' own commands: tool resets, Help links, proof presets,
// panel aliases and toggles, workspaces, the application's file, language and theme
// commands, the view toggles, screen modes, document navigation and the installed
// filter plug-ins (interface/registry/commands.hpp).
#pragma once

#include <span>
#include <string_view>

#include "interface/registry/commands.hpp"

namespace brevanto::interface::menus {

std::span<const ui_commands::CommandRow> command_rows();

// The registry of every feature folder's rows and the row of an id there
// (registry/commands.hpp).
using ui_commands::command_registry;
using ui_commands::find_row;

}  // namespace brevanto::interface::menus
