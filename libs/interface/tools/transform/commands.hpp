// The command rows that start (or change the mode of) a Free Transform session on the canvas (interface/core/registry/commands.hpp).
#pragma once

#include <span>

#include "interface/core/registry/commands.hpp"

namespace brevanto::interface::transform_tool {

std::span<const ui_commands::CommandRow> command_rows();

}  // namespace brevanto::interface::transform_tool
