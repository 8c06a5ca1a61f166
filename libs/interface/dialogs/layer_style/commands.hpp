// The command rows of the Layer Style dialog (interface/core/registry/commands.hpp): Blending
// Options… and the ten effect entries chosen without parameters open the dialog on their
// page and answer {"dialog": id}; with parameters they run as engine commands.
#pragma once

#include <span>

#include "interface/core/registry/commands.hpp"

namespace brevanto::interface::layer_style {

std::span<const ui_commands::CommandRow> command_rows();

}  // namespace brevanto::interface::layer_style
