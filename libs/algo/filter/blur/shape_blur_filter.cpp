// Shape Blur: its halo, its tile routine (blur2::shape_blur), its descriptor and the settings its
// record gives.
#include "algo/filter/blur/shape_blur_filter.hpp"

#include <cmath>
#include <vector>

#include "algo/filter/blur/shape_blur.hpp"
#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo shape_blur_filter_halo(const fk::ShapeBlur& k) {
  if (!std::isfinite(k.radius)) return margin(1);
  return margin(ceil_i(nn(clamp_f(k.radius, 0.0f, 1000.0f))) + 1);
}

std::vector<float> shape_blur_tile(const FilterParams& p, const image::Image& in,
                                   const Rect& tile, const KernelContext& cx) {
  const auto& k = *p.get<fk::ShapeBlur>();
  return blur2::shape_blur(in, tile, cx.alpha, k.shape, k.radius);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::ShapeBlur =
    describe<fk::ShapeBlur, shape_blur_filter_halo>("blur2::shape_blur", shape_blur_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::ShapeBlur ShapeBlurCmd::settings() const {
  const ShapeBlurCmd& p = *this;
  return fk::ShapeBlur{clamped(p.radius, 5, 1000), word(p.shape, BlurShape::Circle)};
}

}  // namespace filters::ext_records

}  // namespace brevanto
