// The raw development dialog's command row: "filter.cameraRaw" chosen without parameters
// (the Filter menu, its shortcut, the command palette) opens the dialog on the active layer;
// {"smartFilter": {"layer", "index"}} opens it on a smart filter and {"ui": ...} drives it
// (automation.hpp). Other parameters go on to the engine's filter command.
#pragma once

#include <span>

#include "interface/core/registry/commands.hpp"

namespace brevanto::interface::camera_raw_ui {

std::span<const ui_commands::CommandRow> command_rows();

}  // namespace brevanto::interface::camera_raw_ui
