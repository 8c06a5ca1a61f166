// Edit › Stroke, Paste Into, Paste Outside and Select › Reselect (edit/stroke_paste_cmds.cpp).
// Their rows are part of the edit-menu table of module extra_cmds (commands/families.cpp
// puts them in its order).
#pragma once

#include <optional>
#include <vector>

namespace brevanto {

class Session;
class Surface;
struct CommandSpec;

namespace extra_cmds {

// The rows of these commands.
std::vector<CommandSpec> stroke_paste_rows();

// Reselect's selection: a copy of the newest undo state's selection, when the active
// document has none now.
std::optional<Surface> reselect_target(const Session& s);

}  // namespace extra_cmds
}  // namespace brevanto
