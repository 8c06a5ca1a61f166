// Convert to Layers: a smart object replaced by the layers of its contents, placed where it
// showed them. The contents are decoded, brought to the document's colour space (the
// session's rendering intent and black-point compensation) and bit depth, then moved by
// whole pixels when the placement is a whole-pixel translation, or transformed (bicubic)
// otherwise; they take the smart object's place as one layer or as a group named after it.
// The smart filters are discarded; a warped smart object is refused.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/session/engine_error.hpp"
#include "doc/model/layer_list.hpp"

namespace brevanto {

class Session;
struct Layer;
struct Metadata;

namespace smart_cmds::unpack {

// {"layer": id, "group": bool, "discardedSmartFilters": n}; one undo step "Convert to
// Layers".
std::expected<json::Value, EngineError> convert_to_layers(Session& s, std::optional<LayerId> layer);

// Gives every smart object in `layer` (the layer itself, or inside it through groups) whose
// linked source names a linked-file entry of `psd` (the contents document's retained PSD
// data, which Convert to Layers drops) an embedded source holding that entry's file name and
// bytes, and drops its stale PSD placement data. Other layers are left as they are.
void embed_nested(const Metadata& psd, Layer& layer);

// The replacement of smart-object layer `smart` by the placed layers: the single layer
// itself when it can stand in for the smart object without changing how it looks, else a
// group carrying the smart object's settings.
Layer unpacked(const Layer& smart, LayerList placed);

}  // namespace smart_cmds::unpack
}  // namespace brevanto
