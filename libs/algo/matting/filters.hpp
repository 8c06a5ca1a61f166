// The smoothing routines the edge refinement, Select Sky and Focus Area share: a box mean
// of any radius (prefix sums in 64 bits, windows clipped to the image), a separable
// Gaussian blur (edges repeated), and the guided filter with a grey or a colour guide.
// Pure functions on plain row-major float planes: no shared state, inputs unchanged;
// width or height 0 gives an empty result. Callers pass planes of at least width x height
// values. The box means and the guided filters run their passes on the pool (rows, column
// blocks, pixel ranges), each output computed with the same additions in the same order
// whatever the cut, so the result is the same bits at any thread count.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "algo/segment/sampler.hpp"

namespace brevanto::matting {

std::vector<float> box_mean(std::span<const float> plane, std::size_t width, std::size_t height, std::size_t radius);

std::vector<float> gaussian_blur(std::span<const float> plane, std::size_t width, std::size_t height, float sigma);

std::vector<float> guided_filter_gray(std::span<const float> guide, std::span<const float> input, std::size_t width,
                                      std::size_t height, std::size_t radius, float epsilon);

std::vector<float> guided_filter_color(const segment::RgbImage& guide, std::span<const float> input,
                                       std::size_t radius, float epsilon);

}  // namespace brevanto::matting
