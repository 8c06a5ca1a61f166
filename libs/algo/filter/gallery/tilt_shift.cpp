// Tilt-Shift: its halo, its tile routine (gallery::tilt_shift), its descriptor and the settings
// its record gives.
#include "algo/filter/gallery/tilt_shift.hpp"

#include <vector>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/gallery/blur_gallery.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// The margin follows from the blur alone: centre, angle, focus and transition shape where the blur
// applies, not how far a sample can lie from its pixel.
Halo tilt_shift_halo(const fk::TiltShift& k) {
  return margin(gallery_blur_margin(clamp_f(k.blur, 0.0f, 500.0f)));
}

std::vector<float> tilt_shift_tile(const FilterParams& p, const image::Image& in,
                                   const Rect& tile, const KernelContext& cx) {
  // The result of get is dereferenced untested, so p must hold TiltShift settings.
  const auto& k = *p.get<fk::TiltShift>();
  return gallery::tilt_shift(in, tile, cx, k.blur, k.centerX, k.centerY, k.angle, k.focus,
                             k.transition);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::TiltShift =
    describe<fk::TiltShift, tilt_shift_halo>("gallery::tilt_shift", tilt_shift_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::TiltShift TiltShiftCmd::settings() const {
  const TiltShiftCmd& p = *this;
  // Values go in by position, in the order TiltShift declares them. The limits here are wider than
  // the ranges in fields(): a focus of 1.5 stays 1.5, and a transition of 0 becomes 0.001, which
  // keeps the ramp width above zero.
  return fk::TiltShift{clamped(p.blur, 0, 500), num(p.centerX), num(p.centerY),
                       num(p.angle),            clamped(p.focus, 0, 2), clamped(p.transition, 0.001f, 2)};
}

}  // namespace filters::ext_records

}  // namespace brevanto
