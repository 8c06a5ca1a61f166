// Oil Paint: its halo, its tile routine (oil::oil_paint), its descriptor and the settings its
// record gives.
#include "algo/filter/oil_paint/oil_paint.hpp"

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/oil_paint/oil_paint_kernel.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo oil_paint_halo(const fk::OilPaint& k) {
  // The same limits as in the kernel, so the halo is sized for the stroke actually traced.
  auto c = [](float v) { return clamp_f(v, 0.1f, 10.0f); };
  float sum = 2.0f * c(k.stylization) + 1.5f;
  sum = sum + 3.0f * (0.6f * c(k.scale) + 0.8f);
  // Three times the largest pre-blur sigma, 10 * 0.25, so the halo does not depend on cleanliness.
  sum = sum + 7.5f;
  sum = sum + 4.0f;
  // With stylization 4 and scale 1 the sum is 9.5 + 4.2 + 7.5 + 4 = 25.2, giving 26 + 1 = 27.
  return margin(ceil_i(nn(sum)) + 1);
}

std::vector<float> oil_paint_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                  const KernelContext& cx) {
  return oil::oil_paint(in, tile, cx.mode, cx.alpha, *p.get<fk::OilPaint>());
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::OilPaint =
    describe<fk::OilPaint, oil_paint_halo>("oil::oil_paint", oil_paint_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::OilPaint OilPaintCmd::settings() const {
  const OilPaintCmd& p = *this;
  // The values are positional and must follow the field order of fk::OilPaint. The angle is not
  // clamped here; the kernel takes whole turns off it.
  return fk::OilPaint{clamped(p.stylization, 0.1f, 10), clamped(p.cleanliness, 0, 10), clamped(p.scale, 0.1f, 10),
                      clamped(p.bristleDetail, 0, 10),  p.lighting,                   num(p.angle),
                      clamped(p.shine, 0, 10)};
}

}  // namespace filters::ext_records

}  // namespace brevanto
