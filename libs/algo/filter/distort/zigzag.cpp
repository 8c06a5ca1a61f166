// ZigZag: its halo, the name of its routine (distort2::zigzag, not in this build), its descriptor
// and the settings its record gives.
#include "algo/filter/distort/zigzag.hpp"

#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo zigzag_halo(const fk::ZigZag&) {
  return kWhole;
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::ZigZag =
    describe<fk::ZigZag, zigzag_halo>("distort2::zigzag", nullptr);

namespace filters::ext_records {

using namespace ext_rules;

fk::ZigZag ZigZagCmd::settings() const {
  const ZigZagCmd& p = *this;
  const ZigZagStyle style = p.style == "aroundCenter"    ? ZigZagStyle::AroundCenter
                            : p.style == "outFromCenter" ? ZigZagStyle::OutFromCenter
                                                         : ZigZagStyle::PondRipples;
  return fk::ZigZag{clamped(p.amount, -100, 100), clamped(p.ridges, 0, 20), style};
}

}  // namespace filters::ext_records

}  // namespace brevanto
