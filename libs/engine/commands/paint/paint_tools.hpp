// "paint.bucket" and "paint.gradient": the two one-shot painting tools that are not brush
// strokes. The bucket fills the area around a clicked pixel whose colours lie within a
// tolerance of the clicked colour (on the target itself or on the merged image) with a flat
// colour or a pattern; the gradient paints a colour gradient between two points over the
// selection or the whole canvas. Both paint the target plane (layer pixels, layer mask,
// Quick Mask or an alpha channel) of a copy of the active document, one undo step each.
// Also the gradient stop readers the gradient tool shares with the gradient presets.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;

namespace paint_cmds {

using Rgba = std::array<float, 4>;
// (location 0..1, straight RGBA), in ascending location.
using Stops = std::vector<std::pair<float, Rgba>>;
// (location 0..1, opacity 0..1), in the order given.
using OpacityStops = std::vector<std::pair<float, float>>;

// The handler of "paint.bucket": {"filled": bool}.
std::expected<json::Value, EngineError> bucket(Session& s, const json::Value& params);
// "paint.gradient" run on its parameters as JSON (its row's handler takes the same record
// read): null.
std::expected<json::Value, EngineError> gradient(Session& s, const json::Value& params);

// A "transparency" value as opacity stops (location clamped to 0..1, percent / 100 clamped
// to 0..1), at most 1024; nothing when the key was left out (`value` null). Refusals
// (InvalidParams of `id`): "`transparency` is [[location, opacity %], …]", "too many
// opacity stops (max 1024)", "an opacity stop is [location 0..1, opacity 0..100]",
// "opacity stops are numbers".
std::expected<std::optional<OpacityStops>, EngineError> transparency_stops(const json::Value* value,
                                                                          std::string_view id);
// The same for the parameters' "transparency", read through its record.
std::expected<std::optional<OpacityStops>, EngineError> transparency_param(const json::Value& params,
                                                                          std::string_view id);

// The colour stops with the opacity interpolated at each location multiplied into alpha.
Stops apply_opacity(Stops stops, const OpacityStops& opacity);

// The stops of a gradient tool command without "colors", from the values of its keys (a
// key left out: null; presets::gradients::tool_stops): a gradient preset named by
// "gradient", a custom gradient in "stops", or else the current gradient, each with
// "transparency" applied.
std::expected<Stops, EngineError> tool_stops(Session& s, const json::Value& gradient, const json::Value* stops,
                                             const json::Value* transparency);

// "paint.bucket" and "paint.gradient", in the family's order.
std::vector<CommandSpec> specs();

}  // namespace paint_cmds
}  // namespace brevanto
