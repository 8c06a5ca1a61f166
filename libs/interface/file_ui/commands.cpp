/*
 * Holds a constant table that ties file command ids to one shared handler, which passes the id and
 * its parameters on to invoke and ignores the interface context.
 */
#include "interface/file_ui/commands.hpp"

#include <array>

#include "interface/file_ui/file_ui.hpp"

namespace brevanto::interface::file_ui {

namespace {

// Chosen without parameters, each opens its dialog (Print and Save for Web only with a
// document); with parameters the command runs.
ui_commands::Answer file_dialog_row(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  return invoke(app, id, params);
}

// The last row gives only its id and handler, so its other members keep CommandRow's defaults and
// it does not name `enabled`. The count in the type must follow the number of rows: too small does
// not compile, too large leaves rows without an id at the end.
constexpr std::array<ui_commands::CommandRow, 11> kRows{{
    {"file.print", file_dialog_row, enabled, nullptr, ui_commands::Match::Exact, ui_commands::kLive},
    {"file.printOneCopy", file_dialog_row, enabled, nullptr, ui_commands::Match::Exact, ui_commands::kLive},
    {"file.export.saveForWebLegacy", file_dialog_row, enabled, nullptr, ui_commands::Match::Exact, ui_commands::kLive},
    {"file.package", file_dialog_row, enabled, nullptr, ui_commands::Match::Exact, ui_commands::kLive},
    {"file.automate.contactSheetII", file_dialog_row, enabled, nullptr, ui_commands::Match::Exact, ui_commands::kLive},
    {"file.scripts.statistics", file_dialog_row, enabled, nullptr, ui_commands::Match::Exact, ui_commands::kLive},
    {"file.automate.createDroplet", file_dialog_row, enabled, nullptr, ui_commands::Match::Exact, ui_commands::kLive},
    {"file.export.pathsToVectorFile", file_dialog_row, enabled, nullptr, ui_commands::Match::Exact, ui_commands::kLive},
    {"file.scripts.scriptEventsManager", file_dialog_row, enabled, nullptr, ui_commands::Match::Exact, ui_commands::kLive},
    {"file.scripts.browse", file_dialog_row, enabled, nullptr, ui_commands::Match::Exact, ui_commands::kLive},
    {"file.export.exportPreferences", file_dialog_row},
}};

}  // namespace

// The span points into the constant table, which lives as long as the program, so callers may keep
// it.
std::span<const ui_commands::CommandRow> command_rows() { return kRows; }

}  // namespace brevanto::interface::file_ui
