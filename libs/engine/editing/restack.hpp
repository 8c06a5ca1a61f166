// Restacking, clipping, moving and copying layers.
//
// Refusal texts:
//   arrange   Failed "the Background layer can't be moved", "layer can't move further"
//   the target readers' own ("no active layer"), NoActiveDocument, NoSuchLayer
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct Document;
struct Layer;

namespace commands {

// Moves `layer` (the active layer when left out) `steps` places within its own list
// (positive: towards the front), never below the Background. INT32_MAX and INT32_MIN mean
// as far as possible, at most 10000 steps. One edit labelled "Arrange"; answers null.
std::expected<json::Value, EngineError> arrange(Session& s, std::optional<LayerId> layer,
                                                std::int32_t steps);

// Sets the clipping flag of the targets: the given layer, else the selected layers (when
// clipping several, all but the lowest, which becomes the base). One edit labelled
// "Create Clipping Mask" or "Release Clipping Mask"; answers {"layers": [target ids]}.
std::expected<json::Value, EngineError> set_clipped(Session& s, const GivenLayerParams& params,
                                                    bool clipped);

// Moves the layer's content by whole pixels in place: the effects' reference point, a
// linked pixel mask, pixels, group children and artboard, a text placement and a smart
// object's placement with their rendered pixels. Vector masks and shape paths stay.
// `doc` gives what laying text out again needs. Never fails.
void translate_layer(const Document& doc, Layer& layer, std::int32_t dx, std::int32_t dy);

// A copy of the layer with fresh ids throughout, named as a copy; a copy of the
// Background has no locks. Not inserted anywhere.
std::expected<Layer, EngineError> layer_copy(const Document& doc, LayerId layer);

}  // namespace commands
}  // namespace brevanto
