// Diffuse: its halo, the name of its routine (stylize2::diffuse, not in this build), its
// descriptor and the settings its record gives.
#include "algo/filter/stylize/diffuse.hpp"

#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo diffuse_halo(const fk::Diffuse&) {
  return margin(2);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Diffuse =
    describe<fk::Diffuse, diffuse_halo>("stylize2::diffuse", nullptr);

namespace filters::ext_records {

using namespace ext_rules;

fk::Diffuse DiffuseCmd::settings() const {
  const DiffuseCmd& p = *this;
  return fk::Diffuse{word(p.mode, DiffuseMode::Normal), p.seed};
}

}  // namespace filters::ext_records

}  // namespace brevanto
