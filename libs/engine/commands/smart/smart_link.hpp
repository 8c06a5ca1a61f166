// The smart-object services the session needs before the smart-object commands exist:
// committing an Edit Contents child back into its parent, and the per-layer enable test
// of the commands that name a smart object by "layer".
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct CommandSpec;

namespace smart_cmds {

// Stores the child document at `index` as the new content of its linked smart object.
// Fails with "the smart object's document was closed" when the parent is no longer open.
std::expected<json::Value, EngineError> commit_child(Session& s, std::size_t index);

// No opinion (nothing), or, for a row with the kEnablesOnItsLayer trait whose "layer" names
// a layer of the active document, the verdict of its enable test (a reason, or the empty
// optional-inside: enabled) with that layer made active.
struct Verdict {
  std::optional<std::string> reason;  // nothing: enabled
};
std::optional<Verdict> target_enabled(Session& s, const CommandSpec& spec,
                                      const json::Value& params);

}  // namespace smart_cmds
}  // namespace brevanto
