// Iris Blur: its halo, its tile routine (gallery::iris), its descriptor and the settings its
// record gives.
#include "algo/filter/gallery/iris_blur.hpp"

#include <utility>
#include <vector>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/gallery/blur_gallery.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// The margin must cover the widest pin's blur, because gallery::iris reads no samples beyond the
// tile image it receives.
Halo iris_blur_halo(const fk::IrisBlur& k) {
  return margin(pins_margin(k.pins));
}

std::vector<float> iris_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                             const KernelContext& cx) {
  // Dereferenced unchecked, so the parameters must hold an IrisBlur.
  return gallery::iris(in, tile, cx, p.get<fk::IrisBlur>()->pins);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::IrisBlur =
    describe<fk::IrisBlur, iris_blur_halo>("gallery::iris", iris_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::IrisBlur IrisBlurCmd::settings() const {
  const IrisBlurCmd& p = *this;
  // When the list converts, the centre, radii and other single-pin values are ignored.
  if (auto pins = list_of<IrisPin>(p.pins)) return fk::IrisBlur{std::move(*pins)};
  // Otherwise one pin is built. With the defaults and a shorter side of 1000, it is an ellipse
  // with radii 350 and 250, sharp up to half its radius and reaching sigma 9 at the rim.
  return fk::IrisBlur{{IrisPin{num(p.centerX), num(p.centerY), at_least(p.radiusX, 0.001f), at_least(p.radiusY, 0.001f),
                               num(p.angle), clamped(p.roundness, 0, 100), clamped(p.feather, 0, 0.99f),
                               clamped(p.blur, 0, 500)}}};
}

}  // namespace filters::ext_records

}  // namespace brevanto
