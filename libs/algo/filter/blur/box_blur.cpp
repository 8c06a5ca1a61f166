// Box Blur: its halo, its tile routine (blur::boxed) and its descriptor.
#include "algo/filter/blur/box_blur.hpp"

#include <vector>

#include "algo/filter/blur/box.hpp"
#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo box_blur_halo(const fk::BoxBlur& k) {
  return margin(ceil_i(nn(k.radius)) + 1);
}

std::vector<float> boxed_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                              const KernelContext& cx) {
  return blur::boxed(in, tile, cx.alpha, p.get<fk::BoxBlur>()->radius);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::BoxBlur =
    describe<fk::BoxBlur, box_blur_halo>("blur::boxed", boxed_tile);

}  // namespace brevanto
