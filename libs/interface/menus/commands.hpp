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

// The registry of every feature folder's rows (menus/command_registry.cpp lists the folders).
const ui_commands::CommandRegistry& command_registry();
// The row that answers `id` there, or none.
const ui_commands::CommandRow* find_row(std::string_view id);

}  // namespace brevanto::interface::menus
