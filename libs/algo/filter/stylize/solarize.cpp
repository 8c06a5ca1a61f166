// Solarize: its halo, its tile routine (stylize::per_pixel) and its descriptor.
#include "algo/filter/stylize/solarize.hpp"

#include <vector>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/core/kernel.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// Solarize: a sample above 0.5 becomes 1 - v; any other (NaN too) stays.
float solarize_step(float v) { return v > 0.5f ? 1.0f - v : v; }

Halo solarize_halo(const fk::Solarize&) {
  return margin(0);
}

std::vector<float> solarize_tile(const FilterParams&, const image::Image& in, const Rect& tile,
                                 const KernelContext& cx) {
  return stylize::per_pixel(in, tile, cx.alpha, solarize_step);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Solarize =
    describe<fk::Solarize, solarize_halo>("stylize::per_pixel", solarize_tile);

}  // namespace brevanto
