// The smart-object services the session needs before the smart-object commands exist:
// committing an Edit Contents child back into its parent, and the per-layer enable test
// of the commands that name a smart object by "layer".
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"
#include "engine/session/family_states.hpp"

namespace brevanto {

class Session;
struct CommandSpec;

// An open Edit Contents document: the child document, its parent and the smart object.
struct SmartLink {
  DocId child;
  DocId parent;
  LayerId layer;
};

namespace smart_cmds {

// The family's state in the session ("smartLinks"): the open Edit Contents documents.
struct SmartLinks {
  std::vector<SmartLink> links;
};
// [{child, parent, layer}] for every link.
json::Value smart_links_json(const SmartLinks& state);
inline constexpr commands::FamilyStateType kSmartLinksType =
    commands::FamilyStateOf<SmartLinks, smart_links_json>::named("smartLinks");

// The session's links (made empty on first use).
std::vector<SmartLink>& smart_links(Session& s);

// Stores the child document at `index` as the new content of its linked smart object.
// Fails with "the smart object's document was closed" when the parent is no longer open.
std::expected<json::Value, EngineError> commit_child(Session& s, std::size_t index);

// The smart family's before_close hook: a modified Edit Contents child is committed into
// its smart object first; when that fails the document stays open with the error (unless
// `discard_edits`), since its edits live only there. Then the links of the closing
// document, as child or parent, are forgotten.
std::expected<void, EngineError> before_close(Session& s, std::size_t index, bool discard_edits);

// No opinion (nothing), or, for a row with the kEnablesOnItsLayer trait whose "layer" names
// a layer of the active document, the verdict of its enable test (a reason, or the empty
// optional-inside: enabled) with that layer made active.
// The smart family's enable_override hook.
using Verdict = commands::EnableVerdict;
std::optional<Verdict> target_enabled(Session& s, const CommandSpec& spec,
                                      const json::Value& params);

}  // namespace smart_cmds
}  // namespace brevanto
