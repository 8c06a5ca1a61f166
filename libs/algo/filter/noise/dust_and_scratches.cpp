// Dust & Scratches: its halo, its tile routine (noise::median) and its descriptor.
#include "algo/filter/noise/dust_and_scratches.hpp"

#include <vector>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/noise/noise.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// noise::median rounds the radius to the nearest integer, which never exceeds its ceiling, so the
// window fits: 2.4 gives a window radius of 2 and a margin of 4.
Halo dust_and_scratches_halo(const fk::DustAndScratches& k) {
  return margin(ceil_i(nn(k.radius)) + 1);
}

std::vector<float> dust_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                             const KernelContext&) {
  const auto& k = *p.get<fk::DustAndScratches>();
  // The true flag keeps a sample that lies within threshold / 255 of the median and replaces it
  // otherwise.
  return noise::median(in, tile, true, k.radius, k.threshold);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::DustAndScratches =
    describe<fk::DustAndScratches, dust_and_scratches_halo>("noise::median", dust_tile);

}  // namespace brevanto
