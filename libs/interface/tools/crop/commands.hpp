// The Crop tool's command row (interface/core/registry/commands.hpp): Image > Crop chosen while
// the tool's frame is pending commits that frame.
#pragma once

#include <span>

#include "interface/core/registry/commands.hpp"

namespace brevanto::interface::crop_ui {

std::span<const ui_commands::CommandRow> command_rows();

}  // namespace brevanto::interface::crop_ui
