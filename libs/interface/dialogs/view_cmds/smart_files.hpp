// The file dialogs of the smart-object commands that take a file. Chosen without
// parameters, each asks the desktop's dialog first and runs once the user has chosen, on
// the document and layer it was chosen for (captured by id, found again when the answer
// comes); the document that was active when the answer came is active again afterwards.
//
// - Replace Contents…: an open dialog (any file); the file's bytes become the contents of
//   every instance, as one "Replace Contents" step.
// - Export Contents…: a save dialog suggesting the contents' file name (its last component
//   only); the contents' bytes as they were when the command was chosen are written there.
// - Convert to Linked…: a save dialog suggesting that name; then the engine command with
//   the chosen path, which writes the contents there and links every instance to it.
// - Relink to File…: an open dialog (any file); then the engine command with its path.
//
// Replace Contents, Convert to Linked and Relink to File without an active layer let the
// command go on to the engine, which says what is missing in its own words; Export Contents
// is refused by the front end first ("no document", "no layer selected"). A dismissed
// dialog ends with "cancelled", which is never shown, and changes nothing.
//
// Layer › Smart Filter › Blending Options… has no dialog of its own in this build: chosen
// without parameters it says so instead of recording a step that changes nothing.
#pragma once

#include <span>
#include <string_view>

#include "interface/core/registry/commands.hpp"

namespace brevanto::interface::view_cmds {

ui_commands::Answer replace_contents_flow(BrevantoApp& app);
ui_commands::Answer export_contents_flow(BrevantoApp& app);
ui_commands::Answer convert_to_linked_flow(BrevantoApp& app);
ui_commands::Answer relink_to_file_flow(BrevantoApp& app);

// "Exported contents to {}".
inline constexpr std::string_view kExported = "Exported contents to ";

// The rows of Relink to File… and of the smart filter's Blending Options…, which stand
// beside the front end's ids.
std::span<const ui_commands::CommandRow> smart_file_rows();

}  // namespace brevanto::interface::view_cmds
