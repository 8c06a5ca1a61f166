// Edit › Define Brush Preset and Define Custom Shape (preset_cmds/define_presets.cpp): what
// the user has drawn becomes a preset. Their rows are part of the edit-menu table of module
// edit_menu_cmds (commands/families.cpp puts them in its order).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/content/vector.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto {

struct Document;
class Session;

namespace edit_menu_cmds {

// The rows of the two define commands.
std::vector<CommandSpec> define_rows();

// The path Define Custom Shape (and a new shape preset) takes: by name, "work" for the work
// path, else the first saved path of that name; without a name the work path, the active
// shape layer's path, the active layer's vector mask, then the last saved path. Only a
// path with at least one subpath counts.
std::optional<vector::Path> current_path(const Document& doc, bool has_active, LayerId active,
                                         std::optional<std::string_view> name);
// "no document open"; "select a path or shape layer first" when current_path finds none.
std::optional<std::string> can_define_shape(const Session& s);

}  // namespace edit_menu_cmds
}  // namespace brevanto
