// Radial Blur: its halo, its tile routine (blur::radial) and its descriptor.
#include "algo/filter/blur/radial_blur.hpp"

#include <vector>

#include "algo/filter/blur/radial.hpp"
#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo radial_blur_halo(const fk::RadialBlur&) {
  return kWhole;
}

std::vector<float> radial_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                               const KernelContext& cx) {
  const auto& k = *p.get<fk::RadialBlur>();
  return blur::radial(in, tile, cx, k.method, k.quality, k.amount, k.centerX, k.centerY);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::RadialBlur =
    describe<fk::RadialBlur, radial_blur_halo>("blur::radial", radial_tile);

}  // namespace brevanto
