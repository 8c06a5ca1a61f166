// HSB/HSL: its halo, its tile routine (other2::hsb_hsl), its descriptor and the settings its
// record gives.
#include "algo/filter/other/hsb_hsl.hpp"

#include <vector>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/other/kernels/other2.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo hsb_hsl_halo(const fk::HsbHsl&) {
  return margin(0);
}

std::vector<float> hsb_hsl_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                const KernelContext& cx) {
  const auto& k = *p.get<fk::HsbHsl>();
  return other2::hsb_hsl(in, tile, cx.mode, cx.alpha, k.input, k.output);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::HsbHsl =
    describe<fk::HsbHsl, hsb_hsl_halo>("other2::hsb_hsl", hsb_hsl_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::HsbHsl HsbHslCmd::settings() const {
  const HsbHslCmd& p = *this;
  // The row order left out (or not a text) is HSB; a text of no known word is RGB.
  return fk::HsbHsl{word(p.inputMode, HsbModel::Rgb), p.rowOrder.taken ? word(p.rowOrder.value, HsbModel::Rgb) : HsbModel::Hsb};
}

}  // namespace filters::ext_records

}  // namespace brevanto
