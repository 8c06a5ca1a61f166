/*
 * Turns a fill description into a paint that can be sampled point by point. Building copies the
 * fill's values, converts the colours, sorts both stop lists and, as the final step, snaps the
 * gradient's ends. Sampling rebuilds the same Frame geometry from the stored angle, scale and
 * offset, maps the point to a position from 0 to 1 along the gradient, and looks that position up
 * in the sorted stops. Both sides must therefore share the same formulas for centre and length, or
 * the snapped ends drift off their pixels.
 */
#include "vector/paint.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "base/numeric.hpp"
#include "color/color.hpp"

namespace brevanto {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kTwoPi = 6.283185307179586;

// Key whose signed order is the IEEE total order of floats.
inline std::int32_t total_key_f32(float v) {
  std::int32_t b = std::bit_cast<std::int32_t>(v);
  // For a negative value the shift yields 0x7FFFFFFF, so every bit but the sign flips and larger
  // magnitudes sort lower: -2 comes before -1. Positive values are unchanged.
  b ^= static_cast<std::int32_t>(static_cast<std::uint32_t>(b >> 31) >> 1);
  return b;
}

template <class T>
void sort_by_position(std::vector<T>& v) {
  std::stable_sort(v.begin(), v.end(),
                   [](const T& a, const T& b) { return total_key_f32(a.first) < total_key_f32(b.first); });
}

// The layout of a gradient over its box, for one direction.
struct Frame {
  double w = 1.0;  // box width and height, at least 1
  double h = 1.0;
  double cx = 0.0;  // centre, offset applied
  double cy = 0.0;

  Frame(const std::array<double, 4>& box, std::pair<float, float> offset) {
    // The floor of 1 keeps an empty or inverted box from causing a division by zero later.
    w = std::fmax(box[2] - box[0], 1.0);
    h = std::fmax(box[3] - box[1], 1.0);
    cx = box[0] + w / 2.0 + w * static_cast<double>(offset.first);
    cy = box[1] + h / 2.0 + h * static_cast<double>(offset.second);
  }

