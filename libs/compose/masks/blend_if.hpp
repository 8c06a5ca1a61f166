// Blend-if: hides parts of a composited layer where its own colour or the colour beneath
// falls outside the layer's blend-if ranges. Only Grayscale, Duotone and RGB documents
// have blend-if; in other modes the ranges are ignored.
#pragma once

#include <array>
#include <cstdint>

#include "color/color.hpp"

namespace brevanto {

struct Buffer;
struct Ctx;
struct Layer;

namespace blend_if {
struct BlendRange;
}  // namespace blend_if

// Whether the layer's ranges apply in a document of this mode: the mode has blend-if and
// some range differs from its default.
bool blend_if_active(const Layer& layer, ColorMode mode);

// Fades `result` back toward `underlying` (the backdrop before the layer was composited)
// by the weights of the layer's own colour and the colour beneath under its ranges. The
// layer's own colour is its rendered content, or the result itself for an adjustment
// layer.
void apply_blend_if(const Layer& layer, const Buffer& underlying, Buffer& result, const Ctx& ctx);

// The weight of a value v (0..255) under one range: the black slider's ramp times the
// white slider's ramp; 1 for every v under the default range.
float range_weight(float v, const blend_if::BlendRange& range);

}  // namespace brevanto
