// Quick Selection: one brush stroke becomes a region that grows from the stroke to the
// nearest strong colour edges. The stroke is painted into a seed mask at a working
// resolution, every pixel gets a selection cost growing slowly with its distance from the
// stroke (both measured against the size of the working image, so that a region grows
// to the same edges at every picture size), and a graph cut with colour-sensitive edge
// weights decides which pixels join;
// large working images are cut coarse to fine (a pyramid of halved images, then a band
// around each coarse boundary). When the result reaches a side of the working region
// that is not a side of the bounds, the margin doubles and the work repeats.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "algo/segment/sampler.hpp"
#include "algo/selection/wand.hpp"

namespace brevanto::segment::quick {

struct QuickParams {
  std::uint64_t budget = 300000;
  float cost_scale = 0.004079f;
  float cost_slope = 0.002651f;
  float cost_power = 0.98885f;
  float edge_floor = 0.018847f;
  float edge_scale = 0.04845f;
  float edge_power = 1.98549f;
  float seed_base = 1.69371f;
  float seed_per_radius = 0.103003f;
};

using Point = std::array<float, 2>;

// What one call decided before cutting, for the callers' reports and the tests: the
// working factor, the seed distance, the scale that divides the selection cost and its
// distance (1 up to 262144 working pixels, the linear scale of larger working images) and
// the margins tried.
struct QuickTrace {
  std::uint32_t factor = 1;
  float seed_distance = 0.0f;
  float grain = 1.0f;
  std::vector<std::int64_t> margins;
};

Expected<std::optional<selection::Region>> quick_select_with(Sampler& sampler, const Rect& bounds,
                                                             std::span<const Point> points, const QuickParams& params,
                                                             float size, QuickTrace* trace = nullptr);

// W x H 0/1 bytes: the pixels whose centres lie within `radius` of the polyline.
std::vector<std::uint8_t> stroke_mask(std::span<const Point> points, std::size_t w, std::size_t h, float radius);

struct EdgeParams {
  float floor, scale, power;
};

// Labels (1 selected) of the image from its seeds and selection costs; coarse to fine
// above `budget` pixels (both sides at least 8). `levels`, when given, counts the levels
// cut. Empty for inconsistent sizes.
std::vector<std::uint8_t> cut_levels(const RgbImage& image, std::span<const std::uint8_t> seeds,
                                     std::span<const float> costs, const EdgeParams& edge, std::size_t budget,
                                     float lambda, std::size_t* levels = nullptr);

// Labels W x H scaled by f to w_o x h_o coverage bytes (bilinear; f = 1: 0 or 255).
std::vector<std::uint8_t> upsample(std::span<const std::uint8_t> labels, std::size_t w, std::size_t h,
                                   std::uint32_t f, std::size_t w_o, std::size_t h_o);

}  // namespace brevanto::segment::quick
