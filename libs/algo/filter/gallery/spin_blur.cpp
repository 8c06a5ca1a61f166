// Spin Blur: its halo, its tile routine (gallery::spin), its descriptor and the settings its
// record gives.
#include "algo/filter/gallery/spin_blur.hpp"

#include <utility>
#include <vector>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/gallery/motion_gallery.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// A pixel's samples follow its ellipse around the pin over an arc of up to 360 degrees, so they
// can lie on the far side of the pin. That distance grows with the ellipse and not with a fixed
// pixel count, hence the whole image instead of a margin.
Halo spin_blur_halo(const fk::SpinBlur&) {
  return kWhole;
}

std::vector<float> spin_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                             const KernelContext& cx) {
  return gallery::spin(in, tile, cx, p.get<fk::SpinBlur>()->pins);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::SpinBlur =
    describe<fk::SpinBlur, spin_blur_halo>("gallery::spin", spin_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::SpinBlur SpinBlurCmd::settings() const {
  const SpinBlurCmd& p = *this;
  // A list in "pins" replaces the single pin of the flat fields. Its two angles are bounded here,
  // while centres and radii stay as listed.
  if (auto pins = list_of<SpinPin>(p.pins)) {
    for (SpinPin& pin : *pins) {
      pin.angle = bounded(pin.angle, -360, 360);
      pin.blurAngle = bounded(pin.blurAngle, 0, 360);
    }
    return fk::SpinBlur{std::move(*pins)};
  }
  // The single pin is filled by position, so the order must match SpinPin's members. The lower
  // bound of 0.001 keeps both radii above zero.
  return fk::SpinBlur{{SpinPin{num(p.centerX), num(p.centerY), at_least(p.radiusX, 0.001f), at_least(p.radiusY, 0.001f),
                               bounded(num(p.angle), -360, 360), clamped(p.blurAngle, 0, 360)}}};
}

}  // namespace filters::ext_records

}  // namespace brevanto
