// Invert: its halo, its tile routine (stylize::per_pixel) and its descriptor.
#include "algo/filter/stylize/invert.hpp"

#include <vector>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/core/kernel.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// Not clamped, so a sample outside 0 to 1 stays outside: 0.2 becomes 0.8, but 1.2 becomes -0.2.
float invert_step(float v) { return 1.0f - v; }

Halo invert_halo(const fk::Invert&) {
  // No margin is needed, because invert_step works on one sample's own value and looks at no
  // neighbour.
  return margin(0);
}

std::vector<float> invert_tile(const FilterParams&, const image::Image& in, const Rect& tile,
                               const KernelContext& cx) {
  return stylize::per_pixel(in, tile, cx.alpha, invert_step);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Invert =
    describe<fk::Invert, invert_halo>("stylize::per_pixel", invert_tile);

}  // namespace brevanto
