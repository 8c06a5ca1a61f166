// High-dynamic-range merging of a bracket of exposures and its tone mapping.
//
// Alignment by median-threshold bitmaps (mtb_offset over a pyramid of halved luminance
// images); exposures estimated from neighbouring images' well-exposed pixels when no
// metadata gives them; the camera response recovered per channel by Debevec and Malik's
// weighted least squares over about 160 flat, well-spread sample pixels; the merge a
// hat-weighted mean of log radiance, with optional ghost removal towards a base image,
// scaled so that the base image's well-exposed tones sit at their linear display values.
// tone_map turns the radiance into sRGB-encoded display values by local adaptation (HDR
// Toning), exposure and gamma, highlight compression or histogram equalisation.
//
// Images are width × height interleaved RGBA 32-bit floats, row-major. Nothing is kept
// between calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "algo/tone/tone.hpp"

namespace brevanto::hdr {

using Curve = std::array<double, 256>;

// Threshold and exclusion bitmaps of luminance values about their (upper) median.
std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> bitmaps(std::span<const float> values);
// The half-size image: each output value the mean of its 2 × 2 block.
std::vector<float> shrink(std::size_t width, std::size_t height, std::span<const float> values);
// (dx, dy) such that second(x − dx, y − dy) best matches first(x, y).
std::pair<std::int32_t, std::int32_t> mtb_offset(std::size_t width, std::size_t height, std::span<const float> first,
                                                 std::span<const float> second, unsigned levels);

// One relative exposure per image; the darkest 1.
std::vector<double> estimate_exposures(const std::vector<std::span<const float>>& images);

// At most `count` flat, well-spread pixel indices of one image, ascending.
std::vector<std::size_t> sample_pixels(std::size_t width, std::size_t height, std::span<const float> image,
                                       std::size_t count);

// The log-exposure response g(0..255) of one channel, g(128) = 0; the sRGB fallback when
// the system is singular. samples[i][j]: image i's byte at sample j.
Curve response_curve(const std::vector<std::vector<std::uint8_t>>& samples, std::span<const double> log_exposures,
                     double lambda);

struct MergeOptions {
  std::optional<std::size_t> ghost_base;
  std::vector<double> exposures;
  std::optional<std::array<Curve, 3>> response_curves;
  bool remove_ghosts = false;
};

struct Merged {
  std::vector<float> pixels;
  std::array<Curve, 3> curves{};
  std::size_t base = 0;
  double ghost_fraction = 0;
  double stops = 0;
};

Merged merge(std::size_t width, std::size_t height, const std::vector<std::span<const float>>& images,
             const MergeOptions& options);

struct ExposureGamma {
  float exposure = 0;
  float gamma = 1;
};
struct HighlightCompression {};
struct EqualizeHistogram {};
using ToneMapMethod = std::variant<tone::HdrToning, ExposureGamma, HighlightCompression, EqualizeHistogram>;

// Radiance to sRGB-encoded display values in place; alpha is read, never changed.
void tone_map(std::span<float> pixels, std::size_t width, std::size_t height, const ToneMapMethod& method);

}  // namespace brevanto::hdr
