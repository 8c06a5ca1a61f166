#include "compose/effects/effect_contour.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "compose/adjust/adjust_tone.hpp"
#include "compose/content/gradient.hpp"
#include "geom/geom.hpp"

namespace brevanto::effects {

namespace {

// The 4096-entry table of a custom curve, split at its corner points.
Lut custom_table(const Contour::Custom& c) {
  // The corner flags live in a vector<bool>, which has no contiguous storage to view.
  const std::size_t n = c.corners.size();
  auto flags = std::make_unique<bool[]>(n);
  for (std::size_t i = 0; i < n; ++i) flags[i] = c.corners[i];
  return adjust::contour_curve_lut(c.points, std::span<const bool>(flags.get(), n));
}

// The walk shared by the colour and the opacity stops: calls `at(i)` with the stop whose
// value applies, or `between(i - 1, i, f)` for the segment that holds t. `n` >= 1.
template <class Location, class At, class Between>
auto walk_stops(std::size_t n, float t, Location loc, At at, Between between) {
  if (n == 1 || t <= loc(0)) return at(0);
  for (std::size_t i = 1; i < n; ++i) {
    const float l1 = loc(i);
    if (t <= l1) {
      const float l0 = loc(i - 1);
      // Coincident or descending neighbours: the earlier stop gives the colour.
      const float f = l1 > l0 ? (t - l0) / (l1 - l0) : 0.0f;
      return between(i - 1, i, f);
    }
  }
  return at(n - 1);
}

float mix(float a, float b, float f) {
  return a + (b - a) * f;
}

}  // namespace

std::optional<Lut> ranged_lut(const Contour& contour, float range) {
  const Contour::Custom* custom = contour.custom();
  std::optional<Lut> table;
  if (custom) table = custom_table(*custom);
  if (!std::isfinite(range) || std::fmax(range, 0.01f) >= 0.999f) return table;

  const float r = std::fmax(range, 0.01f);
  Lut out(adjust::kToneTableSize);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float x = std::fmin(static_cast<float>(i) / 4095.0f / r, 1.0f);
    out[i] = table ? lut_lookup(*table, x) : x;
  }
  return out;
}

Map apply_lut(Map map, const std::optional<Lut>& table) {
  if (!table) return map;
  float* values = map.values.data();
  par_each(map.values.size(), map.width,
           [&](std::size_t i) { values[i] = lut_lookup(*table, values[i]); });
  return map;
}

Map apply_contour(Map map, const Contour& contour) {
  const Contour::Custom* custom = contour.custom();
  if (!custom) return map;
  const Lut table = custom_table(*custom);
  float* values = map.values.data();
  par_each(map.values.size(), map.width,
           [&](std::size_t i) { values[i] = lut_lookup(table, values[i]); });
  return map;
}

PreparedGradient PreparedGradient::create(const Gradient& gradient) {
  PreparedGradient p;
  p.stops.reserve(gradient.stops.size());
  for (const auto& [location, color] : gradient.stops) {
    const std::array<float, 3> rgb = color.to_rgb();
    p.stops.push_back({location, rgb[0], rgb[1], rgb[2]});
  }
  p.opacity_stops.reserve(gradient.opacity_stops.size());
  for (const auto& [location, opacity] : gradient.opacity_stops)
    p.opacity_stops.push_back({location, opacity});
  return p;
}

std::array<float, 4> PreparedGradient::sample(float t) const {
  std::array<float, 4> out{t, t, t, 1.0f};
  if (!stops.empty()) {
    const auto colour = [&](std::size_t i) {
      const Stop& s = stops[i];
      return std::array<float, 3>{s.r, s.g, s.b};
    };
    const std::array<float, 3> rgb = walk_stops(
        stops.size(), t, [&](std::size_t i) { return stops[i].location; }, colour,
        [&](std::size_t i0, std::size_t i1, float f) {
          const Stop& a = stops[i0];
          const Stop& b = stops[i1];
          return std::array<float, 3>{mix(a.r, b.r, f), mix(a.g, b.g, f), mix(a.b, b.b, f)};
        });
    out[0] = rgb[0];
    out[1] = rgb[1];
    out[2] = rgb[2];
  }
  if (!opacity_stops.empty()) {
    out[3] = walk_stops(
        opacity_stops.size(), t, [&](std::size_t i) { return opacity_stops[i].location; },
        [&](std::size_t i) { return opacity_stops[i].opacity; },
        [&](std::size_t i0, std::size_t i1, float f) {
          return mix(opacity_stops[i0].opacity, opacity_stops[i1].opacity, f);
        });
  }
  return out;
}

float gradient_t(GradientStyle style, bool reverse, const Rect& frame, float angle, float scale,
                 float offset_x, float offset_y, float px, float py) {
  const fill_layout::Turn turn = fill_layout::turn(frame, angle, offset_x, offset_y);
  const float s = turn.sin_t;
  const float c = turn.cos_t;

  // An empty side counts as one pixel; widths are taken in 64 bits before they become floats.
  const float w = static_cast<float>(std::max<std::int64_t>(frame.width(), 1));
  const float h = static_cast<float>(std::max<std::int64_t>(frame.height(), 1));
  const float cx = turn.cx;
  const float cy = turn.cy;
  const float dx = px - cx;
  const float dy = py - cy;

  // y grows downwards, so the gradient runs along (c, -s).
  const float u = c * dx - s * dy;
  const float k = (c - s) / 2.0f;
  const float span = std::fmax(
      std::fmin(w / std::fmax(std::fabs(c), 0.000001f), h / std::fmax(std::fabs(s), 0.000001f)),
      1.0f);
  const float wc = w * c;
  const float hs = h * s;
  const float extent = std::fmax(std::sqrt(wc * wc + hs * hs), 1.0f);
  const float sigma = std::fmax(scale, 0.001f);  // a NaN scale gives 0.001

  float t;
  switch (style) {
    case GradientStyle::Linear:
      t = (u - k) / (sigma * span) + 0.5f;
      break;
    case GradientStyle::Radial:
      t = std::sqrt(dx * dx + dy * dy) / (sigma * extent * 0.5f);
      break;
    case GradientStyle::Angle:
      t = fill_layout::angle_position(turn, dx, dy);
      break;
    case GradientStyle::Reflected:
      t = std::fabs((u - k) / (sigma * span * 0.5f));
      break;
    case GradientStyle::Diamond:
    default:
      t = (std::fabs(u) + std::fabs(s * dx + c * dy)) / (sigma * extent * 0.5f);
      break;
  }
  // A NaN position (from a NaN point, angle or offset) counts as 0, so callers always get
  // a position within 0..1.
  if (!(t >= 0.0f)) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  return reverse ? 1.0f - t : t;
}

}  // namespace brevanto::effects
