// The Swatches tab's menu and its two file flows: importing a swatch file (.aco or .ase)
// into the library or in place of it, and exporting the whole library as .aco or .ase.
// The formats are the Swatches commands' ("swatches.import", "swatches.export"); this
// moves bytes between the file dialogs and those commands and reports the outcome on the
// status line. The dialogs answer in a later frame, through the continuations filed here.
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "interface/core/command_result.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::swatches_ui {

// The items of the Swatches tab's menu, drawn into the open popup: New Swatch, New Swatch
// Group, Import, Replace, Export (.aco), Export for Exchange (.ase) and Reset. A failure of
// the chosen action other than "cancelled" becomes the status error.
void panel_menu(BrevantoApp& app, ui::Ui& ui);

// Files the open dialog whose file `import_bytes` reads ("replace" or "append").
CommandResult import_dialog(BrevantoApp& app, bool replace);
// Imports one swatch file from the bytes read from it (never by its path); its ungrouped
// colours go into a group named after the file's stem. The one import of .aco and .ase
// files: the menu's dialogs and the preset-file opener (drops, File › Open) both use it.
// The status line says how many swatches came in, and the colour group is shown.
CommandResult import_bytes(BrevantoApp& app, std::string_view path, std::span<const std::uint8_t> bytes, bool replace);
// Exports the whole library as "aco" or "ase" and files the save dialog for its bytes,
// proposing "Swatches.<format>".
CommandResult export_dialog(BrevantoApp& app, std::string_view format);

// The group an imported file's ungrouped colours go into: the stem of the path's file name
// (the whole name when it has no dot or only a leading one), none when it is blank.
std::optional<std::string> import_group(std::string_view path);

}  // namespace brevanto::interface::swatches_ui
