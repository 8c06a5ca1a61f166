// Polar Coordinates: its halo, the name of its routine (distort::polar, not in this build) and
// its descriptor.
#include "algo/filter/distort/polar_coordinates.hpp"

#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo polar_coordinates_halo(const fk::PolarCoordinates&) {
  return kWhole;
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::PolarCoordinates =
    describe<fk::PolarCoordinates, polar_coordinates_halo>("distort::polar", nullptr);

}  // namespace brevanto
