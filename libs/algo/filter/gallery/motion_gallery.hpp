// The motion kinds of the blur gallery: Path Blur and Spin Blur (gallery frame as in
// blur_gallery.hpp).
//
// - path(image, target, context, paths): every pixel smeared along the weighted direction of
//   the nearby path segments (weights 1 / (1 + d^2), d in pixels; opposite directions
//   cancel) over a length blended from their speeds (tapering from the first point to the
//   last), n = ceil(R / 1.5) + 1 (2..64) bilinear samples centred on the pixel, premultiplied
//   under the alpha flag. Lengths below 0.5 or a vanishing direction keep the pixel.
// - spin_plan::prepare(pins): per pin the (sin, cos) of beta (k / (n - 1) - 0.5) for every
//   sample count n = 2..64 (2079 pairs; run n starts at n (n - 1) / 2 - 1), or nothing over
//   120 pins or without memory.
// - spin(image, target, context, pins): a pixel inside a pin's rotated ellipse (the first
//   pin in order that holds it) takes the mean of n = ceil(phi rho / 2) (2..64) samples on
//   its concentric ellipse over the arc phi centred on it, faded out from 85 % of the
//   elliptic radius to its edge by the smooth step. Without plans the rotations are computed
//   per sample with the same values. One to five channels sample through unrolled loops of
//   the same arithmetic, in blocks of 32 x 32 pixels, four pixels of one pin and sample
//   count side by side (their sample points on SSE lanes); more through
//   fxutil::add_sample_premul. Every path gives the bits of spin_unplanned.
// At most 8 channels (the accumulator is a fixed array).
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "algo/filter/core/context.hpp"
#include "algo/filter/core/image.hpp"
#include "algo/filter/core/params_ext.hpp"

namespace brevanto::gallery {

std::vector<float> path(const image::Image& image, const Rect& target,
                        const KernelContext& context, std::span<const BlurPath> paths);

namespace spin_plan {
inline constexpr std::size_t kPairs = 2079;
inline constexpr std::size_t kMaxPins = 120;
struct Plan {
  std::vector<std::array<float, 2>> pairs;  // (sin, cos)
};
constexpr std::size_t run_start(std::size_t n) { return n * (n - 1) / 2 - 1; }
std::optional<std::vector<Plan>> prepare(std::span<const SpinPin> pins);
}  // namespace spin_plan

std::vector<float> spin(const image::Image& image, const Rect& target,
                        const KernelContext& context, std::span<const SpinPin> pins);
// spin() with the rotations computed sample by sample, never from plans, and every sample
// taken through fxutil::add_sample_premul (the reference that the plans and spin()'s
// unrolled samplers of one to five channels must equal bit for bit).
std::vector<float> spin_unplanned(const image::Image& image, const Rect& target,
                                  const KernelContext& context, std::span<const SpinPin> pins);

}  // namespace brevanto::gallery
