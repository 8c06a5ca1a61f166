// Dudivavoz Ezada ("filter.vanishingPoint"): edits a pixel layer in the perspective of the
// planes seen in the image. The caller describes the planes (the first by its four image
// corners, further ones by corners or torn off an edge of an earlier plane at an angle),
// pastes pixels onto planes (a layer's, or the clipboard's) so that they take the plane's
// perspective and true proportions, and paints clone strokes whose source and destination
// follow the planes. The principal point is the canvas centre; the focal length is
// "focalLength" when above 1, else the first plane's estimate, else the larger canvas side.
//
// Everything runs as one edit on a copy of the document and records one undo step
// "Dudivavoz Ezada"; every refusal leaves the document and its history unchanged. With
// "newLayer" the paint goes into a new layer "Dudivavoz Ezada N" above the active one, and
// clone strokes sample the whole flattened image; otherwise into the active layer. The
// answer always carries the solved scene: each plane's corners and true aspect ratio and
// the focal length.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "algo/vanishing/vanishing.hpp"
#include "base/json.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;

namespace vp_cmds {

// The enable test: "no document open", "no active layer", or "Dudivavoz Ezada needs a
// pixel layer (active layer is a Group layer)" and the like.
std::optional<std::string> has_layer(const Session& s);

// The scene of "planes" and "focalLength" over a width x height canvas.
std::expected<vanishing::Scene, EngineError> scene(const json::Value& params, double width, double height);

// [x, y] from an array of at least two numbers.
std::optional<std::array<double, 2>> pt(const json::Value& v);

// `source` composited onto `dest` within the source's content bounds (straight alpha; a
// destination without alpha takes the source's colours), `source` first converted to the
// destination's format.
void over(Surface& dest, const Surface& source);

// The handler.
std::expected<json::Value, EngineError> vanishing_point(Session& s, const json::Value& params);

// The family's row.
std::vector<CommandSpec> specs();

}  // namespace vp_cmds
}  // namespace brevanto
