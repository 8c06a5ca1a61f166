// Edit › Content-Aware Fill ("edit.contentAwareFill") and Delete and Fill Selection
// ("edit.deleteAndFillSelection") (content_aware/content_aware_fill.cpp). Their rows are
// part of the edit-menu table of module edit_menu_cmds (commands/families.cpp puts them in
// its order).
#pragma once

#include <vector>

namespace brevanto {

struct CommandSpec;

namespace edit_menu_cmds {

// The rows of the two commands.
std::vector<CommandSpec> content_aware_fill_rows();

}  // namespace edit_menu_cmds
}  // namespace brevanto
