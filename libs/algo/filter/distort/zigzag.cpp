// ZigZag: its halo, the name of its routine (distort2::zigzag), its descriptor
// and the settings its record gives.
#include "algo/filter/distort/zigzag.hpp"

#include <algorithm>
#include <cmath>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/distort/warp.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo zigzag_halo(const fk::ZigZag&) {
  return kWhole;
}

// Inverse mapping in polar form: inside the circle of radius R the angle and/or the radius
// move by a damped sine of the normalised radius with `ridges` periods.
std::vector<float> zigzag_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                               const KernelContext& cx) {
  const auto& k = *p.get<fk::ZigZag>();
  const float a = std::clamp(k.amount / 100.0f, -1.0f, 1.0f);
  const float r = std::max(std::clamp(k.ridges, 0.0f, 20.0f), 0.5f);
  const float pi = 3.14159265f;
  const distort::Frame f = distort::frame_of(cx.bounds);
  const ZigZagStyle style = k.style;
  return distort::warp(in, tile, cx, image::EdgeMode::Clamp, [&](float x, float y, float& sx, float& sy) {
    if (a == 0) return;
    const float dx = x - f.cx, dy = y - f.cy;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d == 0 || d >= f.r) return;
    const float rho = d / f.r;
    const float i = a * (1 - rho) * std::sin(6.2831855f * r * rho);
    float phi = std::atan2(dy, dx), dd = d;
    switch (style) {
      case ZigZagStyle::AroundCenter: phi = phi + i * pi / (2 * r); break;
      case ZigZagStyle::OutFromCenter: dd = std::max(d + f.r * i / (4 * r), 0.0f); break;
      case ZigZagStyle::PondRipples:
        phi = phi + i * pi / (4 * r);
        dd = std::max(d + f.r * i / (8 * r), 0.0f);
        break;
    }
    sx = f.cx + dd * std::cos(phi);
    sy = f.cy + dd * std::sin(phi);
  });
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::ZigZag =
    describe<fk::ZigZag, zigzag_halo>("distort2::zigzag", zigzag_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::ZigZag ZigZagCmd::settings() const {
  const ZigZagCmd& p = *this;
  const ZigZagStyle style = p.style == "aroundCenter"    ? ZigZagStyle::AroundCenter
                            : p.style == "outFromCenter" ? ZigZagStyle::OutFromCenter
                                                         : ZigZagStyle::PondRipples;
  return fk::ZigZag{clamped(p.amount, -100, 100), clamped(p.ridges, 0, 20), style};
}

}  // namespace filters::ext_records

}  // namespace brevanto
