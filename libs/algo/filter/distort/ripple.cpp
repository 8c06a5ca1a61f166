// Ripple: its halo, the name of its routine (distort::ripple, not in this build) and its
// descriptor.
#include "algo/filter/distort/ripple.hpp"

#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo ripple_halo(const fk::Ripple&) {
  return kWhole;
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Ripple =
    describe<fk::Ripple, ripple_halo>("distort::ripple", nullptr);

}  // namespace brevanto
