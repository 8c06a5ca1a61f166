// The Remove tool as the command "paint.remove": the painted footprint of a stroke (its
// coverage, the areas it encloses when "closeLoops" is on, dilated by 2 pixels, kept
// inside the selection) filled from what lies around it by the Remove fill
// (algo/remove/fill.hpp), as a background job labelled "Remove".
//
// The handler works out the stroke's box (the points grown by half the brush size plus 2,
// at most 16,777,216 pixels before clipping), clips it to the canvas and adds a margin of
// three quarters of its longer side (32..512) to get the region the fill works in. The
// compute half runs on the job thread against the document as it was when the command
// started: it builds the footprint, reads the region from the target (or the composite of
// all layers with "sampleAllLayers"), fills it and clamps the samples to the target's
// range. The apply half writes the filled pixels under the footprint as one edit (keeping
// alpha and fully transparent pixels of a layer whose transparency is locked) and answers
// {"damage": [x, y, w, h]}; a target that is fully transparent over the region answers
// {"changed": false} and records nothing.
//
// Refusals, in the order they are checked: the stroke parameter errors of parse_brush;
// "no active document"; invalid parameters "the stroke is too large to remove ({pixels}
// pixels, at most 16777216)", "the stroke is outside the canvas"; from the job: "the
// stroke doesn't cover anything that can change (check the selection)", "nothing is left
// around the stroke to fill it from" (invalid parameters), "cancelled", the target
// surface's own refusals.
#pragma once

#include <cstdint>
#include <expected>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"
#include "paint/dabs/dab.hpp"

namespace brevanto {

class Session;

namespace retouch_cmds::remove {

inline constexpr std::int64_t kMaxBoxPixels = 16777216;

// The stroke's box and the region the fill works in, for a canvas of the given size.
struct Area {
  Rect box;     // the stroke's box clipped to the canvas
  Rect region;  // the clipped box grown by the margin, clipped to the canvas
};
std::expected<Area, EngineError> area_of(const paint::Stroke& stroke, std::uint32_t canvas_w, std::uint32_t canvas_h);

// The handler of "paint.remove".
std::expected<json::Value, EngineError> remove(Session& s, const json::Value& params);

}  // namespace retouch_cmds::remove
}  // namespace brevanto
