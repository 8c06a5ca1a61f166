// Smart Blur: each pixel averaged with the neighbours of a sampled disc (radius 0.1..100,
// sampled every s pixels, s = ceil(radius) / quality divisor 4, 7 or 12) whose colour lies
// within t = threshold / 255 (threshold 0.1..100) of its own in every colour channel; with
// the alpha flag colour is averaged premultiplied and divided by the averaged alpha. The
// edge modes mark a pixel as an edge when one of its four neighbours differs by more than t
// and paint it white ("edgeOnly" paints the rest black, "overlayEdge" keeps it); alpha is kept.
// Neighbours are read from the source (0 outside it). Pure; no stop checks.
#pragma once

#include <vector>

#include "algo/filter/core/image.hpp"
#include "algo/filter/core/params_ext.hpp"
#include "color/color.hpp"

namespace brevanto::blur2 {

std::vector<float> smart_blur(const image::Image& image, const Rect& rect, ColorMode mode,
                              bool alpha, BlurQuality quality, SmartBlurMode blur_mode,
                              float radius, float threshold);

}  // namespace brevanto::blur2
