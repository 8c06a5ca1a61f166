// Radial Blur, direct path, and the point-sample averaging behind it.
//
// - average_samples(image, target, alpha, generator): every target pixel the mean of the
//   image's bilinear samples (Image::sample, EdgeMode Zero over the image's rectangle) at
//   the points the generator gives for its centre (x + 0.5, y + 0.5); with the alpha flag
//   colour is weighted by the sampled alpha and divided by the averaged alpha (0 where it
//   is <= 1e-7). Rows run in parallel on the pool, each with its own buffers.
// - radial_points(...): the Spin / Zoom generator: M + 1 points, M = ceil(L K) clamped to
//   1..cap (64, 256, 4096 by quality; 1 when NaN), L the distance from the centre; Zoom runs
//   from the pixel toward the centre by K = amount / 200 of the way, Spin along the pixel's
//   circle over an arc of K = amount degrees (in radians) centred on it.
// - radial(image, tile, context, method, quality, amount, centerX, centerY): the centre
//   is the fractions of the context's bounds; amount is clamped to 0..100.
// Pure; no stop checks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "algo/filter/core/context.hpp"
#include "algo/filter/core/image.hpp"
#include "algo/filter/core/params_ext.hpp"
#include "base/interrupt.hpp"
#include "base/parallel.hpp"

namespace brevanto::blur {

using PointList = std::vector<std::pair<float, float>>;

std::vector<float> average_samples(const image::Image& image, const Rect& target, bool alpha,
                                   parallel::FunctionRef<void(float, float, PointList&)> generator);

struct RadialGenerator {
  float cx = 0.0f, cy = 0.0f;
  float k = 0.0f;       // amount / 200 (Zoom) or amount in radians (Spin)
  bool zoom = false;
  float cap = 256.0f;   // the quality's step cap
  void operator()(float px, float py, PointList& points) const;
};

RadialGenerator radial_generator(const Rect& bounds, RadialMethod method, RadialQuality quality,
                                 float amount, float center_x, float center_y);

std::vector<float> radial(const image::Image& image, const Rect& tile, const KernelContext& context,
                          RadialMethod method, RadialQuality quality, float amount, float center_x,
                          float center_y);

}  // namespace brevanto::blur

namespace brevanto::radial {

// Radial Blur's prepared form of one run (a namespace of its own: blur::radial is the
// direct path): the point offsets of every step count n = 1..g tabulated
// once (row n holds n + 1 pairs from (n - 1)(n + 2) / 2: Zoom (0, 1 - K j / n), Spin
// (sin, cos) of K (j / n - 0.5)), so a tile evaluates no sine or cosine. The points, the
// sampler (Image::sample) and the sums are those of the direct path, so a tile equals
// blur::radial bit for bit. Read-only once built; tiles share it.
struct Plan {
  std::vector<std::pair<float, float>> offsets;
  float cx = 0.0f, cy = 0.0f;
  std::uint32_t g = 1;
  float k = 0.0f;
  bool zoom = false;
  bool direct = false;

  // Nothing for non-finite parameters or centre, a stop, or offsets that cannot be had.
  static std::optional<Plan> for_area(const Rect& bounds, RadialMethod method,
                                      RadialQuality quality, const Rect& area,
                                      const InterruptCheck& should_stop, float amount,
                                      float center_x, float center_y);
  // Fills `out` (channels x tile area, zero-filled) with the tile; false when stopped.
  bool dispatch(const image::Image& image, const Rect& tile, bool alpha,
                const InterruptCheck& should_stop, std::span<float> out) const;
};

}  // namespace brevanto::radial
