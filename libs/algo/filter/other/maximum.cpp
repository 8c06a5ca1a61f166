// Maximum: its halo, its tile routine (other::min_max_preserve) and its descriptor.
#include "algo/filter/other/maximum.hpp"

#include <vector>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/other/other.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// The window reaches one pixel past the rounded-up radius: a value of 2.5 from nn gives 3 + 1 = 4.
// Minimum uses the same rule and the same pixel routine, so keep the two in step.
Halo maximum_halo(const fk::Maximum& k) {
  return margin(ceil_i(nn(k.radius)) + 1);
}

std::vector<float> maximum_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                const KernelContext&) {
  const auto& k = *p.get<fk::Maximum>();
  // The literal true selects the maximum; Minimum passes false here.
  return other::min_max_preserve(in, tile, true, k.preserve, k.radius);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Maximum =
    describe<fk::Maximum, maximum_halo>("other::min_max_preserve", maximum_tile);

}  // namespace brevanto
