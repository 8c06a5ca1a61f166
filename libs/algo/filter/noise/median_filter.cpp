// Median: its halo, its tile routine (noise::median) and its descriptor.
#include "algo/filter/noise/median_filter.hpp"

#include <vector>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/noise/noise.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo median_filter_halo(const fk::Median& k) {
  // The disc dx*dx + dy*dy <= r*(r + 1) reaches r pixels along an axis, and rounding the radius up
  // never gives less than round(radius), so the window fits with a pixel spare: radius 2.5 gives 3
  // + 1.
  return margin(ceil_i(nn(k.radius)) + 1);
}

std::vector<float> median_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                               const KernelContext&) {
  // Without dust every sample takes the median, so the threshold of 0 plays no part.
  return noise::median(in, tile, false, p.get<fk::Median>()->radius, 0.0f);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Median =
    describe<fk::Median, median_filter_halo>("noise::median", median_tile);

}  // namespace brevanto
