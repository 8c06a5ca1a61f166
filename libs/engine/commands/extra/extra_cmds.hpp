// The Edit, Select, Image, Layer, File and Filter commands that share no larger family.
// Present so far: the rotate and flip presets of Edit › Transform, each an affine matrix
// about the centre of what it turns, run through "edit.transform" with nearest-neighbour
// sampling so whole pixels land on whole pixels; and the Layer › Rasterize commands, which
// turn fill layers and smart objects into pixel layers here (the canvas rendered by the
// compositor), hand text and shapes to "type.rasterize" and "layer.rasterize.shape" and
// vector masks to "layer.rasterize.vectorMask", every step under one coalesce key so that
// one command is one undo step.
//
// Refusal texts: Failed "no active layer", "nothing to transform", the lone-target and
// transform refusals of "edit.transform"; Failed "the layer is not a {kind} layer",
// "none of the selected layers is a {kind} layer", "the layer has nothing to rasterize",
// "none of the selected layers has anything to rasterize"; Failed "{id} is not available
// in this build" for a rasterize step whose command is not registered; the refusals of
// the commands the rasterize steps run; NoActiveDocument, NoSuchLayer.
#pragma once

#include <cstdint>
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
class Surface;
struct CommandSpec;
struct Layer;

namespace channel_cmds {
struct TargetParam;
}
namespace commands {
using record::Given;
struct FamilyStateType;
}

namespace extra_cmds {

// The family's rows present in this build, in registry order.
std::vector<CommandSpec> specs();

// The type of the family's state in the session ("copiedLayerStyle"): what Copy Layer
// Style keeps, for any open document.
extern const commands::FamilyStateType kCopiedStyleType;
// Whether Copy Layer Style holds a style, and forgetting it (Edit › Purge › Clipboard).
bool has_copied_style(const Session& s);
void forget_copied_style(Session& s);

// One preset ("rotate180", "rotate90Cw", "rotate90Ccw", "flipHorizontal"; any other name
// flips vertically) on the active layer or the lone surface the target names.
std::expected<json::Value, EngineError> transform_preset(Session& s, const channel_cmds::TargetParam& target,
                                                         std::string_view name);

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

// Whether the layer at `path` (an index path into `layers`) is shown alone: it and its
// ancestors visible, every layer neither on its path nor inside it hidden.
bool shown_alone(const std::vector<Layer>& layers, const std::vector<std::size_t>& path);
// A group of empty layers (or none), or a pixel layer without content, mask or effects.
bool is_empty_layer(const Layer& l);

// Reselect's selection: a copy of the newest undo state's selection, when the active
// document has none now.
std::optional<Surface> reselect_target(const Session& s);

// The cloud pattern's value (0: foreground, 1: background) at document pixel (x, y).
float cloud_value(std::uint32_t seed, float scale, std::int32_t x, std::int32_t y);

}  // namespace extra_cmds
}  // namespace brevanto
