// Lens Flare: its halo, the name of its routine (render::lens_flare, not in this build), its
// descriptor and the settings its record gives.
#include "algo/filter/render/lens_flare.hpp"

#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo lens_flare_halo(const fk::LensFlare&) {
  return margin(0);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::LensFlare =
    describe<fk::LensFlare, lens_flare_halo>("render::lens_flare", nullptr);

namespace filters::ext_records {

using namespace ext_rules;

fk::LensFlare LensFlareCmd::settings() const {
  const LensFlareCmd& p = *this;
  return fk::LensFlare{clamped(p.brightness, 10, 300), clamped(p.centerX, -0.5f, 1.5f), clamped(p.centerY, -0.5f, 1.5f),
                       word(p.lens, LensType::Zoom)};
}

}  // namespace filters::ext_records

}  // namespace brevanto
