// The History Brush: paints back, along a brush stroke, the pixels its target had in an
// earlier state of the document's undo history, at the same place.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/model/edit_target.hpp"
#include "engine/session/engine_error.hpp"
#include "raster/surface.hpp"

namespace brevanto {

class Session;

namespace retouch_cmds {

// A copy (tiles shared) of the target's surface in history state `state`: an unsigned
// integer i (i = the number n of held states is the current document), else the oldest
// held state (the current document without one). InvalidParams "no history state {i}
// (0..={n})"; Failed "the target did not exist (as pixels, a mask or a channel) in that
// history state"; the no-active-document error.
std::expected<Surface, EngineError> history_source(const Session& s, std::optional<LayerId> layer,
                                                   const channel_cmds::Target& plane, const json::Value& state,
                                                   std::string_view id);

}  // namespace retouch_cmds
}  // namespace brevanto
