// Add Noise: its halo, its tile routine (noise::add) and its descriptor.
#include "algo/filter/noise/add_noise.hpp"

#include <vector>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/noise/noise.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// Noise is added to each pixel from its own value, with no neighbours read, so a tile needs no
// border.
Halo add_noise_halo(const fk::AddNoise&) {
  return margin(0);
}

std::vector<float> add_noise_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                  const KernelContext& cx) {
  const auto& k = *p.get<fk::AddNoise>();
  // Of the context just the alpha flag is passed on; the seed comes from the settings, so equal
  // settings carry an equal seed.
  return noise::add(in, tile, cx.alpha, k.distribution, k.monochromatic, k.seed, k.amount);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::AddNoise =
    describe<fk::AddNoise, add_noise_halo>("noise::add", add_noise_tile);

}  // namespace brevanto
