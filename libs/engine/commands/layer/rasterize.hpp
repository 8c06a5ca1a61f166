// Layer › Rasterize: fill layers and smart objects turn into pixel layers here (the canvas
// rendered by the compositor); text and shapes go to "type.rasterize" and
// "layer.rasterize.shape", vector masks to "layer.rasterize.vectorMask", every step under
// one coalesce key so that one command is one undo step. Their rows are part of the
// edit-menu table of module extra_cmds (commands/families.cpp puts them in its order).
//
// Refusal texts: Failed "the layer is not a {kind} layer", "none of the selected layers is
// a {kind} layer", "the layer has nothing to rasterize", "none of the selected layers has
// anything to rasterize"; Failed "{id} is not available in this build" for a step whose
// command is not registered; the refusals of the commands the steps run;
// NoActiveDocument, NoSuchLayer.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/param_key.hpp"
#include "doc/model/ids.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct CommandSpec;
struct Layer;

namespace commands {
using record::Given;
}

namespace extra_cmds {

// The rows of the five Rasterize commands.
std::vector<CommandSpec> rasterize_rows();

// The kind text of a layer whose content is computed from something else ("fill", "type",
// "shape", "smart"), or nothing.
std::optional<std::string_view> kind_text(const Layer& l);

// Rasterizes one layer of the active document: its content when it has a kind ("fill",
// "type", "shape", "smart") equal to `kind` (any kind when absent), then, only when `kind`
// is absent, its vector mask. True when something was rasterized.
std::expected<bool, EngineError> rasterize_one(Session& s, LayerId id, std::optional<std::string_view> kind,
                                               const std::string& key);
// The targets of `layer` (the named layer, else the selected ones) rasterized in order:
// {"layer": the active layer when done, else the first done, "layers": [done]}.
std::expected<json::Value, EngineError> rasterize(Session& s, const commands::Given<std::optional<LayerId>>& layer,
                                                  std::optional<std::string_view> kind);
// Every layer of the active document in walk order: {"rasterized": count}.
std::expected<json::Value, EngineError> rasterize_all(Session& s);

}  // namespace extra_cmds
}  // namespace brevanto
