// Scaling a layer's effects with the image: the lengths of every effect multiplied by one
// factor, as Image Size and Scale Effects do.
#pragma once

namespace brevanto {

struct Layer;

namespace image_cmds {

// Multiplies the lengths of every effect of the layer by `factor`: shadow distance and
// size, glow size, stroke size (and its pattern's scale), pattern overlay scale, satin
// distance and size, bevel size and soften; colour and gradient overlays stay. Products
// beyond the 32-bit float range are clamped to it. Drops the retained PSD effect data
// when the factor is not 1. False, with the layer unchanged, when a length is not a
// finite number or the factor is not.
bool scale_effects(Layer& layer, double factor);

}  // namespace image_cmds
}  // namespace brevanto
