// Surface Blur: its halo, its tile routine (blur::surface) and its descriptor.
#include "algo/filter/blur/surface_blur.hpp"

#include <vector>

#include "algo/filter/blur/surface.hpp"
#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// The window reaches round(radius), which is never more than ceil(radius): 2.5 rounds to 3 and
// gets a margin of 4.
Halo surface_blur_halo(const fk::SurfaceBlur& k) {
  return margin(ceil_i(nn(k.radius)) + 1);
}

// The colour mode is not passed on, because each channel is weighted against its own centre sample
// alone.
std::vector<float> surface_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                const KernelContext& cx) {
  const auto& k = *p.get<fk::SurfaceBlur>();
  return blur::surface(in, tile, cx.alpha, k.radius, k.threshold);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::SurfaceBlur =
    describe<fk::SurfaceBlur, surface_blur_halo>("blur::surface", surface_tile);

}  // namespace brevanto
