// "paint.magicEraser" and "paint.backgroundEraser": the two erasers that work by colour. The
// Magic Eraser clicks: it erases the magic-wand region of the clicked colour from the active
// pixel layer (or, with the layer's transparency locked, paints it with the background
// colour). The Background Eraser strokes: along a list of points it erases the pixels that
// resemble a sampled colour (paint/bg_erase/bg_erase.hpp). Both edit pixel layers only, as
// one undo step each, and answer {"erased": bool, "damage": [x, y, w, h]}, [0, 0, 0, 0] when
// nothing changed.
//
// They share the painting commands' pieces: the enable test extra_cmds::has_pixels, the lock
// test commands::check_pixels_unlocked, the points and brush readers of brush_cmds and the
// damage answer brush_cmds::damage_json.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;

namespace eraser_cmds {

struct MagicEraserParams;

std::expected<json::Value, EngineError> magic_eraser(Session& s, const MagicEraserParams& p);
std::expected<json::Value, EngineError> background_eraser(Session& s, const json::Value& params);

// The family's rows: "paint.magicEraser", "paint.backgroundEraser".
std::vector<CommandSpec> specs();

}  // namespace eraser_cmds
}  // namespace brevanto
