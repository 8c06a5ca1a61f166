// Emboss: its halo, the name of its routine (stylize::emboss, not in this build) and its
// descriptor.
#include "algo/filter/stylize/emboss.hpp"

#include <cmath>

#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo emboss_halo(const fk::Emboss& k) {
  return margin(ceil_i(std::fabs(k.height)) + 2);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Emboss =
    describe<fk::Emboss, emboss_halo>("stylize::emboss", nullptr);

}  // namespace brevanto
