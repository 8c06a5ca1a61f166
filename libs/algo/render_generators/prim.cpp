/*
 * Measures primitives and paths: Prim::bounds gives an integer box around a segment or ellipse,
 * and a Spine sums its lengths once, at construction, so that at() can find a position by binary
 * search. cum has one entry per point, so points must not change afterwards.
 */
#include "algo/render_generators/prim.hpp"

#include <algorithm>
#include <cmath>

namespace brevanto::render2 {

Rect Prim::bounds() const {
  const float m = (std::isnan(soft) ? 1.0f : std::max(soft, 1.0f)) + 1.0f;
  float x0, y0, x1, y1;
  if (kind == PrimKind::Segment) {
    const float g = std::max(w0, w1) + m;
    x0 = std::min(p0[0], p1[0]) - g, x1 = std::max(p0[0], p1[0]) + g;
    y0 = std::min(p0[1], p1[1]) - g, y1 = std::max(p0[1], p1[1]) + g;
    // min/max drop a NaN operand; a NaN anywhere must give the empty box.
    if (std::isnan(p0[0] + p1[0] + p0[1] + p1[1] + w0 + w1)) return Rect{0, 0, 0, 0};
  } else {
    const float c = std::cos(angle), s = std::sin(angle);
    // Half extents of the turned ellipse: radii 10 and 2 at a quarter turn give 2 + m across and
    // 10 + m down.
    const float hx = std::sqrt((rx * c) * (rx * c) + (ry * s) * (ry * s)) + m;
    const float hy = std::sqrt((rx * s) * (rx * s) + (ry * c) * (ry * c)) + m;
    x0 = centre[0] - hx, x1 = centre[0] + hx, y0 = centre[1] - hy, y1 = centre[1] + hy;
  }
  for (float v : {x0, y0, x1, y1})
    if (!std::isfinite(v)) return Rect{0, 0, 0, 0};
  // Clamped because converting a float beyond the int32 range is undefined.
  const auto to_int = [](float v) {
    return static_cast<std::int32_t>(std::clamp(v, -100'000'000.0f, 100'000'000.0f));
  };
  return Rect{to_int(std::floor(x0)), to_int(std::floor(y0)), to_int(std::ceil(x1)), to_int(std::ceil(y1))};
}

Spine::Spine(std::vector<std::array<float, 2>> pts) : points(std::move(pts)) {
  cum.reserve(points.size());
  float total = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) total += std::hypot(points[i][0] - points[i - 1][0], points[i][1] - points[i - 1][1]);
    cum.push_back(total);
  }
}

SpinePoint Spine::at(float s) const {
  if (points.empty()) return {0, 0, 1, 0};
  if (points.size() == 1) return {points[0][0], points[0][1], 0, -1};
  s = std::min(std::max(s, 0.0f), length());
  // An exact hit gives that vertex, otherwise the vertex before the insertion point.
  const auto it = std::lower_bound(cum.begin(), cum.end(), s);
  std::size_t i = static_cast<std::size_t>(it - cum.begin());
  // With cum {0, 10, 25}, s = 12 finds index 2 and steps back to 1. s = 25 hits index 2 exactly,
  // and the next line lowers it to 1, giving f = 1.
  if (it == cum.end() || *it != s) i = i == 0 ? 0 : i - 1;
  i = std::min(i, points.size() - 2);
  const float f = std::clamp((s - cum[i]) / std::max(cum[i + 1] - cum[i], 0.000001f), 0.0f, 1.0f);
  const float dx = points[i + 1][0] - points[i][0], dy = points[i + 1][1] - points[i][1];
  const float len = std::max(std::sqrt(dx * dx + dy * dy), 0.000001f);
  return {points[i][0] + f * dx, points[i][1] + f * dy, dx / len, dy / len};
}

}  // namespace brevanto::render2
