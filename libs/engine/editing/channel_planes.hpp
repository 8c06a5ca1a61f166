// The planes edits write: the plane a filter or an adjustment changes when the parameters
// target something other than the layer's pixels (the layer mask, an alpha channel or the
// Quick Mask), the surface a painting edit writes whatever the target, and the clearing of
// one colour channel of a layer.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/model/edit_target.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

struct Document;
class Surface;

namespace channel_cmds {

// The surface the parameters' "target" names, ready to be changed in place in `doc`;
// null when they target the layer's pixels. Refusals (Failed):
//   mask without a layer       "no active layer"
//   mask of a missing layer    NoSuchLayer
//   layer without a mask       "layer has no mask"
//   alpha channel i missing    "no alpha channel {i} (document has {count})"
//   Quick Mask off             "not in Quick Mask mode"
std::expected<Surface*, EngineError> channel_surface_for_filter(Document& doc,
                                                                std::optional<LayerId> layer,
                                                                const json::Value& params);
// The same for a target already read (channel_cmds::target_of).
std::expected<Surface*, EngineError> channel_surface_for_filter(Document& doc,
                                                                std::optional<LayerId> layer,
                                                                const Target& target);

// The surface an edit paints into for the parameters' "target": the layer's pixels or
// its mask through commands::paint_surface (its lock and kind refusals; Failed "no active
// layer" without a layer), or the alpha channel or Quick Mask of
// channel_surface_for_filter (its refusals).
std::expected<Surface*, EngineError> target_surface(Document& doc, std::optional<LayerId> layer,
                                                    const json::Value& params);
// The same for a target already read.
std::expected<Surface*, EngineError> target_surface(Document& doc, std::optional<LayerId> layer,
                                                    const Target& target);

// The surface an edit reads for the parameters' "target": the layer mask (NoSuchLayer for
// a missing layer or one without a mask), the pixels of a raster layer or the rendered
// raster of a text, shape or smart-object layer (NoSuchLayer otherwise; Failed "no active
// layer" without a layer), or the alpha channel or Quick Mask as target_surface gives them.
std::expected<const Surface*, EngineError> read_target_surface(const Document& doc,
                                                               std::optional<LayerId> layer,
                                                               const json::Value& params);
// The same for a target already read.
std::expected<const Surface*, EngineError> read_target_surface(const Document& doc,
                                                               std::optional<LayerId> layer,
                                                               const Target& target);

// The surface a target other than the pixels names (the active layer's mask, an alpha
// channel, the Quick Mask); null for the pixels. Failed "no active layer", "layer has no
// mask", "no alpha channel {i} (document has {n})", "not in Quick Mask mode"; NoSuchLayer.
std::expected<const Surface*, EngineError> channel_plane_of(const Document& doc, std::optional<LayerId> layer,
                                                            const Target& t);

// Sets colour channel `channel` of the layer's pixels to that channel's value of the
// opaque colour `rgb`, through the selection (coverage clamped to 0..1) inside its content
// bounds clipped to the canvas, over the whole canvas without one; the other channels
// keep their values. An empty area changes nothing and refuses nothing. Refusals: those
// of commands::paint_surface, and Failed "no colour channel {k} in this layer" for a
// channel the pixels don't have.
std::expected<void, EngineError> clear_color_channel(Document& doc, LayerId layer,
                                                     std::uint32_t channel,
                                                     const std::array<float, 3>& rgb);

}  // namespace channel_cmds
}  // namespace brevanto
