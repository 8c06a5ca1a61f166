// The pipeline's effect step for layers with enabled effects: composite_with_effects and
// composite_atop_with_effects.
#pragma once

#include <span>

#include "compose/core/buffer.hpp"
#include "doc/model/layer_list.hpp"

namespace brevanto {

struct Ctx;
struct Layer;

// The layer with its effects and its clipped layers onto the backdrop: effects drawn from
// the layer's effect source, then mixed back toward the backdrop by the masks that hide
// the effects.
void composite_with_effects(const Layer& layer, LayerSpan clipped, Buffer& buf,
                            const Ctx& ctx);

// The layer with its effects as a clipped layer onto its base's content, as if the base
// were opaque; the base keeps its alpha.
void composite_atop_with_effects(const Layer& layer, Buffer& base, const Ctx& ctx);

}  // namespace brevanto
