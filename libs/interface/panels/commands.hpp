// The command rows of the preset panels' Window menu entries (interface/core/registry/commands.hpp).
#pragma once

#include <span>

#include "interface/core/registry/commands.hpp"

namespace brevanto::interface::panels {

std::span<const ui_commands::CommandRow> command_rows();

}  // namespace brevanto::interface::panels
