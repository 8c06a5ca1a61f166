// Filter › Adaptive Wide Angle… in the interface. The command itself runs through dispatch
// with its constraints (automation, actions, the command palette with parameters); chosen
// without parameters it would open the full-window workspace where the constraints are
// drawn, which this build does not have yet, so the row says so instead of running the
// filter with no constraints.
#pragma once

#include <span>

#include "interface/registry/commands.hpp"

namespace brevanto::interface::wide_angle_ui {

std::span<const ui_commands::CommandRow> command_rows();

}  // namespace brevanto::interface::wide_angle_ui
