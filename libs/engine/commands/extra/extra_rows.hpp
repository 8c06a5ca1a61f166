// The rows of the extra Edit-menu family kept in the family's other source files; specs()
// (extra_cmds.cpp) puts them with its own in registry order.
#pragma once

#include <vector>

namespace brevanto {

struct CommandSpec;

namespace extra_cmds {

// Layer visibility, Show Only, mask flags, effects, layer styles, deleting hidden and
// empty layers, ungrouping and Layer From Background (layer_tree_cmds.cpp).
std::vector<CommandSpec> layer_tree_rows();
// Stroke, Paste Into, Paste Outside and Reselect (stroke_paste_cmds.cpp).
std::vector<CommandSpec> stroke_paste_rows();
// Clouds, Difference Clouds, Average and Equalize (region_filter_cmds.cpp).
std::vector<CommandSpec> region_filter_rows();

}  // namespace extra_cmds
}  // namespace brevanto
