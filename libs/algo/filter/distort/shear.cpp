// Shear: its halo, the name of its routine (distort2::shear), its descriptor
// and the settings its record gives.
#include "algo/filter/distort/shear.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/distort/warp.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo shear_halo(const fk::Shear&) {
  return kWhole;
}

// The control points clamped into range, sorted by t (stable, in the IEEE total order) and
// with near-duplicate t (closer than 1e-6 to the last kept point) dropped.
std::vector<std::array<float, 2>> shear_points(const std::vector<std::array<float, 2>>& given) {
  std::vector<std::array<float, 2>> pts;
  pts.reserve(given.size());
  for (const auto& q : given)
    pts.push_back({std::clamp(q[0], 0.0f, 1.0f), std::clamp(q[1], -1.0f, 1.0f)});
  std::stable_sort(pts.begin(), pts.end(), [](const auto& l, const auto& r) {
    return std::strong_order(l[0], r[0]) < 0;
  });
  std::vector<std::array<float, 2>> kept;
  kept.reserve(pts.size());
  for (const auto& q : pts)
    if (kept.empty() || !(std::abs(q[0] - kept.back()[0]) < 1e-6f)) kept.push_back(q);
  return kept;
}

// The curve's value at m: a cubic Hermite spline through the points, constant beyond the
// first and the last.
float shear_value(const std::vector<std::array<float, 2>>& pt, float m) {
  const std::size_t g = pt.size();
  if (g == 0) return 0;
  if (g == 1 || m <= pt[0][0]) return pt[0][1];
  if (m >= pt[g - 1][0]) return pt[g - 1][1];
  std::size_t k = 0;
  for (std::size_t i = 0; i + 1 < g; ++i)
    if (pt[i][0] <= m && m <= pt[i + 1][0]) {
      k = i;
      break;
    }
  const float t0 = pt[k][0], t1 = pt[k + 1][0], o0 = pt[k][1], o1 = pt[k + 1][1];
  const float h = std::max(t1 - t0, 1e-6f);
  const float s = (m - t0) / h;
  const float m0 = k > 0 ? h * (o1 - pt[k - 1][1]) / std::max(t1 - pt[k - 1][0], 1e-6f) : o1 - o0;
  const float m1 = k + 2 < g ? h * (pt[k + 2][1] - o0) / std::max(pt[k + 2][0] - t0, 1e-6f) : o1 - o0;
  const float s2 = s * s, s3 = s2 * s;
  return o0 * (2 * s3 - 3 * s2 + 1) + m0 * (s3 - 2 * s2 + s) + o1 * (3 * s2 - 2 * s3) + m1 * (s3 - s2);
}

// Each row moves sideways by the curve's value at its height within the bounds, as a
// fraction of half the bounds width.
std::vector<float> shear_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                              const KernelContext& cx) {
  const auto& k = *p.get<fk::Shear>();
  const std::vector<std::array<float, 2>> pts = shear_points(k.points);
  const Rect& b = cx.bounds;
  const float bw = b.x1 > b.x0 ? static_cast<float>(std::int64_t{b.x1} - b.x0) : 1.0f;
  const float bh = b.y1 > b.y0 ? static_cast<float>(std::int64_t{b.y1} - b.y0) : 1.0f;
  const float by0 = static_cast<float>(b.y0);
  std::vector<float> shift(tile.is_empty() ? 0 : static_cast<std::size_t>(tile.height()));
  for (std::size_t r = 0; r < shift.size(); ++r) {
    const float m = (static_cast<float>(tile.y0 + static_cast<std::int64_t>(r)) + 0.5f - by0) / bh;
    shift[r] = shear_value(pts, m) * bw * 0.5f;
  }
  return distort::warp(in, tile, cx, distort::edge_of(k.undefined), [&](float x, float y, float& sx, float&) {
    sx = x - shift[static_cast<std::size_t>(static_cast<std::int64_t>(std::floor(y)) - tile.y0)];
  });
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Shear =
    describe<fk::Shear, shear_halo>("distort2::shear", shear_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::Shear ShearCmd::settings() const {
  const ShearCmd& p = *this;
  fk::Shear s;
  if (const json::Array* points = p.points.if_array()) {
    for (const json::Value& e : *points) {
      const json::Array* pair = e.if_array();
      if (pair == nullptr || pair->size() != 2 || !(*pair)[0].is_number() || !(*pair)[1].is_number()) continue;
      s.points.push_back({static_cast<float>((*pair)[0].if_number()->as_f64()),
                          static_cast<float>((*pair)[1].if_number()->as_f64())});
    }
  }
  if (s.points.empty()) {
    const float a = clamped(p.amount, -100, 100) / 100.0f;
    s.points = {{0.0f, 0.0f}, {0.5f, a}, {1.0f, 0.0f}};
  }
  s.undefined = undefined_of(p.undefinedAreas, "wrap");
  return s;
}

}  // namespace filters::ext_records

}  // namespace brevanto
