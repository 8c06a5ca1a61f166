// The command rows of Save, Save As and Save a Copy (interface/core/registry/commands.hpp).
#pragma once

#include <span>

#include "interface/core/registry/commands.hpp"

namespace brevanto::interface::saving {

std::span<const ui_commands::CommandRow> command_rows();

}  // namespace brevanto::interface::saving
