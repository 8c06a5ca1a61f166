// Displace: its halo, the name of its routine (distort2::displace, not in this build), its
// descriptor and the settings its record gives.
#include "algo/filter/distort/displace.hpp"

#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo displace_halo(const fk::Displace&) {
  return kWhole;
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Displace =
    describe<fk::Displace, displace_halo>("distort2::displace", nullptr);

namespace filters::ext_records {

using namespace ext_rules;

fk::Displace DisplaceCmd::settings() const {
  const DisplaceCmd& p = *this;
  return fk::Displace{clamped(p.horizontal, -999, 999), clamped(p.vertical, -999, 999), p.fit != "tile",
                      undefined_of(p.undefinedAreas, "repeat"), nullptr};
}

}  // namespace filters::ext_records

}  // namespace brevanto
