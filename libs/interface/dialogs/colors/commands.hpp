// The command rows of the colour and fill dialogs (interface/core/registry/commands.hpp): Edit ›
// Fill… and Edit › Stroke… chosen without parameters open their dialogs; Layer Content
// Options on a Solid Color fill layer opens the Color Picker on its colour, on a pattern
// fill layer the Pattern Fill dialog; a new pattern fill layer without parameters opens the
// Pattern Fill dialog; Select › Color Range… without parameters opens the Color Range
// dialog. Each answers {"dialog": id}; anything else goes on to the engine.
#pragma once

#include <span>

#include "interface/core/registry/commands.hpp"

namespace brevanto::interface::color_dialogs {

std::span<const ui_commands::CommandRow> command_rows();

}  // namespace brevanto::interface::color_dialogs
