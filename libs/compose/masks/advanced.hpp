// The layer's advanced blending options as the pipeline applies them: what a knocking-out
// layer reveals and how strongly it knocks out, clipping groups with knockout, the layer
// its effects are drawn from and the masks that hide those effects, and whether a layer
// uses any of these options at all.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "compose/core/buffer.hpp"
#include "geom/geom.hpp"
#include "doc/model/layer_list.hpp"

namespace brevanto {
struct Ctx;
struct Layer;
}  // namespace brevanto

namespace brevanto::advanced {

// What a deep knockout reveals over rect: the document's "Background" layer (when it
// qualifies) over transparency, or over the inks' paper in a Multichannel document.
Buffer deep_target(const Ctx& ctx, const Rect& rect);

// How strongly each pixel of rect knocks out: the content's alpha with transparency
// shapes on, otherwise the mask values (1 without masks).
std::vector<float> knockout_shape(const Layer& layer, const Rect& rect, const Ctx& ctx);

// Composites the visible clipped layers onto their base's content in place, with their
// knockout revealing the base content as it was before any clipped layer.
void composite_clipped(LayerSpan clipped, Buffer& base, const Ctx& ctx);

// The layer its effects are drawn from: the layer itself (not owned), or a copy without
// the masks that hide its effects.
std::shared_ptr<const Layer> effects_source(const Layer& layer);

// The values of the masks that hide the layer's effects over rect, when any does.
std::optional<std::vector<float>> hiding_mask(const Layer& layer, const Rect& rect,
                                              const Ctx& ctx);

// Whether the layer uses an advanced option that a GPU compositor leaves to this one.
bool advanced_active(const Layer& layer, LayerSpan clipped);

}  // namespace brevanto::advanced
