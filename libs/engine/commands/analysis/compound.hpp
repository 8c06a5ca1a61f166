// One undo step made of several edits and sub-commands. `compound` runs a body on the
// session; on success the undo steps the body recorded become one step under the compound's
// label, whose earlier state is the document before the body; on failure the document, its
// undo history, its layer selection and its colour samplers are put back as they were, so
// nothing of the body remains. The measurement commands, the turned crop and Perspective Crop use it.
//
// The snapshot belongs to the document that was active when the compound began (kept by
// its DocId): a body that switches or opens documents cannot make the roll-back or the
// step land in another one; a document the body closed gets nothing back, and only the
// body's error is returned.
//
// Refusal: NoActiveDocument without an active document; every other error is the body's.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;

namespace analysis_cmds {

using Body = std::function<std::expected<json::Value, EngineError>(Session&)>;

// Runs `body`; see above. On success the document's coalesce memory is cleared, so the next
// command never merges into the step; the document, active layer and samplers stay as the
// body left them. On failure the revision advances and the whole canvas is to be repainted.
std::expected<json::Value, EngineError> compound(Session& s, std::string label, const Body& body);

}  // namespace analysis_cmds
}  // namespace brevanto
