// The arrangement of the brush presets in groups and nested folders, and the commands that
// rename and move presets, move groups and folders, rename them and delete them.
//
// The session's preset list is the only store: a preset's `group` (empty: ungrouped) and
// `folder` (folder names inside the group, outermost first) place it. A group exists while
// a preset has it, ordered by first appearance; a folder path P exists in a group while a
// preset of the group has a folder starting with P. Group and folder names compare byte for
// byte; preset names with the ASCII letters folded. Every change advances the session's
// brush_presets_revision; a rename to the name held or a move to the place held changes
// nothing and advances nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/commands/registry.hpp"
#include "paint/brush/preset.hpp"

namespace brevanto::brush_preset_cmds {

// Group names in order of first appearance.
std::vector<std::string> group_order(const std::vector<brush::BrushPreset>& presets);
// The child folder names of `path` in `group`, in order of first appearance, each once.
std::vector<std::string> subfolder_order(const std::vector<brush::BrushPreset>& presets, std::string_view group,
                                         const std::vector<std::string>& path);
// The number of presets before index i in the group of the preset at i; 0 for i = 0 or
// past the end.
std::size_t position_in_group(const std::vector<brush::BrushPreset>& presets, std::size_t i);

// "brush.presets.rename" to "brush.presets.deleteGroup", in the family's order.
std::vector<CommandSpec> specs();

}  // namespace brevanto::brush_preset_cmds
