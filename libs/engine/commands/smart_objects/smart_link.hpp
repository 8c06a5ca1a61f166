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
#include "doc/content/smart_object.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"
#include "engine/session/family_states.hpp"

namespace brevanto {

class Session;
struct CommandSpec;

// An open Edit Contents document: the child document, its parent and the smart object.
// `contents` is the contents id of that smart object: every smart object of the parent
// carrying it receives the contents written back.
struct SmartLink {
  DocId child;
  DocId parent;
  LayerId layer;
  SmartContentsId contents{};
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

// Writes the document at `index` back into every instance of the smart object it was
// opened from (one "Edit Contents" step in the parent) and marks it saved: true; false
// when it is no Edit Contents document (or the index is out of range). Fails with "the
// smart object's document was closed", "the smart object's instances were removed", the
// encoder's and the render's errors, leaving the parent as it was. The active document is
// the same before and after.
std::expected<json::Value, EngineError> commit_child(Session& s, std::size_t index);

// The smart family's before_close hook: a modified Edit Contents child is committed into
// its smart object first; when that fails the document stays open with the error, since
// its edits live only there. With `discard_edits` (the user let them go) nothing is
// written back. Then the links of the closing document, as child or parent, are forgotten.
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
