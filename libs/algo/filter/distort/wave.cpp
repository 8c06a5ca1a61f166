// Wave: its halo, the name of its routine (distort::wave, not in this build) and its descriptor.
#include "algo/filter/distort/wave.hpp"

#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo wave_halo(const fk::Wave&) {
  return kWhole;
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Wave =
    describe<fk::Wave, wave_halo>("distort::wave", nullptr);

}  // namespace brevanto
