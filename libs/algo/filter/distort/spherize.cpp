// Spherize: its halo, the name of its routine (distort::spherize) and its
// descriptor.
#include "algo/filter/distort/spherize.hpp"

#include <algorithm>
#include <cmath>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/distort/warp.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo spherize_halo(const fk::Spherize&) {
  return kWhole;
}

// The remapped normalised radius: toward 2 asin(r)/pi (magnifying the centre) for positive
// amounts, toward sin(r pi/2) (shrinking it) for negative ones, by |a|.
float spherize_profile(float rho, float a, float v) {
  const float f = a >= 0 ? 2 * std::asin(rho) / 3.14159265f : std::sin(rho * 3.14159265f / 2);
  return rho + v * (f - rho);
}

std::vector<float> spherize_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                 const KernelContext& cx) {
  const auto& k = *p.get<fk::Spherize>();
  const float a = std::clamp(k.amount / 100.0f, -1.0f, 1.0f), v = std::abs(a);
  const distort::Frame f = distort::frame_of(cx.bounds);
  const float hw = f.w / 2, hh = f.h / 2;
  const SpherizeMode mode = k.mode;
  return distort::warp(in, tile, cx, image::EdgeMode::Clamp, [&](float x, float y, float& sx, float& sy) {
    // With v = 0 the profile is the identity; taken as such so that float rounding of the
    // round trip cannot move a pixel's source off its centre.
    if (v == 0) return;
    const float dx = x - f.cx, dy = y - f.cy;
    switch (mode) {
      case SpherizeMode::Normal: {
        const float d = std::sqrt(dx * dx + dy * dy);
        if (d == 0 || d >= f.r) return;
        const float rr = spherize_profile(d / f.r, a, v) * f.r;
        sx = f.cx + dx * rr / d;
        sy = f.cy + dy * rr / d;
        return;
      }
      case SpherizeMode::HorizontalOnly: {
        if (std::abs(dx) >= hw) return;
        sx = f.cx + hw * (dx < 0 ? -1.0f : 1.0f) * spherize_profile(std::abs(dx) / hw, a, v);
        return;
      }
      case SpherizeMode::VerticalOnly: {
        if (std::abs(dy) >= hh) return;
        sy = f.cy + hh * (dy < 0 ? -1.0f : 1.0f) * spherize_profile(std::abs(dy) / hh, a, v);
        return;
      }
    }
  });
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Spherize =
    describe<fk::Spherize, spherize_halo>("distort::spherize", spherize_tile);

}  // namespace brevanto
