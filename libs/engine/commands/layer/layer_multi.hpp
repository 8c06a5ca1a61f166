// The layer commands that act on the selected layers of the active document: changing
// the layer selection, deleting, duplicating and grouping layers.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct Layer;

namespace layer_multi_cmds {

// Deletes the selected layers in one edit labelled "Delete Layers"; {"deleted": n}.
std::expected<json::Value, EngineError> delete_selected(Session& s);

// Copies the selected layers in one edit labelled `label`; {"layers": [...], "layer": id
// or null}.
std::expected<json::Value, EngineError> duplicate_selected(Session& s, bool in_place,
                                                           std::string_view label);

// The other layers in the order they are tried as the next active layer once `target`
// is gone: those below it (nearest first), then those above it (nearest first).
std::vector<LayerId> deletion_neighbours(const std::vector<Layer>& layers, LayerId target);

// Handlers of "layer.select" and "layer.groupLayers".
std::expected<json::Value, EngineError> select(Session& s, const json::Value& params);
std::expected<json::Value, EngineError> group_layers(Session& s, const json::Value& params);

}  // namespace layer_multi_cmds
}  // namespace brevanto