  // The length of the line through the box centre in direction theta, at least 1.
  double base_length(double theta) const {
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    // The nearer pair of box sides limits the line. A 200 by 100 box gives 200 at 0 degrees, 100
    // at 90 and about 141.4 at 45; the 1e-6 floors avoid dividing by zero along an axis.
    return std::fmax(std::fmin(w / std::fmax(std::fabs(c), 1e-6), h / std::fmax(std::fabs(s), 1e-6)),
                     1.0);
  }
};

// Re-aims a linear or reflected gradient so that its ends fall on whole pixels.
void snap_ends(Paint::Gradient& g) {
  const bool linear = g.style == effects::GradientStyle::Linear;
  if (!linear && g.style != effects::GradientStyle::Reflected) return;
  if (!std::isfinite(g.offset.first) || !std::isfinite(g.offset.second) ||
      !std::isfinite(g.angle) || !std::isfinite(g.scale)) {
    return;
  }
  const Frame f(g.box, g.offset);
  const double theta = static_cast<double>(g.angle) * kDegToRad;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const double k = static_cast<double>(std::fmax(g.scale, 0.001f));
  const double half = f.base_length(theta) * k / 2.0;
  const double hx = c * half;
  // Angles turn counterclockwise while y grows downwards, hence the minus sign.
  const double hy = -s * half;
  // The small bias keeps a rounding error just below a whole number, such as 99.99999, from
  // dropping a full pixel.
  const double ex = std::floor(f.cx + hx + 0.0001);
  const double ey = std::floor(f.cy + hy + 0.0001);
  double sx = f.cx, sy = f.cy, ncx = f.cx, ncy = f.cy;
  // A linear gradient snaps both ends and moves its centre between them. A reflected one keeps its
  // centre as the start and snaps the far end alone.
  if (linear) {
    sx = std::floor(f.cx - hx + 0.0001);
    sy = std::floor(f.cy - hy + 0.0001);
    ncx = (sx + ex) / 2.0;
    ncy = (sy + ey) / 2.0;
  }
  const double vx = ex - sx;
  const double vy = ey - sy;
  const double len = std::hypot(vx, vy);
  // Ends this close give no usable direction, so the gradient stays as it was. The negated test
  // also catches NaN.
  if (!(len >= 0.5)) return;
  const double snapped = std::atan2(-vy, vx);
  // For a reflected gradient len runs from centre to end, which is half the full span.
  const double span = linear ? len : 2.0 * len;
  g.angle = static_cast<float>(snapped * kRadToDeg);
  // Sampling multiplies scale by the base length at the new angle, so the division must use that
  // angle too, not the old theta.
  g.scale = static_cast<float>(span / f.base_length(snapped));
  g.offset.first = static_cast<float>(static_cast<double>(g.offset.first) + (ncx - f.cx) / f.w);
  g.offset.second = static_cast<float>(static_cast<double>(g.offset.second) + (ncy - f.cy) / f.h);
}

// Position-only noise of about one 8-bit step, identical in every band and thread.
float dither_noise(double x, double y) {
  // Flooring gives all points within one pixel the same noise.
  const auto ix = static_cast<std::uint32_t>(sat_i32(std::floor(x)));
  const auto iy = static_cast<std::uint32_t>(sat_i32(std::floor(y)));
  std::uint32_t h = (ix * 0x9E3779B1u) ^ (iy * 0x85EBCA77u);
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  // The low 16 bits become a value from -0.5 to 0.5, then a fraction of an 8-bit step.
  return (static_cast<float>(h & 0xFFFFu) / 65535.0f - 0.5f) / 255.0f;
}

std::array<float, 4> gradient_at(const Paint::Gradient& g, double x, double y) {
  const Frame f(g.box, g.offset);
  const double theta = static_cast<double>(g.angle) * kDegToRad;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const double k = static_cast<double>(std::fmax(g.scale, 0.001f));
  const double big_l = f.base_length(theta) * k;
  const double d = std::fmax(std::sqrt((f.w * c) * (f.w * c) + (f.h * s) * (f.h * s)), 1.0);
  const double big_r = d * k;

  const double dx = x - f.cx;
  const double dy = y - f.cy;
  const double along = c * dx - s * dy;
  const double perp = s * dx + c * dy;
  // Evaluating at the pixel's integer corner lets the snapped ends land on pixels.
  const double shift = (c - s) / 2.0;

  double t = 0.0;
  switch (g.style) {
    // With a length of 200, a corner 100 before the centre gives 0, the centre 0.5 and 100 past it
    // 1.
    case effects::GradientStyle::Linear: t = (along - shift) / big_l + 0.5; break;
    case effects::GradientStyle::Radial: t = std::sqrt(dx * dx + dy * dy) / (big_r / 2.0); break;
    case effects::GradientStyle::Angle:
      // The sweep runs clockwise on screen from the gradient's angle. At angle 0, a point straight
      // above the centre gives -0.25, which wraps to 0.75.
      t = std::fmod((theta - std::atan2(-dy, dx)) / kTwoPi, 1.0);
      if (t < 0.0) t += 1.0;
      break;
    case effects::GradientStyle::Reflected: t = std::fabs((along - shift) / (big_l / 2.0)); break;
    case effects::GradientStyle::Diamond:
      t = (std::fabs(along) + std::fabs(perp)) / (big_r / 2.0);
      break;
  }
  t = std::clamp(t, 0.0, 1.0);
  if (g.reverse) t = 1.0 - t;
  const auto u = static_cast<float>(t);

  std::array<float, 4> col{0.0f, 0.0f, 0.0f, 0.0f};
  if (!g.stops.empty()) {
    if (u <= g.stops.front().first) {
      col = g.stops.front().second;
    } else {
      // The last colour stands for positions beyond the final stop, and for NaN, which fails every
      // comparison below.
      col = g.stops.back().second;
      for (std::size_t j = 1; j < g.stops.size(); ++j) {
        const float p1 = g.stops[j].first;
        // Picks the first stop at or after u. With two stops at 0.5, u = 0.5 ends on the first and
        // anything just above starts from the second, which makes a hard edge.
        if (!(p1 >= u)) continue;
        const float p0 = g.stops[j - 1].first;
        float fr = p1 > p0 ? (u - p0) / (p1 - p0) : 0.0f;
        // The clamp keeps both divisors in the remapping below away from zero.
        const float m = std::clamp(j - 1 < g.midpoints.size() ? g.midpoints[j - 1] : 0.5f, 0.05f, 0.95f);
        if (std::fabs(m - 0.5f) >= 1e-6f) {
          // Two straight pieces meet at the midpoint. With m = 0.25, a fraction of 0.25 becomes
          // 0.5 and 0.625 becomes 0.75.
          fr = fr <= m ? fr * 0.5f / m : 0.5f + (fr - m) * 0.5f / (1.0f - m);
        }
        const auto& a = g.stops[j - 1].second;
        const auto& b = g.stops[j].second;
        for (int i = 0; i < 4; ++i) col[i] = a[i] + (b[i] - a[i]) * fr;
        break;
      }
    }
  }

  if (!g.opacity_stops.empty()) {
    float o = g.opacity_stops.back().second;
    if (u <= g.opacity_stops.front().first) {
      o = g.opacity_stops.front().second;
    } else {
      for (std::size_t i = 1; i < g.opacity_stops.size(); ++i) {
        const float p1 = g.opacity_stops[i].first;
        if (!(p1 >= u)) continue;
        const float p0 = g.opacity_stops[i - 1].first;
        const float fr = p1 > p0 ? (u - p0) / (p1 - p0) : 0.0f;
        const float o0 = g.opacity_stops[i - 1].second;
        o = o0 + (g.opacity_stops[i].second - o0) * fr;
        break;
      }
    }
    // Opacity scales the alpha of the colour stops rather than replacing it: 0.5 with an opacity
    // of 0.4 gives 0.2.
    col[3] *= o;
  }

  if (g.dither) {
    const float n = dither_noise(x, y);
    // One noise value shifts all three channels alike; alpha is left alone.
    for (int i = 0; i < 3; ++i) col[i] = std::clamp(col[i] + n, 0.0f, 1.0f);
  }
  return col;
}

}  // namespace

