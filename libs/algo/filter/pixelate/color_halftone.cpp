// Color Halftone: its halo, its tile routine (pixelate::color_halftone), its descriptor and
// the settings its record gives.
#include "algo/filter/pixelate/color_halftone.hpp"

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/pixelate/color_halftone_kernel.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// A radius of 8 asks for a margin of 25. The kernel samples up to R + 0.5 plus a quarter of the
// pitch away along an axis, about 11.3 pixels for that radius.
Halo color_halftone_halo(const fk::ColorHalftone& k) {
  return margin(ceil_i(nn(3.0f * k.maxRadius)) + 1);
}

std::vector<float> color_halftone_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                       const KernelContext& cx) {
  // The result of get is dereferenced unchecked, so p must hold ColorHalftone settings; the
  // descriptor below pairs this routine with that kind.
  const auto& k = *p.get<fk::ColorHalftone>();
  return pixelate::color_halftone(in, tile, cx, k.angles, k.maxRadius);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::ColorHalftone =
    describe<fk::ColorHalftone, color_halftone_halo>("pixelate::color_halftone", color_halftone_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::ColorHalftone ColorHalftoneCmd::settings() const {
  const ColorHalftoneCmd& p = *this;
  // Only the radius is clamped here; the channel order becomes the index order of the angles.
  return fk::ColorHalftone{clamped(p.maxRadius, 4, 127), {num(p.channel1), num(p.channel2), num(p.channel3), num(p.channel4)}};
}

}  // namespace filters::ext_records

}  // namespace brevanto
