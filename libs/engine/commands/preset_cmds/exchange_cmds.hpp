// The Preset Manager and Export/Import Presets commands of the Edit menu.
//
// "edit.presets.presetManager" lists, renames, deletes and moves the brush presets, the
// custom shapes and the library patterns by position (or first exact name). A brush preset
// given a new name loses its built-in flag; a change of the brush presets raises the
// session's brush_presets_revision (the preset store writes them back), one of the custom
// shapes the presets' revision (they are stored with the preferences). A rename to the name
// held or a move to the place held, and an import of presets equal to the ones they
// replace, raise neither.
//
// "edit.presets.exportImportPresets" writes the brush presets (built-ins left out unless
// asked) and the custom shapes as one preset file
//     {"format": "brevanto-presets", "version": 1, "brushes": [...], "customShapes": [...]}
// and reads such a file (the value, or its JSON text) back: an entry whose name is exactly
// that of an existing one replaces it in place, any other is appended. Every check of the
// file comes before the first change, so a damaged file changes nothing.
//
// Every refusal is InvalidParams of the command, with the messages of the handlers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/commands/registry.hpp"

namespace brevanto::edit_menu_cmds {

// The names of one kind's list in order; none for a text other than the three kinds.
std::optional<std::vector<std::string>> preset_names(Session& s, std::string_view kind);

// The preset manager's and the preset exchange's rows, the last two of the family.
std::vector<CommandSpec> preset_rows();

}  // namespace brevanto::edit_menu_cmds
