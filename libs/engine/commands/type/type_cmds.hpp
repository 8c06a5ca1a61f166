// The type commands' family: "type.info" (everything about one type layer, also the
// result of the commands that edit type), "type.fonts" (the text engine's families, or
// the faces of one) and "type.rasterize" (a type layer becomes a pixel layer holding its
// rendered pixels).
//
// Refusal texts: "no active document", "no active layer", NoSuchLayer, Failed "layer {id}
// is not a type layer"; enable test "no document open".
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct CommandSpec;

namespace type_cmds {

struct LaidLines;

// The "type.info" result of layer `layer` (the active layer when absent) of the active
// document; read only. `laid`, when given, is the layer's layout as its last refresh laid
// it out (the same text, runs, shape and resolution), reported instead of laying the text
// out again.
std::expected<json::Value, EngineError> info(const Session& s, std::optional<LayerId> layer,
                                             const LaidLines* laid = nullptr);

// The family's rows.
std::vector<CommandSpec> specs();

}  // namespace type_cmds
}  // namespace brevanto
