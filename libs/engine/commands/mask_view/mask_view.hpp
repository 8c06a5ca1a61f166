// The layer-mask view and the mask's soft properties.
//
// A document state can show one layer's pixel mask instead of the composite (gray) or as
// a 50% red rubylith over it (overlay). The view is stored as a layer and a mode in the
// state's channel view (ChannelView::shown_mask: the layer, absent for mode none;
// mask_overlay: overlay rather than gray) and is in force only while that layer is the
// active layer, still exists and still has a pixel mask; selecting another layer or
// deleting the mask hides it without touching the stored fields, and selecting the layer
// again brings it back. Showing a mask is view state: no undo step, and a clean document
// stays clean. Painting goes to the shown mask (channel_cmds::inject_target reads current).
//
// Density and feather are changed by "layer.layerMask.edit" as one undo step; the mask's
// pixels, enabled and link flags stay.
//
// Refusal texts (invalid parameters of the command named):
//   view.layerMask           "`mode` must be a string", "unknown mode `{mode}`
//                            (off|gray|overlay|toggleGray|toggleOverlay)", "`layer` must
//                            be a layer id", "no layer given and no active layer",
//                            `layer "{name}" has no layer mask`
//   layer.toggleMaskOverlay  "expected an object" (then as view.layerMask)
//   layer.layerMask.edit     "params must be an object", "`density` must be a finite number
//                            within 0..100", "`feather` must be a finite number within
//                            0..1000", "density or feather is required", "the target
//                            document is no longer active", "`layer` must be an unsigned
//                            layer id", "no layer given and no active layer", "the target
//                            layer has no pixel mask"
//   enable tests             "no document open", "no active layer",
//                            `layer "{name}" has no layer mask`
//   and NoActiveDocument, NoSuchLayer (with the id).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/model/shown_mask.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct CommandSpec;
struct DocState;

namespace mask_view_cmds {

// MaskMode, ShownMask and current (the view in force): engine/model/shown_mask.hpp.

// Null when no view is in force, else {"layer": id, "mode": "gray" | "overlay"}.
json::Value view_json(const DocState& state);

// The mask-view family's describe_document hook: the report's "layerMaskView".
void describe_view(const DocState& state, json::Object& report);

// Enable test of "layer.toggleMaskOverlay".
std::optional<std::string> active_has_mask(const Session& s);

std::vector<CommandSpec> specs();

}  // namespace mask_view_cmds

namespace layer_mask_props_cmds {

std::vector<CommandSpec> specs();

}  // namespace layer_mask_props_cmds
}  // namespace brevanto
