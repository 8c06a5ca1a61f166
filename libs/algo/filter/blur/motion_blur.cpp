// Motion Blur: its halo, its tile routine (blur::motion), its routes over the whole area (the
// Fourier route of blur/motion_apply.hpp for long blurs, else the 8-bit route of
// blur/motion_bytes.hpp) and its descriptor.
#include "algo/filter/blur/motion_blur.hpp"

#include <cmath>
#include <vector>

#include "algo/filter/blur/motion.hpp"
#include "algo/filter/blur/motion_apply.hpp"
#include "algo/filter/blur/motion_bytes.hpp"
#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo motion_blur_halo(const fk::MotionBlur& k) {
  return margin(ceil_i(std::fabs(k.distance) * 0.5f) + 2);
}

std::vector<float> motion_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                               const KernelContext& cx) {
  const auto& k = *p.get<fk::MotionBlur>();
  return blur::motion(in, tile, cx.alpha, k.angle, k.distance);
}

// The Fourier route where it is worth its while; else, on 8-bit surfaces, the route that
// decodes and encodes row by row; else (nothing) the general route's float tiles.
std::optional<FilterResult> motion_whole(const Surface& source, const FilterParams& params, const Rect& area,
                                         const Rect& bounds, const Surface* selection, std::int32_t tile,
                                         const std::optional<Rect>& clip, const Interrupt& interrupt) {
  if (auto fft = blur::motion_apply::apply_inner(source, params, area, bounds, selection, tile, clip, interrupt))
    return fft;
  return blur::motion_bytes::apply(source, params, area, selection, clip, interrupt);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::MotionBlur = [] {
  FilterDescriptor d = describe<fk::MotionBlur, motion_blur_halo>("blur::motion", motion_tile);
  d.whole_route = motion_whole;
  return d;
}();

}  // namespace brevanto
