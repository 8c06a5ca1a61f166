// Content-Aware Move and Extend ("paint.contentAwareMove"): the user selects an object and
// drags the selection; the object is put down at the new place by the content-aware
// landing (landing.hpp), and in move mode the place it left is filled by content-aware
// fill from its surroundings (never from the landed content). Extend leaves the old place
// as it was. The work runs as a background job (the compute half on a private copy of the
// document on the job thread, the apply half as one edit "Content-Aware Move" or
// "Content-Aware Extend"); when it is applied the selection moves with the content.
//
// Refusals, in the order they are checked (InvalidParams of the command unless said):
// "unknown mode `{mode}` (move|extend)"; "`structure` must be a number 1..7", "`color`
// must be a number 0..10"; "missing `offset` ([dx, dy])", "`offset` must be two finite
// numbers"; Failed "no active layer"; "no active document"; "select the area to move
// first"; "the selection is empty"; "the selection is too large to move ({pixels} pixels,
// at most 16777216)"; "drag the selection to where the content should go"; "the moved
// selection must stay inside the canvas"; then the target's refusals, "cancelled" and the
// job's start failures.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;

namespace retouch_cmds::content_aware_move {

// Enable test: the retouch rule's reason, "no document open", "select the area to move
// first".
std::optional<std::string> enabled(const Session& s);

// The handler; started as a background job it answers {"job": id}.
std::expected<json::Value, EngineError> content_aware_move(Session& s, const json::Value& params);

}  // namespace retouch_cmds::content_aware_move
}  // namespace brevanto
