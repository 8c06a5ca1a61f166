// Spherize: its halo, the name of its routine (distort::spherize, not in this build) and its
// descriptor.
#include "algo/filter/distort/spherize.hpp"

#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo spherize_halo(const fk::Spherize&) {
  return kWhole;
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Spherize =
    describe<fk::Spherize, spherize_halo>("distort::spherize", nullptr);

}  // namespace brevanto
