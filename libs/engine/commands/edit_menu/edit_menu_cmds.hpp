// The Edit-menu commands of the module edit_menu_cmds: Fade, the five Purge commands,
// Content-Aware Fill and Delete and Fill Selection (content_aware_fill.cpp), Content-Aware
// Scale (content_aware_scale.cpp), Define Brush Preset, Define Custom Shape and Find and
// Replace Text (this folder), and the Preset Manager and Export/Import Presets
// (commands/preset_cmds/exchange_cmds.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto {

struct Document;
class Session;

namespace edit_menu_cmds {

// The family's rows in table order.
std::vector<CommandSpec> specs();

// The rows of each part: "edit.fade"; the five purges; the two define commands.
CommandSpec fade_row();
std::vector<CommandSpec> purge_rows();
std::vector<CommandSpec> define_rows();
// "edit.contentAwareFill" and "edit.deleteAndFillSelection".
std::vector<CommandSpec> content_aware_fill_rows();

enum class PurgeKind : std::uint8_t { Undo, Clipboard, Histories, All };
// Frees what the kind names ("all": undo, clipboard, histories, then the render caches)
// and ends Fade: {"purged": [names in that order], "bytes", "message": "purged a, b" or
// "nothing to purge"}.
json::Value purge(Session& s, PurgeKind kind);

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
