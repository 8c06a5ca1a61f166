// Fragment: its halo, the name of its routine (pixelate::fragment, not in this build), its
// descriptor and the settings its record gives.
#include "algo/filter/pixelate/fragment.hpp"

#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo fragment_halo(const fk::Fragment&) {
  return margin(5);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Fragment =
    describe<fk::Fragment, fragment_halo>("pixelate::fragment", nullptr);

namespace filters::ext_records {

using namespace ext_rules;

fk::Fragment FragmentCmd::settings() const { return fk::Fragment{}; }

}  // namespace filters::ext_records

}  // namespace brevanto