Paint Paint::from_fill(const Fill& fill, const std::array<double, 4>& shape_box,
                       const std::array<double, 4>& region_box) {
  if (const auto* solid = std::get_if<Fill::Solid>(&fill.value)) {
    const std::array<float, 3> rgb = solid->color.to_rgb();
    return Paint{Solid{{rgb[0], rgb[1], rgb[2], solid->color.alpha}}};
  }
  const auto* fg = std::get_if<Fill::Gradient>(&fill.value);
  if (fg == nullptr) return Paint{Clear{}};

  Gradient g;
  g.box = fg->align ? shape_box : region_box;
  g.stops.reserve(fg->stops.size());
  for (const auto& [pos, color] : fg->stops) {
    const std::array<float, 3> rgb = color.to_rgb();
    g.stops.push_back({pos, {rgb[0], rgb[1], rgb[2], color.alpha}});
  }
  // Sampling relies on ascending positions, and stability keeps stops at equal positions in their
  // given order, which decides the sides of a hard edge.
  sort_by_position(g.stops);
  g.opacity_stops = fg->opacity_stops;
  sort_by_position(g.opacity_stops);
  g.midpoints = fg->midpoints;
  g.angle = fg->angle;
  g.scale = fg->scale;
  g.offset = fg->offset;
  g.reverse = fg->reverse;
  g.dither = fg->dither;
  g.style = fg->style;
  // Must come after the box, style, angle, scale and offset are set, because it reads them all and
  // rewrites the last three.
  snap_ends(g);
  return Paint{std::move(g)};
}

std::array<float, 4> Paint::at(double x, double y) const {
  if (const auto* s = std::get_if<Solid>(&value)) return s->rgba;
  if (const auto* g = std::get_if<Gradient>(&value)) return gradient_at(*g, x, y);
  return {0.0f, 0.0f, 0.0f, 0.0f};
}

}  // namespace brevanto
