// Ripple: its halo, the name of its routine (distort::ripple) and its
// descriptor.
#include "algo/filter/distort/ripple.hpp"

#include <algorithm>
#include <cmath>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/distort/warp.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo ripple_halo(const fk::Ripple&) {
  return kWhole;
}

// Each row shifts sideways and each column up or down by one sine of the size's wavelength,
// in phase with the top-left corner of the bounds.
std::vector<float> ripple_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                               const KernelContext& cx) {
  const auto& k = *p.get<fk::Ripple>();
  const float lambda = k.size == RippleSize::Small ? 8.0f : k.size == RippleSize::Large ? 32.0f : 16.0f;
  const float a = k.amount / 100 * lambda * 0.125f;
  const float bx0 = static_cast<float>(cx.bounds.x0), by0 = static_cast<float>(cx.bounds.y0);
  return distort::warp(in, tile, cx, image::EdgeMode::Clamp, [&](float x, float y, float& sx, float& sy) {
    sx = x + a * std::sin(6.2831855f * (y - by0) / lambda);
    sy = y + a * std::sin(6.2831855f * (x - bx0) / lambda);
  });
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Ripple =
    describe<fk::Ripple, ripple_halo>("distort::ripple", ripple_tile);

}  // namespace brevanto
