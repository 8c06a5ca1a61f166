// Field Blur: its halo, its tile routine (gallery::field), its descriptor and the settings its
// record gives.
#include "algo/filter/gallery/field_blur.hpp"

#include <utility>
#include <vector>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/gallery/blur_gallery.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// variable_blur clips its reach to the image it is given, so a halo narrower than the widest blur
// would show at tile borders.
Halo field_blur_halo(const fk::FieldBlur& k) {
  return margin(pins_margin(k.pins));
}

std::vector<float> field_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                              const KernelContext& cx) {
  // The result of get is dereferenced unchecked: the parameters must hold a FieldBlur.
  return gallery::field(in, tile, cx, p.get<fk::FieldBlur>()->pins);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::FieldBlur =
    describe<fk::FieldBlur, field_blur_halo>("gallery::field", field_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::FieldBlur FieldBlurCmd::settings() const {
  const FieldBlurCmd& p = *this;
  // A usable pins list replaces the single-pin values entirely.
  if (auto pins = list_of<FieldPin>(p.pins)) return fk::FieldBlur{std::move(*pins)};
  // With one pin the weights cancel, so the blur is even: the default 15 gives sigma 9 everywhere.
  return fk::FieldBlur{{FieldPin{num(p.centerX), num(p.centerY), clamped(p.blur, 0, 500)}}};
}

}  // namespace filters::ext_records

}  // namespace brevanto
