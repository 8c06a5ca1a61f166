// Effect questions asked from outside a render: the frame a gradient stroke effect is
// laid out over and the effect shape of a layer (both for the GPU compositor), and the
// functions through which the layer pipeline and the bounds reach the effect maps.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "geom/geom.hpp"

namespace brevanto {

struct Ctx;
struct Document;
struct Layer;
namespace effects {
struct StrokeFx;
}

// The frame of a gradient-painted stroke effect of the layer, from the layer's effect
// maps over the canvas; nothing for colour and pattern strokes, for a layer whose
// effects are all off, or when the maps hold no frame for the stroke's reach.
std::optional<Rect> stroke_frame(const Document& doc, const Layer& layer,
                                 const effects::StrokeFx& stroke);

// The layer's effect shape over `region`, in a context of the document.
std::vector<float> layer_shape(const Document& doc, const Layer& layer, const Rect& region);

// How far the layer's effects reach beyond its pixels.
std::int32_t effects_margin(const Layer& layer);
// The layers of the document (at any group depth) whose effect maps a render of
// `region` prepares: each the layer itself (not owned) or the copy its effects are
// drawn from.
std::vector<std::shared_ptr<const Layer>> effect_layers_in(const Document& doc,
                                                           const Rect& region);
// Computes the layer's effect maps into the context (and the process-wide cache) before
// the tiles need them.
void prepare_effects(const Layer& layer, const Rect& region, const Ctx& ctx);
// Whether the layer's effects follow its vector outline.
bool effects_follow_outline(const Layer& layer);

}  // namespace brevanto
