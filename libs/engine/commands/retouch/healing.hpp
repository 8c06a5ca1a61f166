// The Healing Brush: texture from a clone source blended into the tone of the place it
// paints (the seamless clone of the sampled pixels into the destination over the stroke,
// with a ring of untouched pixels around it). heal_region is the healing step that the
// Spot Healing Brush shares; clamp_samples brings computed samples back into a format's
// range.
#pragma once

#include <cstdint>
#include <span>

#include "color/color.hpp"
#include "paint/retouch/retouch.hpp"

namespace brevanto::retouch_cmds {

// The destination with the covered pixels (mask bytes non-zero, one per pixel of the
// rectangle, row by row) replaced by the seamless clone of `sample` into it, solved on the
// mask's bounding box grown by one pixel and clamped to the format's range. The sample
// and destination cover the same rectangle with the same channels; without a set byte the
// result is a copy of the destination.
paint::retouch::Region heal_region(const PixelFormat& format, const paint::retouch::Region& sample,
                                   const paint::retouch::Region& dst, std::span<const std::uint8_t> mask);

// Whole pixels of the format held in its range: 8- and 16-bit samples within 0..1; 32-bit
// colour samples at least 0 (NaN becomes 0, no upper bound) and alpha within 0..1. A
// trailing partial pixel is left alone.
void clamp_samples(const PixelFormat& format, std::span<float> samples);

}  // namespace brevanto::retouch_cmds
