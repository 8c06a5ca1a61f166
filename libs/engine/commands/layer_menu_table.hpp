// The table of module layer_menu_cmds (commands/layer_menu_table.cpp): the Layer Mask rows,
// Mask All Objects, Matting, the stack modes and Reveal, the Layer Style rows, then content
// options and the two layer exports, each built in its family's folder.
#pragma once

#include <vector>

namespace brevanto {

struct CommandSpec;

namespace layer_menu_cmds {

// The module's registry entries, in the module's order.
std::vector<CommandSpec> specs();

}  // namespace layer_menu_cmds
}  // namespace brevanto
