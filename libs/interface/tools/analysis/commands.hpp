// The analysis module's menu answers (interface/core/registry/commands.hpp): Image › Analysis
// chosen without parameters switches to the Ruler or Count tool, records with the source
// the current tool suggests, exports the Measurement Log through the save dialog and picks
// the notes file to import; Window › Measurement Log and Notes show and hide their windows.
// A call with parameters goes on to the engine command. The rows carry the check marks of
// the tool, window and Proof Setup items as well.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "interface/core/registry/commands.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::analysis_ui {

std::span<const ui_commands::CommandRow> command_rows();

// The Measurement Log rows as CSV into a file the user picks: {"fileDialog": "save"} once
// the dialog is asked for, or the command's or the dialog's error. No ids: every row.
CommandResult export_log(BrevantoApp& app, std::optional<std::span<const std::uint64_t>> rows);

}  // namespace brevanto::interface::analysis_ui
