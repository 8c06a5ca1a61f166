// Stamp Visible ("layer.stampVisible") and Stamp Down ("layer.stampDown"): rendered layers
// merged into pixels while the layers they came from stay. Stamp Visible puts everything
// visible into a new layer above the active one; Stamp Down merges a copy of the active
// layer into the pixel layer directly below it, or, with several layers selected, merges
// them into a new layer above the topmost. Each is one edit: a refusal leaves the document
// and its history as they were. Stamp Visible, which flattens the whole document, runs as
// an edit job (refused at once when nothing is visible).
//
// Stamped pixels go into a surface of the document's layer format (layer_pixel_format:
// Bitmap and Duotone as Grayscale, Indexed and Multichannel as RGB, the document's depth,
// always alpha, transparent default) filled by the compositor's flatten_to_surface.
//
// Refusals: "invalid parameters for `{id}`: expected an object" for parameters that are
// neither null nor an object, "no active document", and (Failed) "there are no visible
// layers to stamp", "no layers selected", "the selected layers are all hidden", "no active
// layer", "there is no layer below to stamp into", "the layer below is not a pixel layer",
// "the layer below is locked", "the layer is hidden".
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/interrupt.hpp"
#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct Document;
struct Layer;

namespace stamp_cmds {

// Enable tests: has_doc (enable_tests.hpp), an active document ("no document"), for Stamp
// Visible; has_layer, an active layer that exists in it ("no document", "no active
// layer"), for Stamp Down.
std::optional<std::string> has_layer(const Session& s);

// The handlers; both answer {"layer": id}.
std::expected<json::Value, EngineError> stamp_visible(Session& s, const json::Value& params);
std::expected<json::Value, EngineError> stamp_down(Session& s, const json::Value& params);

// A new pixel layer named `name` (fresh id, a new layer's defaults) holding `doc`
// flattened into the stamp format; Failed when the compositor refuses the render. The
// flattening reads the interrupt between its bands (flatten_to_surface); once it asked to
// stop, the caller drops the layer.
std::expected<Layer, EngineError> stamp_layer(const Document& doc, std::string_view name,
                                              const Interrupt& interrupt = interrupt::never());

// Makes `layer` the active document's only selected layer and its active layer.
void select_only(Session& s, LayerId layer);

// The two rows, Stamp Visible first.
std::vector<CommandSpec> specs();

}  // namespace stamp_cmds
}  // namespace brevanto
