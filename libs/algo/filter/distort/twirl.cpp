// Twirl: its halo, the name of its routine (distort::twirl, not in this build) and its
// descriptor.
#include "algo/filter/distort/twirl.hpp"

#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo twirl_halo(const fk::Twirl&) {
  return kWhole;
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Twirl =
    describe<fk::Twirl, twirl_halo>("distort::twirl", nullptr);

}  // namespace brevanto
