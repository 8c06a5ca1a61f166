// Crystallize: its halo, the name of its routine (pixelate::crystallize, not in this build), its
// descriptor and the settings its record gives.
#include "algo/filter/pixelate/crystallize.hpp"

#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo crystallize_halo(const fk::Crystallize& k) {
  return margin(ceil_i(nn(3.0f * max_c(k.cellSize, 1.0f))) + 1);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Crystallize =
    describe<fk::Crystallize, crystallize_halo>("pixelate::crystallize", nullptr);

namespace filters::ext_records {

using namespace ext_rules;

fk::Crystallize CrystallizeCmd::settings() const {
  const CrystallizeCmd& p = *this;
  return fk::Crystallize{clamped(p.cellSize, 3, 300), p.seed};
}

}  // namespace filters::ext_records

}  // namespace brevanto
