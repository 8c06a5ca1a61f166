// Smart Blur: its halo, its tile routine (blur2::smart_blur), its descriptor and the settings its
// record gives.
#include "algo/filter/blur/smart_blur_filter.hpp"

#include <vector>

#include "algo/filter/blur/smart_blur.hpp"
#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// The disc reaches at most ceil(radius) pixels, so a radius of 3 needs 3 and gets 4. With a
// smaller margin, neighbours missing from the tile's input would read as 0 and leave seams.
Halo smart_blur_filter_halo(const fk::SmartBlur& k) {
  return margin(ceil_i(nn(k.radius)) + 1);
}

std::vector<float> smart_blur_tile(const FilterParams& p, const image::Image& in,
                                   const Rect& tile, const KernelContext& cx) {
  const auto& k = *p.get<fk::SmartBlur>();
  return blur2::smart_blur(in, tile, cx.mode, cx.alpha, k.quality, k.mode, k.radius, k.threshold);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::SmartBlur =
    describe<fk::SmartBlur, smart_blur_filter_halo>("blur2::smart_blur", smart_blur_tile);

namespace filters::ext_records {

using namespace ext_rules;

// Both numbers are held to the 0.1..100 range that smart_blur applies again itself, so the halo,
// worked out from these settings, matches the radius really used.
fk::SmartBlur SmartBlurCmd::settings() const {
  const SmartBlurCmd& p = *this;
  return fk::SmartBlur{clamped(p.radius, 0.1f, 100), clamped(p.threshold, 0.1f, 100), word(p.quality, BlurQuality::High),
                       word(p.mode, SmartBlurMode::Normal)};
}

}  // namespace filters::ext_records

}  // namespace brevanto
