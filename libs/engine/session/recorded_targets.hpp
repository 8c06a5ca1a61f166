// What a recorded step acts on, in terms that hold on another document.
//
// A command names its targets by ids ("layer": a LayerId, "document": a DocId, "comp": a
// layer comp's id) that only the document it ran on has. When a command is journalled,
// `recorded_form` rewrites those ids as the document showed them at dispatch, so that a
// recorded action played on another document acts on the matching targets there:
//   - the active layer: "layer" left out when the command's record may leave it out (it
//     then acts on the active layer), else {"ref": "activeLayer"};
//   - another layer: {"ref": "layer", "name": its name}, with "fromTop" (its row in the
//     layer list counted from the top, 0 first, a group before its children) added when
//     another layer has the same name, and "fromTop" alone when the name is empty;
//   - the document itself: {"ref": "document"} for a "document" that takes a document id,
//     {"ref": "documentIndex"} for one that takes its place among the open documents (a
//     channel source's);
//   - a layer comp: its name, which the comp commands accept in place of the id.
// The same holds for "layer" and "document" one level down (a source object, or an array
// of them, whose "document" is a place among the open documents); a "layer" beside a
// "document" that names another document is that document's layer and stays an id.
//
// Before a recorded step runs, `resolve_recorded` turns the references back into ids of
// the active document; a reference that matches nothing is the step's failure, named in
// the text: "no layer named "X"", "no layer named "X" at row N from the top", "no layer
// at row N from the top" (N counted from 1), "no active layer", "no document".
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "base/json.hpp"

namespace brevanto {

struct CommandSpec;
class Session;

namespace recorded_targets {

// The parameters a recording keeps for a call of `spec` on the session's active document,
// as they are before its handler runs; nothing when they are kept as given (or no
// document is open).
std::optional<json::Value> recorded_form(const Session& s, const CommandSpec& spec, const json::Value& params);

// The parameters of a recorded step with its references resolved in the session's active
// document; parameters without references come back unchanged.
std::expected<json::Value, std::string> resolve_recorded(const Session& s, const json::Value& params);

}  // namespace recorded_targets
}  // namespace brevanto
