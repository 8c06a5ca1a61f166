// Select Sky: the sky of an image as soft coverage. At about 160,000 working pixels every
// pixel is scored by a sky-colour prior damped by local texture; a region is grown from
// the top rows, extended by a colour mixture learnt from it and cleaned. Then, in
// 256-pixel tiles at full resolution, that 0/1 mask is upsampled and its edge snapped to
// the image with a grey guided filter; tiles wholly inside or outside the sky are filled
// without reading a pixel. Nothing found is none, never an error; the errors are the
// source's and memory.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "algo/segment/sampler.hpp"
#include "algo/selection/wand.hpp"

namespace brevanto::segment::sky {

inline constexpr std::int32_t kTile = 256;

// The sky of `rect` (threshold and softness 0..100, clamped; NaN counts as 0); none when
// the rectangle is narrower or lower than 4 pixels or no sky is found.
Expected<std::optional<selection::Region>> select_sky(Sampler& sampler, const Rect& rect, float threshold,
                                                      float softness);

// The working mask (bytes 0 or 1) of a working image; none without sky.
std::optional<std::vector<std::uint8_t>> sky_mask_low(const RgbImage& image, float threshold);

// The sky likelihood (0..1) of every working pixel: the colour prior damped by texture.
std::vector<float> likelihood(const RgbImage& image);

// How much a colour looks like sky: blue, grey-white or warm sunset, 0..1.
float colour_prior(const Rgb& rgb);

// The full-resolution edge settings for softness (0..100) at working step s.
struct EdgeParams {
  std::int64_t radius = 3;
  float eps = 0.0001f;
  float half_width = 0.08f;
  bool operator==(const EdgeParams&) const = default;
};
EdgeParams edge_params(float softness, std::uint32_t step);

// The seed threshold 0.12..0.72 for threshold 0..100 (clamped; NaN counts as 0).
float seed_threshold(float threshold);

// The working step for a w x h rectangle: max(1, ceil(sqrt(w h / 160000))).
std::uint32_t working_step(std::int64_t w, std::int64_t h);

}  // namespace brevanto::segment::sky
