// Motion Blur: its halo, its tile routine (blur::motion) and its descriptor.
#include "algo/filter/blur/motion_blur.hpp"

#include <cmath>
#include <vector>

#include "algo/filter/blur/motion.hpp"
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

constinit const FilterDescriptor filter_descriptors::MotionBlur =
    describe<fk::MotionBlur, motion_blur_halo>("blur::motion", motion_tile);

}  // namespace brevanto
