// Focus Area: the parts of an image in focus. At about a million working pixels, local
// sharpness (a modified Laplacian over a window, against the image's own 99th percentile
// and a noise allowance) is thresholded by the in-focus range, snapped to the image's
// edges with a colour guided filter, cleaned, and spread over the full rectangle as 8-bit
// coverage.
#pragma once

#include <optional>
#include <vector>

#include "algo/segment/sampler.hpp"
#include "algo/selection/wand.hpp"

namespace brevanto::segment::focus {

// The in-focus area of `rect`; none when nothing is sharp. Errors: the sampler's, or memory.
Expected<std::optional<selection::Region>> focus_area(Sampler& sampler, const Rect& rect, float range, float noise);

// One value in 0..1 per working pixel.
std::vector<float> sharpness(const RgbImage& image, float noise);

// The soft map's value as a coverage byte (the stretch by 3 around one half).
std::uint8_t coverage_byte(float q);

}  // namespace brevanto::segment::focus
