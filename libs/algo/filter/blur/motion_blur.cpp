// Motion Blur: its halo, its tile routine (blur::motion), its Fourier route over the whole
// area (blur/motion_apply.hpp) and its descriptor.
#include "algo/filter/blur/motion_blur.hpp"

#include <cmath>
#include <vector>

#include "algo/filter/blur/motion.hpp"
#include "algo/filter/blur/motion_apply.hpp"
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

}  // namespace

constinit const FilterDescriptor filter_descriptors::MotionBlur = [] {
  FilterDescriptor d = describe<fk::MotionBlur, motion_blur_halo>("blur::motion", motion_tile);
  d.whole_route = blur::motion_apply::apply_inner;
  return d;
}();

}  // namespace brevanto
