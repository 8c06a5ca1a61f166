// The Layer-menu commands outside the layer-tree core: the Layer Style group (Blending
// Options, Global Light, Scale Effects, moving or copying effects between layers) and the
// Layer Mask commands that bake a mask into pixels, make one from transparency or hide
// the selection, with the RGBA pixel routines the layer-menu pixel operations share.
//
// Every edit is one transaction of the session with one undo step; a refusal leaves the
// document and its history as they were. Parameter errors name the command
// ("invalid parameters for `{id}`: {message}"); their texts stand beside the handlers.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/model/blending.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Session;
class Surface;
struct CommandSpec;

namespace layer_menu_cmds {

using Result = std::expected<json::Value, EngineError>;

// The module's parameter error: invalid parameters for `id` with `message`.
EngineError bad(std::string_view id, std::string_view message);

// Enable tests. has_effects: the active layer has at least one enabled effect ("the
// layer has no layer effects"). has_raster_with_mask: an active pixel layer with a mask
// ("the layer has no layer mask"). has_selection_layer: an active layer and a selection
// ("no selection").
std::optional<std::string> has_effects(const Session& s);
std::optional<std::string> has_raster_with_mask(const Session& s);
std::optional<std::string> has_selection_layer(const Session& s);

// Layer Style handlers.
Result global_light(Session& s, const json::Value& params);
Result scale_effects(Session& s, const json::Value& params);
Result transfer_effects(Session& s, const json::Value& params);
Result blending_options(Session& s, const json::Value& params);

// One side of a Blend If entry: nothing when `key` is absent (or `entry` is no object),
// else the range [black, white] or [blackLow, blackHigh, whiteLow, whiteHigh].
std::expected<std::optional<blend_if::BlendRange>, EngineError> blend_if_entries(
    const json::Value& entry, std::string_view key);
// One advanced-blending switch: nothing when absent or null, else true or false.
std::expected<std::optional<bool>, EngineError> advanced_params(const json::Value& params,
                                                                std::string_view key);

// Layer Mask handlers.
Result apply_mask(Session& s, const json::Value& params);
Result mask_from_transparency(Session& s, const json::Value& params);
Result hide_selection(Session& s, const json::Value& params);

// The rectangle of a surface as straight RGBA floats (alpha 1 for formats without one),
// four per pixel in row order; and the same written back in the surface's format.
std::vector<float> read_rgba(const Surface& surface, const Rect& r);
void write_rgba(Surface& surface, const Rect& r, const std::vector<float>& rgba);

// The module's registry entries, in the module's order.
std::vector<CommandSpec> specs();

}  // namespace layer_menu_cmds
}  // namespace brevanto
