// The command rows of the File menu's dialogs: Print, Save for Web, the automation forms and
// the script pick (interface/core/registry/commands.hpp).
#pragma once

#include <span>

#include "interface/core/registry/commands.hpp"

namespace brevanto::interface::file_ui {

std::span<const ui_commands::CommandRow> command_rows();

}  // namespace brevanto::interface::file_ui
