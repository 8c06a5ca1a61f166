#include "compose/effects/effect_map.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/assert.hpp"
#include "base/numeric.hpp"

namespace brevanto::effects {

Map Map::zeros(std::size_t width, std::size_t height) {
  auto n = checked_mul(width, height);
  BREVANTO_ASSERT(n.has_value(), kSizeOverflowed);
  Map m;
  m.values.assign(*n, 0.0f);
  m.width = width;
  m.height = height;
  return m;
}

Map Map::shifted(float dx, float dy, float fill) const {
  Map out;
  out.width = width;
  out.height = height;
  if (values.empty()) return out;
  out.values.assign(values.size(), 0.0f);

  const float flx = std::floor(dx);
  const float fly = std::floor(dy);
  // An infinite offset moves everything out of the map; a NaN offset moves nothing. Either
  // way no fraction is left to mix, which would otherwise turn every value into NaN.
  const float fx = std::isfinite(dx) ? dx - flx : 0.0f;
  const float fy = std::isfinite(dy) ? dy - fly : 0.0f;
  // Whole-pixel offsets beyond the map's extent move every sample outside it, so they are
  // clamped to just past it; this keeps the index arithmetic in range for any offset.
  const auto limit = static_cast<std::int64_t>(std::max(width, height)) + 2;
  const std::int64_t ix = std::clamp(sat_i64(flx), -limit, limit);
  const std::int64_t iy = std::clamp(sat_i64(fly), -limit, limit);
  const auto w = static_cast<std::int64_t>(width);
  const auto h = static_cast<std::int64_t>(height);

  auto s = [&](std::int64_t u, std::int64_t v) -> float {
    if (u < 0 || v < 0 || u >= w || v >= h) return fill;
    return values[static_cast<std::size_t>(v * w + u)];
  };
  for (std::int64_t y = 0; y < h; ++y) {
    const std::int64_t sy = y - iy;
    for (std::int64_t x = 0; x < w; ++x) {
      const std::int64_t sx = x - ix;
      const float top = (1.0f - fx) * s(sx, sy) + fx * s(sx - 1, sy);
      const float bottom = (1.0f - fx) * s(sx, sy - 1) + fx * s(sx - 1, sy - 1);
      out.values[static_cast<std::size_t>(y * w + x)] = (1.0f - fy) * top + fy * bottom;
    }
  }
  return out;
}

Map local_coverage(const Map& map) {
  Map out = map;
  if (map.values.size() != map.width * map.height) return out;
  const std::size_t w = map.width;
  const std::size_t h = map.height;
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const float c = map.values[y * w + x];
      if (!(c > kCovered)) continue;
      float m = c;
      const std::size_t y0 = y > 0 ? y - 1 : 0, y1 = std::min(y + 1, h - 1);
      const std::size_t x0 = x > 0 ? x - 1 : 0, x1 = std::min(x + 1, w - 1);
      for (std::size_t v = y0; v <= y1; ++v)
        for (std::size_t u = x0; u <= x1; ++u) m = std::max(m, map.values[v * w + u]);
      out.values[y * w + x] = std::min(c / m, 1.0f);
    }
  }
  return out;
}

}  // namespace brevanto::effects
