// Minimum: its halo, its tile routine (other::min_max_preserve) and its descriptor.
#include "algo/filter/other/minimum.hpp"

#include <vector>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/other/other.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// Same margin rule as Maximum, because both run other::min_max_preserve: a value of 0.2 from nn
// gives 1 + 1 = 2. A change in that routine's reach affects both halos.
Halo minimum_halo(const fk::Minimum& k) {
  return margin(ceil_i(nn(k.radius)) + 1);
}

std::vector<float> minimum_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                const KernelContext&) {
  const auto& k = *p.get<fk::Minimum>();
  // The literal false selects the minimum; the remaining arguments match Maximum's call.
  return other::min_max_preserve(in, tile, false, k.preserve, k.radius);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Minimum =
    describe<fk::Minimum, minimum_halo>("other::min_max_preserve", minimum_tile);

}  // namespace brevanto
