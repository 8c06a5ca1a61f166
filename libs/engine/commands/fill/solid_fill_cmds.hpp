// Solid Color fill layers: "layer.fill.solidColor.set" changes the layer's colour, and
// color_param reads a colour as the command does, so that the interface previews only a
// colour the command would take.
//
// Refusal texts (InvalidParams of "layer.fill.solidColor.set"):
//   "params must be an object and layer an unsigned id", "the target document is no longer
//   active", "the target must be a Solid Color Fill layer", "color is required",
//   "color must be #rrggbb or #rrggbbaa", "invalid hexadecimal color", "invalid alpha",
//   "RGB components must be finite numbers within 0..1", "alpha must be a finite number
//   within 0..1", "invalid stored Color", "color must be finite and alpha within 0..1",
//   "color must be hexadecimal RGB, [r,g,b,a?], or a stored Color",
//   "the layer's transparency is locked";
// and NoActiveDocument, NoSuchLayer, the lock refusal of commands::check_pixels_unlocked.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "color/color.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;

namespace solid_fill_cmds {

inline constexpr std::string_view kSetId = "layer.fill.solidColor.set";

// The colour `value` names: "#rrggbb" or "#rrggbbaa" (the "#" optional), [r, g, b] or
// [r, g, b, a] within 0..1, both converted from RGB into `mode` (six digits or three
// numbers keep `current`'s alpha), or a stored Color taken as it is. Pure.
std::expected<Color, EngineError> color_param(const json::Value& value, const Color& current, ColorMode mode);

// The invalid-parameters error of "layer.fill.solidColor.set".
EngineError bad(std::string_view message);

// The handler: {"layer": id, "color": the colour's stored form}; one undo step "Solid
// Color", none when the colour is the layer's already.
std::expected<json::Value, EngineError> set(Session& s, const json::Value& params);

std::vector<CommandSpec> specs();

}  // namespace solid_fill_cmds
}  // namespace brevanto
