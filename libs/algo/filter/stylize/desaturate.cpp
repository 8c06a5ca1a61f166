// Desaturate: its halo, the name of its routine (stylize::desaturate, not in this build) and its
// descriptor.
#include "algo/filter/stylize/desaturate.hpp"

#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo desaturate_halo(const fk::Desaturate&) {
  return margin(0);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Desaturate =
    describe<fk::Desaturate, desaturate_halo>("stylize::desaturate", nullptr);

}  // namespace brevanto
