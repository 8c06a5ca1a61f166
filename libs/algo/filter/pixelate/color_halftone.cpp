// Color Halftone: its halo, the name of its routine (pixelate::color_halftone, not in this
// build), its descriptor and the settings its record gives.
#include "algo/filter/pixelate/color_halftone.hpp"

#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo color_halftone_halo(const fk::ColorHalftone& k) {
  return margin(ceil_i(nn(3.0f * k.maxRadius)) + 1);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::ColorHalftone =
    describe<fk::ColorHalftone, color_halftone_halo>("pixelate::color_halftone", nullptr);

namespace filters::ext_records {

using namespace ext_rules;

fk::ColorHalftone ColorHalftoneCmd::settings() const {
  const ColorHalftoneCmd& p = *this;
  return fk::ColorHalftone{clamped(p.maxRadius, 4, 127), {num(p.channel1), num(p.channel2), num(p.channel3), num(p.channel4)}};
}

}  // namespace filters::ext_records

}  // namespace brevanto
