// The plane a filter or an adjustment writes when the parameters target something other
// than the layer's pixels: the layer mask, an alpha channel or the Quick Mask.
#pragma once

#include <expected>
#include <optional>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

struct Document;
class Surface;

namespace channel_cmds {

// The surface the parameters' "target" names, ready to be changed in place in `doc`;
// null when they target the layer's pixels. Refusals (Failed):
//   mask without a layer       "no active layer"
//   mask of a missing layer    NoSuchLayer
//   layer without a mask       "layer has no mask"
//   alpha channel i missing    "the document has no alpha channel {i}"
//   Quick Mask off             "Quick Mask is off"
std::expected<Surface*, EngineError> channel_surface_for_filter(Document& doc,
                                                                std::optional<LayerId> layer,
                                                                const json::Value& params);

}  // namespace channel_cmds
}  // namespace brevanto
