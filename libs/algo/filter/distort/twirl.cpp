// Twirl: its halo, the name of its routine (distort::twirl) and its
// descriptor.
#include "algo/filter/distort/twirl.hpp"

#include <algorithm>
#include <cmath>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/distort/warp.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo twirl_halo(const fk::Twirl&) {
  return kWhole;
}

// Inverse mapping: a point at distance d < R from the centre of the bounds is turned by
// angle * (1 - d/R) (full twist at the centre, none at the rim); the rest is unchanged.
std::vector<float> twirl_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                              const KernelContext& cx) {
  const float angle = p.get<fk::Twirl>()->angle;
  const distort::Frame f = distort::frame_of(cx.bounds);
  return distort::warp(in, tile, cx, image::EdgeMode::Clamp, [&](float x, float y, float& sx, float& sy) {
    if (f.r <= 0) return;
    const float dx = x - f.cx, dy = y - f.cy;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d >= f.r) return;
    const float t = angle * 0.017453292f * (1 - d / f.r);
    const float c = std::cos(t), s = std::sin(t);
    sx = f.cx + dx * c - dy * s;
    sy = f.cy + dx * s + dy * c;
  });
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Twirl =
    describe<fk::Twirl, twirl_halo>("distort::twirl", twirl_tile);

}  // namespace brevanto
