// The plug-in commands: list, install, remove and reload filter plug-ins in the process's
// plug-in registry and run one on a layer, a channel or (as a smart filter) a smart
// object; the loading of the preference folder; the plug-ins the Filter menu lists.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Surface;
struct Rect;

namespace commands {
struct FamilyServices;
}

namespace plugins::runtime {
class Plugin;
}

namespace plugin_cmds {

// The five rows: "plugin.list", "plugin.install", "plugin.remove", "plugin.reload",
// "plugin.run".
std::vector<CommandSpec> specs();

// Loads every plug-in of the folder into the registry: {"folder", "loaded", "failed"}, or
// {"folder", "error"} when the folder can't be read. Never fails.
json::Value load_folder(std::string_view folder);

// The JSON description of an installed plug-in (members in key order).
json::Value describe(const plugins::runtime::Plugin& plugin);

// The lenient Base64 reading of "plugin.install": white space and "=" skipped anywhere,
// "+"/"-" and "/"/"_" alike; nothing when the text is not Base64.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// What the Filter menu lists of the installed plug-ins, in id order.
struct MenuEntry {
  std::string id;
  std::string name;
  std::size_t param_count = 0;
  std::string params;  // the manifest's parameter notation
};
std::vector<MenuEntry> menu_entries();

// The step of a smart filter whose command is "plugin.run": the plug-in named by the
// step's params {"id", "params"} run over the smart object's rendered pixels. This is the
// slot the smart-filter renderer calls for such a step.
std::expected<Surface, EngineError> apply_step(const json::Value& step_params,
                                               const Surface& rendered, const Rect& canvas,
                                               const Surface* mask);

// The family's apply_step hook (commands/registry.hpp): a "plugin.run" step replayed by
// the smart-filter renderer through apply_step; false for any other id, or when the step's
// plug-in is not installed or fails.
bool family_apply_step(std::string_view id, const json::Value& params, const Surface& surface, const Surface* mask,
                       const Rect& image, Surface& out);

// Fills the family's services (the folder loading of the preference step).
void provide(commands::FamilyServices& services);

}  // namespace plugin_cmds
}  // namespace brevanto
