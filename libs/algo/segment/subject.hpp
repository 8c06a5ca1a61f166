// Select Subject: the main subject of an image without any hint. A reduced working image
// gets a superpixel saliency map (background connectivity, colour contrast against nearby
// background, a smoothness-regularised optimisation over the superpixel graph, and a
// pixel term of the blurred colour's distance from the mean); an Otsu threshold of that
// map seeds a GrabCut trimap whose result is cleaned and finished at document resolution.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "algo/segment/sampler.hpp"
#include "algo/selection/wand.hpp"

namespace brevanto::segment::subject {

// The working-pixel budget and the reduction step for a rectangle of w x h pixels.
inline constexpr double kWorkingPixels = 110000.0;
std::uint32_t working_step(std::int64_t w, std::int64_t h);
// The superpixel count asked of SLIC for n working pixels.
std::size_t target_superpixels(std::size_t n);

// The subject inside `rect`; none when nothing is found. Errors: the sampler's, or memory.
Expected<std::optional<selection::Region>> select_subject(Sampler& sampler, const Rect& rect);

// One value in 0..1 per working pixel (none for an empty image).
std::vector<float> saliency(const RgbImage& image);

// Otsu's threshold of values in 0..1 over 256 bins, as (t + 0.5) / 255.
float otsu(std::span<const float> values);

}  // namespace brevanto::segment::subject
