// Image › Reveal All ("image.revealAll"): the canvas grows until every layer's pixels lie on
// it. The handler runs the crop command "image.crop" with the rectangle of all layer pixels
// and without deleting cropped pixels, so the crop records the one undo step; when every
// layer already lies on the canvas nothing runs and no step is recorded.
//
// Refusal texts: NoActiveDocument; the refusals of "image.crop".
#pragma once

#include <expected>
#include <vector>

#include "base/json.hpp"
#include "geom/geom.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct CommandSpec;
struct Document;

namespace extra_cmds {

// The canvas joined with the content bounds of every layer's own pixels (Layer::surface:
// a pixel layer's surface, the kept rendering of a text, shape or smart-object layer), in
// walk order at every depth; groups, adjustment and fill layers add nothing.
Rect reveal_all_bounds(const Document& doc);

// The handler: {"changed": false} when the bounds are the canvas, else the crop to them
// and {"changed": true}.
std::expected<json::Value, EngineError> reveal_all(Session& s);

// The family row of "image.revealAll".
CommandSpec reveal_all_row();

}  // namespace extra_cmds
}  // namespace brevanto
