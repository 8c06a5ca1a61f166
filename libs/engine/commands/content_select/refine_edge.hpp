// Refine Edge ("select.refineEdge"), the command behind Select and Mask: the document's
// selection (or, without one, the active layer's mask) refined against the picture by the
// matting code, guided by Refine Edge brush strokes, and delivered as the selection, the
// layer's mask, a new layer or a new document. The in-document outputs are one undo step
// "Select and Mask"; a new document gets its own history and leaves the source untouched.
//
// A mask or selection that reveals everything by default (a reveal-all layer mask) is
// refined over the whole canvas and keeps its default outside it, so refining it never
// hides what it showed.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "algo/matting/brush.hpp"
#include "base/json.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;

namespace smartselect_cmds {

// The strokes of "refineStrokes" (missing or null: none), or the first of the parameter
// errors of the stroke rules: shape, counts (4096 strokes, 100000 points), coordinates
// (finite, within 1e7), size (1..5000), mode (add|subtract) and the painted area (2^28).
std::expected<std::vector<matting::brush::EdgeStroke>, EngineError> refine_strokes(const json::Value* strokes);

// The registry row of "select.refineEdge" (label "Refine Edge", no menu item, enabled with
// a selection or a layer mask).
CommandSpec refine_edge_spec();

// The parameter errors tested before the document: those of the strokes.
std::optional<EngineError> validate_refine_edge(const json::Value& params);

}  // namespace smartselect_cmds
}  // namespace brevanto
