// Content-aware fill: a selection replaced by texture taken from elsewhere in the same
// image. fill_with widens the usable source texture with mirrored, rotated and rescaled
// copies of the sampling area (the variants), lays the image and the variants side by
// side on one canvas (the atlas, 8-pixel excluded gaps between them), runs the masked
// patch-based completion (inpaint/complete.hpp) on it and copies the completed hole pixels
// back; when the completion finds no usable source patch the hole gets the membrane
// (inpaint/membrane.hpp).
//
// Also here: the parsers of the adaptation options, the default sampling window of
// Content-Aware Move, its per-channel colour match, and the clipped 7 x 7 box mean of the
// automatic sampling area (sampling.hpp).
//
// Buffers: images are width x height x channels f32, row-major, channels interleaved;
// masks one byte per pixel, bit 0 set = member (hole: to be replaced; sample: may be
// sampled). A pixel is a usable source when it is in the sample mask and not in the hole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/interrupt.hpp"
#include "base/uninit_vector.hpp"
#include "geom/geom.hpp"

namespace brevanto::content_aware {

// Colour-adaptation limits: the gain range and the largest offset; (1, 1, 0) is none.
struct ColorLimits {
  float gain_min = 1.0f;
  float gain_max = 1.0f;
  float bias = 0.0f;
  friend bool operator==(const ColorLimits&, const ColorLimits&) = default;
};

struct FillSettings {
  std::vector<float> angles;  // degrees; one rotated variant per entry, in order
  std::uint64_t seed = 1;
  ColorLimits color;
  bool scale = false;   // add the variants at 0.8 and 1.25
  bool mirror = false;  // add the mirrored variant
};

// One transformed copy of the sampling area: pixels zero where mask is 0; mask 1 where the
// pixel was interpolated entirely from usable source pixels. Every element is written.
struct Variant {
  UninitVector<float> pixels;
  UninitVector<std::uint8_t> mask;
  std::size_t width = 0, height = 0;
};

// The image a variant is built from: its pixels and its usable-source mask (0/1 bytes).
struct View {
  std::size_t width = 0, height = 0, channels = 0;
  std::span<const float> pixels;
  std::span<const std::uint8_t> usable;
};

// The largest atlas fill_with builds, in f32 samples (pixels x channels): 2^31, 8 GiB.
// A window with variants beyond it is refused before any variant is made.
inline constexpr std::uint64_t kAtlasBudgetSamples = std::uint64_t{1} << 31;

// Why fill_with gave no image: the cancel check answered true, or the atlas the settings
// ask for would exceed kAtlasBudgetSamples (samples: what it would hold).
struct FillError {
  enum class Kind : std::uint8_t { Cancelled, TooLarge };
  Kind kind = Kind::Cancelled;
  std::uint64_t samples = 0;
  // "cancelled", or "the sampling atlas would hold {samples} samples, more than the
  // 2147483648 allowed".
  std::string message() const;
};

// The filled image (equal to image outside the hole; every sample written once, on the
// pool where the picture is large), or the error. Lengths are asserted:
// image width x height x channels, hole and sample width x height. The cancel check is
// polled before the completion, inside it and inside the membrane fallback, and after
// everything; progress runs 0..0.99 through the completion, then 1.
std::expected<UninitVector<float>, FillError> fill_with(std::size_t width, std::size_t height, std::size_t channels,
                                                       std::span<const float> image, std::span<const std::uint8_t> hole,
                                                       std::span<const std::uint8_t> sample, const FillSettings& settings,
                                                       const Interrupt& callbacks);

// The size a variant of a width x height view takes for angle (degrees) and scale.
std::pair<std::size_t, std::size_t> variant_size(std::size_t width, std::size_t height, float angle, float scale);

// The view rotated by angle, scaled by scale and (first) mirrored, resampled bilinearly;
// pixels whose footprint touches a pixel that is not a usable source stay masked out.
Variant variant(const View& view, bool mirror, float angle, float scale);

// The atlas canvas the settings ask for: cw x ch (the image alone without variants).
std::pair<std::uint64_t, std::uint64_t> atlas_size(std::size_t width, std::size_t height, const FillSettings& settings);

// The atlas's samples (cw x ch x channels, in 64 bits), or TooLarge beyond
// kAtlasBudgetSamples (samples saturated at 2^64 - 1 on overflow). fill_with asks this
// before it builds anything.
std::expected<std::uint64_t, FillError> atlas_samples(std::size_t width, std::size_t height, std::size_t channels,
                                                      const FillSettings& settings);

// "low" -10, 10; "medium" -20, 20; "high" -35, 35; "full" 90, 180, 270; anything else
// (case-sensitive) none.
std::vector<float> rotation_level(std::string_view name);

// "none" (1, 1, 0); "high" (0.8, 1.25, 0.08); "veryHigh" (0.67, 1.5, 0.14); anything else
// the default (0.9, 1.1, 0.04).
ColorLimits color_level(std::string_view name);

// Content-Aware Move's sampling area around hole inside image: a square of side about four
// times the geometric mean of the hole's sides (each at least 50), at least the hole,
// centred on it and pushed inside; (0, 0, 0, 0) when either rectangle is empty.
Rect sampling_window(const Rect& hole, const Rect& image);

// Per channel the (gain, bias) that maps the from samples' mean and spread onto the to
// samples' within limits (a trailing partial pixel ignored).
std::vector<std::pair<float, float>> level_transform(std::size_t channels, std::span<const float> from,
                                                     std::span<const float> to, const ColorLimits& limits);

// The mean of the 7 x 7 window around each cell of a width x height grid, clipped to it.
std::vector<float> box_mean(std::size_t width, std::size_t height, std::span<const float> values);

}  // namespace brevanto::content_aware
