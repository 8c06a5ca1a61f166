// The command rows of Export As, Quick Export and their layer forms (interface/core/registry/commands.hpp).
#pragma once

#include <span>

#include "interface/core/registry/commands.hpp"

namespace brevanto::interface::export_dialog {

std::span<const ui_commands::CommandRow> command_rows();

}  // namespace brevanto::interface::export_dialog
