// Auto-Align Layers ("edit.autoAlignLayers") and Auto-Blend Layers ("edit.autoBlendLayers")
// of the Edit menu, one undo step each.
//
// Auto-Align registers the selected pixel layers onto a reference layer (corner features,
// or intensity comparison when those find nothing or when asked) and warps every other
// placed layer, with its mask, to its placement. Auto-Blend gives each selected pixel layer
// a new mask showing its share (seams for a panorama, per-pixel sharpness for a stack) and,
// with seamless tones, adds a layer "Blended" holding the blended picture above them.
//
// Both refuse before anything changes: "select two or more pixel layers", their parameter
// texts (invalid parameters), and Failed with the registration's, the blend's or the
// memory's message ("not enough memory for {label} ({detail}); the document was not
// changed").
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;

namespace align_cmds {

// Enabled when the active document has two or more selected pixel layers: else "no
// document open" or "select two or more pixel layers in the Layers panel".
std::optional<std::string> two_layers(const Session& s);

std::expected<json::Value, EngineError> auto_align(Session& s, const json::Value& params);
std::expected<json::Value, EngineError> auto_blend(Session& s, const json::Value& params);

// The two rows.
std::vector<CommandSpec> specs();

}  // namespace align_cmds
}  // namespace brevanto
