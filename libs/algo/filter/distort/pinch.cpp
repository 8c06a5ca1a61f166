// Pinch: its halo, the name of its routine (distort::pinch) and its
// descriptor.
#include "algo/filter/distort/pinch.hpp"

#include <algorithm>
#include <cmath>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/distort/warp.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo pinch_halo(const fk::Pinch&) {
  return kWhole;
}

// Inverse mapping: inside the circle of radius R the normalised radius is raised to the
// power 1 - a/2, pulling the picture toward the centre for positive amounts.
std::vector<float> pinch_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                              const KernelContext& cx) {
  const float a = std::clamp(p.get<fk::Pinch>()->amount / 100.0f, -1.0f, 1.0f);
  const float e = 1 - a / 2;
  const distort::Frame f = distort::frame_of(cx.bounds);
  return distort::warp(in, tile, cx, image::EdgeMode::Clamp, [&](float x, float y, float& sx, float& sy) {
    // At exponent 1 the mapping is the identity; taken as such so that float rounding of
    // the round trip cannot move a pixel's source off its centre.
    if (e == 1) return;
    const float dx = x - f.cx, dy = y - f.cy;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d == 0 || d >= f.r) return;
    const float s = std::pow(d / f.r, e);
    sx = f.cx + dx * f.r * s / d;
    sy = f.cy + dy * f.r * s / d;
  });
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Pinch =
    describe<fk::Pinch, pinch_halo>("distort::pinch", pinch_tile);

}  // namespace brevanto
