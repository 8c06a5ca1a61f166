// "type.warpText": the text warp of the target type layers set or removed. Only the
// settings are stored (the layer's TextWarp); every later layout and render of the layer
// bends its glyphs. Styles are taken by short or PSD name in any letter case and stored
// by PSD name; "none" removes the warp. Bend and distortions are clamped to -100..100.
//
// Refusal texts: invalid parameters "unknown warp style \"{style}\"" (before anything
// else is looked at), the targets' ("select a type layer", …), "no active document",
// NoSuchLayer for a target that is missing or not a type layer. Layer locks are not
// consulted.
#pragma once

#include <expected>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;

namespace type_extra_cmds {

std::expected<json::Value, EngineError> warp_text(Session& s, const json::Value& params);

}  // namespace type_extra_cmds
}  // namespace brevanto
