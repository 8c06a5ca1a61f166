// The "layer.layerStyle.*" commands of the layer style family: one effect of a kind set on a
// layer (ten commands, one per kind), a layer's whole effect list replaced (what the Layer
// Style dialog sends on OK), layer styles cleared, and the user default parameters of each
// kind stored and read (the dialog's Make Default and Reset to Default).
//
// The effect commands, "replace" and "clear" change the active document in one edit
// transaction each, so one undo step; "makeDefault" and "defaultFor" touch no document and
// record none. Every refusal leaves the document, the selection and the history as they
// were; "replace" never applies part of a list.
//
// Refusal texts (InvalidParams of the running command unless said otherwise):
//   target                 Failed "no active layer"; NoActiveDocument; NoSuchLayer
//   pattern overlay        InvalidParams of "layer.layerStyle.patternOverlay",
//                          "no pattern "{key}" (see pattern.list)"
//   replace                "need `effects`: [{kind, params, fx?}]", "at most 256 effects",
//                          "each effect needs a `kind` string", "`params` must be an object",
//                          "bad effect snapshot: {reader's text}",
//                          "effect snapshot is a {actual}, not `{kind}`", "unknown effect {kind}"
//   makeDefault            "need `kind`", "unknown effect {kind}", "`params` must be an object"
//   defaultFor             "need `kind`", "unknown effect {kind}"
//   clear                  Failed "none of the selected layers can take this layer style change"
#pragma once

#include <cstddef>
#include <vector>

#include "engine/commands/registry.hpp"

namespace brevanto::layer_style {

// The most effects "layer.layerStyle.replace" takes in one list.
inline constexpr std::size_t kMaxReplacedEffects = 256;

// The family's 14 rows, in registry order.
std::vector<CommandSpec> specs();

}  // namespace brevanto::layer_style
