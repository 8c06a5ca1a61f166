// Mosaic: its halo, the name of its routine (stylize::mosaic, not in this build) and its
// descriptor.
#include "algo/filter/pixelate/mosaic.hpp"

#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo mosaic_halo(const fk::Mosaic& k) {
  return margin(ceil_i(max_c(k.cellSize, 1.0f)) + 1);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Mosaic =
    describe<fk::Mosaic, mosaic_halo>("stylize::mosaic", nullptr);

}  // namespace brevanto
