#include "compose/effects/effect_map.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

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

Map Map::unwritten(std::size_t width, std::size_t height) {
  auto n = checked_mul(width, height);
  BREVANTO_ASSERT(n.has_value(), kSizeOverflowed);
  Map m;
  m.values.resize(*n);
  m.width = width;
  m.height = height;
  return m;
}

Map Map::shifted(float dx, float dy, float fill) const {
  Map out;
  out.width = width;
  out.height = height;
  if (values.empty()) return out;
  // The rows below write every value of a map whose values match its size. A map with
  // more values keeps 0 past its size; one with fewer gets zeros only, since its rows
  // would reach past its values.
  const std::size_t n = width * height;
  if (values.size() == n) {
    out.values.resize(n);
  } else {
    out.values.assign(values.size(), 0.0f);
    if (values.size() < n) return out;
  }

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
  // A source row outside the map reads as a row of `fill`.
  const std::vector<float> fill_row(width, fill);
  auto source_row = [&](std::int64_t v) -> const float* {
    return v < 0 || v >= h ? fill_row.data() : values.data() + static_cast<std::size_t>(v * w);
  };
  // Columns x whose two samples sx = x - ix and sx - 1 both lie inside the map: there the
  // rows are read directly, with the same arithmetic as at the edges.
  const std::int64_t inner0 = std::clamp<std::int64_t>(ix + 1, 0, w);
  const std::int64_t inner1 = std::clamp<std::int64_t>(ix + w, inner0, w);
  par_rows(width, height, [&](std::size_t row) {
    const auto y = static_cast<std::int64_t>(row);
    const std::int64_t sy = y - iy;
    float* line = out.values.data() + static_cast<std::size_t>(y * w);
    auto edge = [&](std::int64_t x) {
      const std::int64_t sx = x - ix;
      const float top = (1.0f - fx) * s(sx, sy) + fx * s(sx - 1, sy);
      const float bottom = (1.0f - fx) * s(sx, sy - 1) + fx * s(sx - 1, sy - 1);
      line[x] = (1.0f - fy) * top + fy * bottom;
    };
    for (std::int64_t x = 0; x < inner0; ++x) edge(x);
    const float* r0 = source_row(sy);
    const float* r1 = source_row(sy - 1);
    for (std::int64_t x = inner0; x < inner1; ++x) {
      const std::int64_t sx = x - ix;
      const float top = (1.0f - fx) * r0[sx] + fx * r0[sx - 1];
      const float bottom = (1.0f - fx) * r1[sx] + fx * r1[sx - 1];
      line[x] = (1.0f - fy) * top + fy * bottom;
    }
    for (std::int64_t x = inner1; x < w; ++x) edge(x);
  });
  return out;
}

Map local_coverage(const Map& map) {
  if (map.values.size() != map.width * map.height) return map;
  Map out = Map::unwritten(map.width, map.height);
  par_rows(map.width, map.height, [&](std::size_t y) {
    float* row = out.values.data() + y * map.width;
    for (std::size_t x = 0; x < map.width; ++x) row[x] = local_coverage_at(map, x, y);
  });
  return out;
}

}  // namespace brevanto::effects
