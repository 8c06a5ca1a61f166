// The Layer Mask commands that bake a mask into pixels, make one from transparency or hide
// the selection, and Mask All Objects (layer_masks/), with the RGBA pixel routines the
// layer pixel operations share. Every edit is one transaction with one undo step. Their
// rows are part of the table of module layer_menu_cmds (commands/layer_menu_table.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"
#include "engine/editing/composite_sampler.hpp"

namespace brevanto {

class Session;
class Surface;
struct CommandSpec;
namespace commands {
struct LayerParams;
}  // namespace commands

namespace layer_menu_cmds {

using Result = std::expected<json::Value, EngineError>;

// Enable tests. has_raster_with_mask: an active pixel layer with a mask
// ("the layer has no layer mask"). has_selection_layer: an active layer and a selection
// ("no selection").
std::optional<std::string> has_raster_with_mask(const Session& s);
std::optional<std::string> has_selection_layer(const Session& s);

// Layer Mask handlers.
Result apply_mask(Session& s, const commands::LayerParams& params);
Result mask_from_transparency(Session& s, const commands::LayerParams& params);
Result hide_selection(Session& s, const commands::LayerParams& params);

// The rectangle of a surface as straight RGBA floats (alpha 1 for formats without one),
// four per pixel in row order; and the same written back in the surface's format.
std::vector<float> read_rgba(const Surface& surface, const Rect& r);
void write_rgba(Surface& surface, const Rect& r, const std::vector<float>& rgba);

// Mask All Objects: the subject found in the layer's own pixels (a pixel layer) or in the
// document's composite becomes the layer's mask; {"bounds": [x, y, width, height]}.
Result mask_all_objects_cmd(Session& s, const commands::LayerParams& params);
namespace mask_all_objects {
// The composite of a whole document as segmentation reads it, rendered in 256-pixel tiles.
using Composite = CompositeSampler;
}  // namespace mask_all_objects

}  // namespace layer_menu_cmds
}  // namespace brevanto
