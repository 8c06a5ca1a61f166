// Pinch: its halo, the name of its routine (distort::pinch, not in this build) and its
// descriptor.
#include "algo/filter/distort/pinch.hpp"

#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo pinch_halo(const fk::Pinch&) {
  return kWhole;
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Pinch =
    describe<fk::Pinch, pinch_halo>("distort::pinch", nullptr);

}  // namespace brevanto
