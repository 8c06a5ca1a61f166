// The Patterns tab's menu and its two file flows: importing a .pat pattern file into the
// pattern library and exporting the whole library as a .pat file. The file format is the
// pattern commands' ("pattern.import", "pattern.export"); this moves the file between the
// file dialogs and those commands and reports the outcome on the status line. The dialogs
// answer in a later frame, through the continuations filed here. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "interface/core/command_result.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::pattern_files {

// Imports a .pat file's bytes into the pattern library ("pattern.import" with base64
// "data", never the path again) and reports "Imported N patterns from {file stem}"; the
// file opener's road for a .pat opened like a document as well.
CommandResult import_bytes(BrevantoApp& app, std::string_view path, std::span<const std::uint8_t> bytes);
// Import Patterns…: a .pat file picked in the open dialog, imported from the bytes read.
CommandResult import_dialog(BrevantoApp& app);
// Export Patterns…: the whole library written as a .pat file where the save dialog says.
CommandResult export_dialog(BrevantoApp& app);

// The items of the Patterns tab's menu, drawn into the open popup: Import Patterns… and
// Export Patterns… (only while the library holds a pattern). A failure of the chosen
// action other than "cancelled" becomes the status error.
void panel_menu(BrevantoApp& app, ui::Ui& ui);

}  // namespace brevanto::interface::pattern_files
