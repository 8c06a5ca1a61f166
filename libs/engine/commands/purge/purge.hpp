// Edit › Purge (purge/purge.cpp): frees what the session holds for undo, the clipboard, the
// undo histories of all documents and the process-wide render caches, and reports what it
// freed. Its rows are part of the edit-menu table of module edit_menu_cmds
// (commands/families.cpp puts them in its order).
#pragma once

#include <cstdint>
#include <vector>

#include "base/json.hpp"

namespace brevanto {

class Session;
struct CommandSpec;

namespace edit_menu_cmds {

// The rows of the five purges.
std::vector<CommandSpec> purge_rows();

enum class PurgeKind : std::uint8_t { Undo, Clipboard, Histories, All };
// Frees what the kind names ("all": undo, clipboard, histories, then the render caches)
// and ends Fade: {"purged": [names in that order], "bytes", "message": "purged a, b" or
// "nothing to purge"}.
json::Value purge(Session& s, PurgeKind kind);

}  // namespace edit_menu_cmds
}  // namespace brevanto
