// Polar Coordinates: its halo, the name of its routine (distort::polar) and
// its descriptor.
#include "algo/filter/distort/polar_coordinates.hpp"

#include <algorithm>
#include <cmath>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/distort/warp.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo polar_coordinates_halo(const fk::PolarCoordinates&) {
  return kWhole;
}

// Rectangular to polar: the angle from straight up (clockwise) picks the column and the
// distance from the centre the row; polar to rectangular is its inverse. Sources outside
// the bounds read transparent.
std::vector<float> polar_coordinates_tile(const FilterParams& p, const image::Image& in,
                                          const Rect& tile, const KernelContext& cx) {
  const PolarMode mode = p.get<fk::PolarCoordinates>()->mode;
  const Rect& b = cx.bounds;
  const float x0 = static_cast<float>(b.x0), y0 = static_cast<float>(b.y0);
  const float wp = b.x1 > b.x0 ? static_cast<float>(std::int64_t{b.x1} - b.x0) : 1.0f;
  const float hp = b.y1 > b.y0 ? static_cast<float>(std::int64_t{b.y1} - b.y0) : 1.0f;
  const float pcx = x0 + wp / 2, pcy = y0 + hp / 2, rp = std::min(wp, hp) / 2;
  constexpr float kTwoPi = 6.2831855f;
  return distort::warp(in, tile, cx, image::EdgeMode::Zero, [&](float x, float y, float& sx, float& sy) {
    if (mode == PolarMode::RectangularToPolar) {
      const float dx = x - pcx, dy = y - pcy;
      const float d = std::sqrt(dx * dx + dy * dy);
      float t = std::fmod(std::atan2(dx, -dy), kTwoPi);
      if (t < 0) t += kTwoPi;
      sx = x0 + t / kTwoPi * wp;
      sy = y0 + d / rp * hp;
    } else {
      const float t = (x - x0) / wp * kTwoPi;
      const float rho = rp * (y - y0) / hp;
      sx = pcx + rho * std::sin(t);
      sy = pcy - rho * std::cos(t);
    }
  });
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::PolarCoordinates =
    describe<fk::PolarCoordinates, polar_coordinates_halo>("distort::polar", polar_coordinates_tile);

}  // namespace brevanto
