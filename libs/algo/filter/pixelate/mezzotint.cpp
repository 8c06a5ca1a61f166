// Mezzotint: its halo, the name of its routine (pixelate::mezzotint, not in this build), its
// descriptor and the settings its record gives.
#include "algo/filter/pixelate/mezzotint.hpp"

#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo mezzotint_halo(const fk::Mezzotint&) {
  return margin(0);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Mezzotint =
    describe<fk::Mezzotint, mezzotint_halo>("pixelate::mezzotint", nullptr);

namespace filters::ext_records {

using namespace ext_rules;

fk::Mezzotint MezzotintCmd::settings() const {
  const MezzotintCmd& p = *this;
  return fk::Mezzotint{word(p.type, MezzotintType::FineDots), p.seed};
}

}  // namespace filters::ext_records

}  // namespace brevanto
