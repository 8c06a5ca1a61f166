// The command rows of the menus' own commands: tool resets, Help links, proof presets,
// panel aliases and toggles, workspaces, the application's file, language and theme
// commands, the view toggles, screen modes, document navigation and the installed
// filter plug-ins (interface/core/registry/commands.hpp).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "interface/core/registry/commands.hpp"

namespace brevanto::interface::menus {

std::span<const ui_commands::CommandRow> command_rows();
// The rows of the panel-flag table (core/registry/panels.hpp): one per flag that has a toggle
// (always enabled, checked while the flag is on), and one per Window-menu entry that answers
// through a toggle (a descriptor's, a flag's entries) unless command_rows has its own.
std::span<const ui_commands::CommandRow> toggle_rows();
// Why a greyed row of these is greyed, for the rows whose rule asks another command (the
// menus' reason otherwise comes from the engine's precondition); none for the others.
std::optional<std::string> row_reason(const BrevantoApp& app, std::string_view id);

// The registry of every feature folder's rows and the row of an id there
// (core/registry/commands.hpp).
using ui_commands::command_registry;
using ui_commands::find_row;

}  // namespace brevanto::interface::menus
