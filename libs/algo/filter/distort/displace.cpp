// Displace: its halo, the name of its routine (distort2::displace), its
// descriptor and the settings its record gives.
#include "algo/filter/distort/displace.hpp"

#include <algorithm>
#include <cmath>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/distort/warp.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo displace_halo(const fk::Displace&) {
  return kWhole;
}

// The map's bilinear value of `channel` at (mx, my) (pixel centres at half-integers), each
// tap clamped into the map.
float map_sample(const image::Image& map, float mx, float my, std::size_t channel) {
  const std::int64_t mw = static_cast<std::int64_t>(map.width()), mh = static_cast<std::int64_t>(map.height());
  const float xs = mx - 0.5f, ys = my - 0.5f;
  const float fu = std::floor(xs), fv = std::floor(ys);
  const float fx = xs - fu, fy = ys - fv;
  const auto index = [](float v, std::int64_t n) {
    if (!(v > 0)) return std::int64_t{0};  // also NaN
    return v >= static_cast<float>(n - 1) ? n - 1 : static_cast<std::int64_t>(v);
  };
  const std::int64_t u0 = index(fu, mw), u1 = index(fu + 1, mw);
  const std::int64_t v0 = index(fv, mh), v1 = index(fv + 1, mh);
  const std::size_t ch = map.channels;
  const auto at = [&](std::int64_t u, std::int64_t v) {
    return map.samples[(static_cast<std::size_t>(v) * static_cast<std::size_t>(mw) + static_cast<std::size_t>(u)) * ch +
                       channel];
  };
  const float top = at(u0, v0) + (at(u1, v0) - at(u0, v0)) * fx;
  const float bottom = at(u0, v1) + (at(u1, v1) - at(u0, v1)) * fx;
  return top + (bottom - top) * fy;
}

// Each pixel's source moves by the map's values (0.5 none, 0 and 1 the full shift of 128
// pixels at 100 %), the map stretched over the bounds or tiled from their corner.
std::vector<float> displace_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                 const KernelContext& cx) {
  const auto& k = *p.get<fk::Displace>();
  const image::Image* map = k.map.get();
  if (map == nullptr || map->rect.is_empty() || map->channels == 0 ||
      map->samples.size() < map->width() * map->height() * map->channels)
    return in.crop(tile);
  const float hs = k.horizontal / 100 * 128, vs = k.vertical / 100 * 128;
  const float mw = static_cast<float>(map->width()), mh = static_cast<float>(map->height());
  const std::size_t vch = map->channels >= 3 ? 1 : 0;
  const Rect& b = cx.bounds;
  const float bw = b.x1 > b.x0 ? static_cast<float>(std::int64_t{b.x1} - b.x0) : 1.0f;
  const float bh = b.y1 > b.y0 ? static_cast<float>(std::int64_t{b.y1} - b.y0) : 1.0f;
  const float bx0 = static_cast<float>(b.x0), by0 = static_cast<float>(b.y0);
  const bool stretch = k.stretch;
  return distort::warp(in, tile, cx, distort::edge_of(k.undefined), [&](float x, float y, float& sx, float& sy) {
    const float px = x - bx0, py = y - by0;
    float mx, my;
    if (stretch) {
      mx = px / bw * mw;
      my = py / bh * mh;
    } else {
      mx = std::fmod(px, mw);
      if (mx < 0) mx += mw;
      my = std::fmod(py, mh);
      if (my < 0) my += mh;
    }
    const float hm = map_sample(*map, mx, my, 0), vm = map_sample(*map, mx, my, vch);
    sx = x + hs * (2 * hm - 1);
    sy = y + vs * (2 * vm - 1);
  });
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Displace =
    describe<fk::Displace, displace_halo>("distort2::displace", displace_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::Displace DisplaceCmd::settings() const {
  const DisplaceCmd& p = *this;
  return fk::Displace{clamped(p.horizontal, -999, 999), clamped(p.vertical, -999, 999), p.fit != "tile",
                      undefined_of(p.undefinedAreas, "repeat"), nullptr};
}

}  // namespace filters::ext_records

}  // namespace brevanto
