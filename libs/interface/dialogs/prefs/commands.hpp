// The command rows of the Preferences family: the dialogs of Preferences, Keyboard Shortcuts,
// Menus, Toolbar, the preset dialogs and the Edit menu's parameter dialogs (interface/core/registry/commands.hpp).
#pragma once

#include <span>

#include "interface/core/registry/commands.hpp"

namespace brevanto::interface::prefs_ui {

std::span<const ui_commands::CommandRow> command_rows();

}  // namespace brevanto::interface::prefs_ui
