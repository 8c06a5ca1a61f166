/*
 * Turns gradient fills and the gradient tool's handles into pixels in two steps: a Layout maps a
 * pixel to a position 0..1, and a ramp maps that position to a colour and alpha. Fills get their
 * Layout from make_layout, which first snaps the gradient line to whole pixels, while the tool
 * builds one straight from its handles; both then share position() and the ramp's sample(). The
 * renderers run this per row on the shared pool and add position-based noise when the gradient
 * dithers. Document y grows downwards but angles run counterclockwise, which is why y differences
 * are negated throughout.
 */
#include "compose/content/gradient.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <numbers>
#include <variant>

#include "base/numeric.hpp"
#include "base/parallel.hpp"
#include "doc/model/fill.hpp"

namespace brevanto {

using effects::GradientStyle;

namespace {

// The key that orders floats as the IEEE 754 totalOrder predicate does: -0 before +0,
// NaN (positive) after every number.
std::int32_t total_order_key(float f) {
  std::int32_t i = std::bit_cast<std::int32_t>(f);
  // Flipping the lower 31 bits of a negative float reverses the order of its magnitudes, so -2
  // sorts before -1. The key of -0 becomes -1, just below the 0 of +0.
  return i < 0 ? i ^ 0x7FFFFFFF : i;
}

// Sorts stops by location through the total order key, because a plain < on NaN locations would
// break the ordering std::stable_sort requires. Stability matters too: two stops at one location
// keep their order, which decides the colour on each side of a hard edge.
template <class T>
void sort_by_location(std::vector<T>& v) {
  std::stable_sort(v.begin(), v.end(), [](const T& a, const T& b) {
    return total_order_key(a.first) < total_order_key(b.first);
  });
}

// The frame a gradient is laid out over: its size (each side at least 1, 1 when empty)
// and the gradient centre after the offset.
template <class T>
struct FrameGeom {
  T x0, y0, w, h, cx, cy;
};

// Offsets are fractions of the frame size: for a frame from 0 to 200 an offset of 0.25 puts the
// centre at 100 + 50 = 150. The sides are kept at 1 or more because callers divide by them. T is
// double where the result gets floored and float elsewhere.
template <class T>
FrameGeom<T> frame_geom(const Rect& f, T offset_x, T offset_y) {
  FrameGeom<T> g;
  g.x0 = static_cast<T>(f.x0);
  g.y0 = static_cast<T>(f.y0);
  g.w = f.x1 > f.x0 ? std::max(static_cast<T>(f.width()), T(1)) : T(1);
  g.h = f.y1 > f.y0 ? std::max(static_cast<T>(f.height()), T(1)) : T(1);
  g.cx = (g.x0 + g.w / T(2)) + offset_x * g.w;
  g.cy = (g.y0 + g.h / T(2)) + offset_y * g.h;
  return g;
}

// The length of the line through the centre of a w x h box along the direction.
template <class T>
T frame_span(T w, T h, T cos_t, T sin_t) {
  // The line leaves the box at whichever side it meets first, hence the smaller of the two
  // lengths. For 200 x 100 at 45 degrees they are 282.8 and 141.4, giving 141.4. The 1e-6 floor
  // avoids a division by zero at 0 or 90 degrees, where the other length wins.
  const T a = w / std::max(std::abs(cos_t), T(1e-6));
  const T b = h / std::max(std::abs(sin_t), T(1e-6));
  return std::max(std::min(a, b), T(1));
}

// The diameter used by the radial, angle and diamond styles: w at 0 degrees, h at 90 degrees and a
// blend between them. Callers halve it to get a radius, and the minimum of 1 keeps that divisor
// above zero.
template <class T>
T radial_extent(T w, T h, T cos_t, T sin_t) {
  const T a = w * cos_t;
  const T b = h * sin_t;
  return std::max(std::sqrt(a * a + b * b), T(1));
}

constexpr float kDegToRad = 0.017453292f;

// Everything the per-pixel position needs, computed once per render.
struct Layout {
  GradientStyle style = GradientStyle::Linear;
  bool reverse = false;
  fill_layout::Turn turn;  // centre, angle and the angle style's seam
  float k = 0.0f;    // the projection's shift from the pixel centre to its corner
  float lin = 1.0f;  // scaled frame span
  float rad = 1.0f;  // scaled radial extent
};

// Builds the per-render constants of a gradient fill. The snapped angle, scale and offsets from
// gradient_layout must feed every later step; mixing in the raw values of `g` would shift the line
// against its own length.
Layout make_layout(const Fill::Gradient& g, const Rect& frame) {
  const GradientGeometry geo = fill_layout::gradient_layout(g.style, frame, g.angle, g.scale,
                                                            g.offset.first, g.offset.second);
  const FrameGeom<float> fg = frame_geom<float>(frame, geo.offset_x, geo.offset_y);
  Layout l;
  l.style = g.style;
  l.reverse = g.reverse;
  l.turn = fill_layout::turn(frame, geo.angle, geo.offset_x, geo.offset_y);
  const float c = l.turn.cos_t, sn = l.turn.sin_t;
  // Positions are measured at pixel centres, half a pixel right and down of the corner.
  // Subtracting this projected half pixel makes the linear styles measure from the corner, which
  // matches the whole-pixel ends from gradient_layout.
  l.k = 0.5f * (c - sn);
  const float s = std::max(geo.scale, 0.001f);
  l.lin = s * frame_span(fg.w, fg.h, c, sn);
  l.rad = s * radial_extent(fg.w, fg.h, c, sn);
  return l;
}

// The gradient position of document pixel (x, y), clamped and reversed.
float position(const Layout& l, std::int32_t x, std::int32_t y) {
  const float dx = (static_cast<float>(x) + 0.5f) - l.turn.cx;
  const float dy = (static_cast<float>(y) + 0.5f) - l.turn.cy;
  // The signed distance along the gradient direction; the minus sign turns the downward dy into an
  // upward one.
  const float u = l.turn.cos_t * dx - l.turn.sin_t * dy;
  float t = 0.0f;
  switch (l.style) {
    case GradientStyle::Linear:
      // For a frame from 0 to 100 at angle 0 and scale 1, cx is 50, k is 0.5 and lin is 100: pixel
      // 0 gives (-49.5 - 0.5) / 100 + 0.5 = 0, pixel 50 gives 0.5 and pixel 99 gives 0.99.
      t = (u - l.k) / l.lin + 0.5f;
      break;
    case GradientStyle::Radial:
      t = std::sqrt(dx * dx + dy * dy) / (l.rad / 2.0f);
      break;
    case GradientStyle::Angle:
      t = fill_layout::angle_position(l.turn, dx, dy);
      break;
    case GradientStyle::Reflected:
      // Half the span covers the full ramp, and the absolute value mirrors it on the other side of
      // the centre.
      t = std::abs(u - l.k) / (l.lin / 2.0f);
      break;
    case GradientStyle::Diamond:
      // The sum of the distances along the turned axis and across it is constant on a diamond
      // around the centre.
      t = (std::abs(u) + std::abs(l.turn.sin_t * dx + l.turn.cos_t * dy)) / (l.rad / 2.0f);
      break;
  }
  // Clamping comes before the reversal, so pixels beyond the ends take the end colours either way
  // round. NaN passes both tests, and sample() then gives it the last stop.
  if (t < 0.0f) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  if (l.reverse) t = 1.0f - t;
  return t;
}

// The layout of the gradient tool's handles (ToolGradient): the centre is the midpoint for
// Linear (so that (u - k) / lin + 0.5 is the distance along over the length) and the start
// point otherwise; no corner shift, no frame.
Layout tool_layout(const ToolGradient& g) {
  const float dx = g.to.x - g.from.x;
  const float dy = g.to.y - g.from.y;
  // The floor keeps the divisions below defined when both handles coincide. Only the radial style
  // gets here in that case with a used result: its radius is then 1e-6, so a pixel whose centre is
  // off the start point clamps to 1.
  const float len = std::max(std::sqrt(dx * dx + dy * dy), 1e-6f);
  Layout l;
  l.style = g.style;
  l.reverse = g.reverse;
  // Dragging a linear gradient from x = 10 to x = 30 gives a centre of 20 and a length of 20, so
  // pixel 10, with its centre at 10.5, lands at -9.5 / 20 + 0.5 = 0.025.
  l.turn.cx = g.style == GradientStyle::Linear ? g.from.x + dx / 2.0f : g.from.x;
  l.turn.cy = g.style == GradientStyle::Linear ? g.from.y + dy / 2.0f : g.from.y;
  l.turn.theta = std::atan2(-dy, dx);
  l.turn.cos_t = dx / len;
  l.turn.sin_t = -dy / len;
  // The seam is the ray through the end handle, exactly.
  l.turn.ray_x = dx;
  l.turn.ray_y = -dy;
  l.k = 0.0f;
  // position() divides by lin / 2 for Reflected and by rad / 2 for the round styles, so the handle
  // distance is doubled to make the end handle land on 1.
  l.lin = g.style == GradientStyle::Reflected ? 2.0f * len : len;
  l.rad = 2.0f * len;
  return l;
}

float ramp_clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Renders `rows` rows of `width` pixels with N floats each into out, on the shared pool.
// write(x, y, values, dst) stores one pixel.
template <std::size_t N, class Write>
void render_rows(const RampOf<N>& ramp, const Layout& layout, const Rect& region, float* out,
                 Write write) {
  // `out` must hold width * height * N floats and the region must not be empty; both callers check
  // that first. Each row writes its own stretch of `out`, so the workers need no locking.
  const std::size_t width = static_cast<std::size_t>(region.width());
  const std::size_t rows = static_cast<std::size_t>(region.height());
  // Callers may already run inside a pool task (a tile of the compositor); the driver
  // isolates the loop.
  parallel::for_each_index(rows, 1, [&](std::size_t row) {
    // The addition is done in 64 bits, since the row index is unsigned and the region may start at
    // a negative coordinate.
    const std::int32_t y = static_cast<std::int32_t>(region.y0 + static_cast<std::int64_t>(row));
    float* dst = out + row * width * N;
    for (std::size_t i = 0; i < width; ++i) {
      const std::int32_t x = static_cast<std::int32_t>(region.x0 + static_cast<std::int64_t>(i));
      write(x, y, ramp.sample(position(layout, x, y)), dst + i * N);
    }
  });
}

std::array<float, 4> rgb_stop(const Color& c) {
  const std::array<float, 3> rgb = c.to_rgb();
  return {rgb[0], rgb[1], rgb[2], c.alpha};
}

// Converts the whole stop to CMYK before any blending, so the ramp interpolates inks and not RGB.
// Alpha comes last because sample() applies the opacity to the last value.
std::array<float, 5> cmyk_stop(const Color& c) {
  const Color k = c.in_mode(ColorMode::Cmyk);
  return {k.c[0], k.c[1], k.c[2], k.c[3], k.alpha};
}

}  // namespace

// ---- Ramps --------------------------------------------------------------------------------

template <std::size_t N>
std::optional<RampOf<N>> RampOf<N>::with_colors(const Fill& fill, Convert convert) {
  const auto* g = std::get_if<Fill::Gradient>(&fill.value);
  if (!g) return std::nullopt;
  RampOf r;
  r.stops.reserve(g->stops.size());
  for (const auto& [loc, color] : g->stops) r.stops.emplace_back(loc, convert(color));
  sort_by_location(r.stops);
  r.opacity_stops = g->opacity_stops;
  sort_by_location(r.opacity_stops);
  // Midpoints are taken in their stored order: entry i belongs to the gap between stops i and i +
  // 1 after sorting.
  r.midpoints = g->midpoints;
  return r;
}

template <std::size_t N>
typename RampOf<N>::Values RampOf<N>::sample(float t) const {
  // A ramp without colour stops returns zeros, alpha included, so it draws as transparent.
  Values out{};
  if (!stops.empty()) {
    if (t <= stops.front().first) {
      out = stops.front().second;
    } else {
      // Finds the first gap whose end is at or past t. With stops A and B both at 0.5, t = 0.5
      // ends in the gap before and gives A, while anything just above it starts from B: a hard
      // edge.
      std::size_t i = 0;
      const std::size_t n = stops.size();
      while (i + 1 < n && !(t <= stops[i + 1].first)) ++i;
      if (i + 1 >= n) {
        out = stops.back().second;
      } else {
        const float l0 = stops[i].first;
        const float l1 = stops[i + 1].first;
        float f = l1 > l0 ? (t - l0) / (l1 - l0) : 0.0f;
        // A gap without a stored midpoint uses 0.5, which leaves f as it is.
        f = midpoint_remap(f, i < midpoints.size() ? midpoints[i] : 0.5f);
        const Values& a = stops[i].second;
        const Values& b = stops[i + 1].second;
        for (std::size_t c = 0; c < N; ++c) out[c] = a[c] + (b[c] - a[c]) * f;
      }
    }
  }
  // Opacity has its own stops, blended in a straight line without midpoints. No opacity stops
  // means fully opaque.
  float opacity = 1.0f;
  if (!opacity_stops.empty()) {
    if (t <= opacity_stops.front().first) {
      opacity = opacity_stops.front().second;
    } else {
      // Here j is the end of the gap, not its start as i is above.
      std::size_t j = 1;
      const std::size_t n = opacity_stops.size();
      while (j < n && !(t <= opacity_stops[j].first)) ++j;
      if (j >= n) {
        opacity = opacity_stops.back().second;
      } else {
        const auto [l0, o0] = opacity_stops[j - 1];
        const auto [l1, o1] = opacity_stops[j];
        const float f = l1 > l0 ? (t - l0) / (l1 - l0) : 0.0f;
        opacity = o0 + (o1 - o0) * f;
      }
    }
  }
  // The two alphas multiply: a stop alpha of 0.8 under an opacity of 0.5 gives 0.4. The colour
  // values are untouched, so the result stays straight alpha.
  out[N - 1] *= opacity;
  return out;
}

// The member templates are defined in this source file, so other sources can only link against the
// sizes instantiated here: four values for RGBA, five for CMYK with alpha.
template struct RampOf<4>;
template struct RampOf<5>;

std::optional<Ramp> Ramp::create(const Fill& fill) {
  auto r = RampOf<4>::with_colors(fill, &rgb_stop);
  if (!r) return std::nullopt;
  Ramp out;
  static_cast<RampOf<4>&>(out) = std::move(*r);
  return out;
}

// Bends f so that the midpoint maps to 0.5, with a straight piece on each side. For a midpoint of
// 0.25, f = 0.1 gives 0.2, 0.25 gives 0.5 and 0.625 gives 0.75. The clamp to 0.05..0.95 keeps both
// divisors away from zero.
float midpoint_remap(float f, float midpoint) {
  const float m = std::clamp(midpoint, 0.05f, 0.95f);
  if (std::abs(m - 0.5f) < 1e-6f) return f;
  if (f <= m) return f * 0.5f / m;
  return (f - m) * 0.5f / (1.0f - m) + 0.5f;
}

// ---- Handles and layout -------------------------------------------------------------------

std::pair<FramePoint, FramePoint> handles(GradientStyle style, const Rect& frame, float angle,
                                          float scale, float offset_x, float offset_y) {
  const FrameGeom<float> g = frame_geom<float>(frame, offset_x, offset_y);
  const float theta = angle * kDegToRad;
  const float s = std::max(scale, 0.001f);
  const float ux = std::cos(theta);
  // The direction vector is in document coordinates with y down, so -uy is passed below where the
  // helpers expect the sine.
  const float uy = -std::sin(theta);
  const FramePoint c{g.cx, g.cy};
  switch (style) {
    case GradientStyle::Linear: {
      // A linear gradient is centred between its handles; for a 200 x 100 frame at angle 0 and
      // scale 1 they are (0, 50) and (200, 50). The other styles start at the centre, so their
      // second handle lies half a span or one radius away.
      const float half = s * frame_span(g.w, g.h, ux, -uy) / 2.0f;
      return {{c.x - half * ux, c.y - half * uy}, {c.x + half * ux, c.y + half * uy}};
    }
    case GradientStyle::Reflected: {
      const float len = s * frame_span(g.w, g.h, ux, -uy) / 2.0f;
      return {c, {c.x + len * ux, c.y + len * uy}};
    }
    default: {
      const float len = s * radial_extent(g.w, g.h, ux, -uy) / 2.0f;
      return {c, {c.x + len * ux, c.y + len * uy}};
    }
  }
}

// The inverse of handles(): recovers angle, scale and offsets from two points. The two must use
// the same span, halving and anchor for each style, or a handle would jump when read back. No
// whole-pixel snapping happens here.
GradientGeometry from_handles(GradientStyle style, FramePoint start, FramePoint end,
                              const Rect& frame, float fallback_angle) {
  const float dx = end.x - start.x;
  const float dy = end.y - start.y;
  const float len = std::sqrt(dx * dx + dy * dy);
  GradientGeometry out;
  // Handles closer than 1e-4 have no usable direction, so the caller's angle is kept.
  out.angle = len > 1e-4f ? std::atan2(-dy, dx) * 57.29578f : fallback_angle;
  const FrameGeom<float> g = frame_geom<float>(frame, 0.0f, 0.0f);
  const float theta = out.angle * kDegToRad;
  const float c = std::cos(theta);
  const float s = std::sin(theta);
  // The distance between the handles at scale 1, so a drag of 100 over a reference of 200 gives a
  // scale of 0.5.
  float reference = 1.0f;
  switch (style) {
    case GradientStyle::Linear:
      reference = frame_span(g.w, g.h, c, s);
      break;
    case GradientStyle::Reflected:
      reference = frame_span(g.w, g.h, c, s) / 2.0f;
      break;
    default:
      reference = radial_extent(g.w, g.h, c, s) / 2.0f;
      break;
  }
  // The length counts as at least 0.5, so coinciding handles still give a scale above zero.
  out.scale = std::max(len, 0.5f) / reference;
  const FramePoint anchor = style == GradientStyle::Linear
                                ? FramePoint{(start.x + end.x) / 2.0f, (start.y + end.y) / 2.0f}
                                : start;
  // Undoes the centre formula of frame_geom: an anchor at 150 in a frame from 0 to 200 gives (150
  // - 0 - 100) / 200 = 0.25.
  out.offset_x = (anchor.x - g.x0 - g.w / 2.0f) / g.w;
  out.offset_y = (anchor.y - g.y0 - g.h / 2.0f) / g.h;
  return out;
}

namespace fill_layout {

// Moves the ends of a linear gradient, or the outer end of a reflected one, to whole pixels and
// expresses the result as angle, scale and offsets again. The other styles and non-finite settings
// come back unchanged.
GradientGeometry gradient_layout(GradientStyle style, const Rect& frame, float angle,
                                 float scale, float offset_x, float offset_y) {
  const GradientGeometry unchanged{angle, scale, offset_x, offset_y};
  if (style != GradientStyle::Linear && style != GradientStyle::Reflected) return unchanged;
  if (!std::isfinite(angle) || !std::isfinite(scale) || !std::isfinite(offset_x) ||
      !std::isfinite(offset_y))
    return unchanged;
  const FrameGeom<double> g = frame_geom<double>(frame, offset_x, offset_y);
  const double theta = static_cast<double>(angle) * (std::numbers::pi / 180.0);
  const double s = std::max(static_cast<double>(scale), 0.001);
  const double len = frame_span(g.w, g.h, std::cos(theta), std::sin(theta)) * s;
  const double vx = (len / 2.0) * std::cos(theta);
  const double vy = (len / 2.0) * -std::sin(theta);
  // The 1e-4 nudge stops a coordinate that rounding left just under a whole number from dropping a
  // full pixel. With a frame from 0 to 101, angle 0 and offset 0.25, the ends 25.25 and 126.25
  // become 25 and 126.
  const double ex = std::floor(g.cx + vx + 1e-4);
  const double ey = std::floor(g.cy + vy + 1e-4);
  double sx = g.cx, sy = g.cy;  // Reflected: the start stays at the centre
  double ncx = g.cx, ncy = g.cy;
  if (style == GradientStyle::Linear) {
    sx = std::floor(g.cx - vx + 1e-4);
    sy = std::floor(g.cy - vy + 1e-4);
    ncx = (sx + ex) / 2.0;
    ncy = (sy + ey) / 2.0;
  }
  const double dx = ex - sx;
  const double dy = ey - sy;
  const double dlen = std::sqrt(dx * dx + dy * dy);
  // Ends that fall together after flooring have no direction left, so the original settings are
  // kept.
  if (dlen < 0.5) return unchanged;
  const double t2 = std::atan2(-dy, dx);
  // For Reflected the vector covers only half the span, while the scale is defined against all of
  // it.
  const double new_len = style == GradientStyle::Reflected ? dlen * 2.0 : dlen;
  GradientGeometry out;
  out.angle = static_cast<float>(t2 * (180.0 / std::numbers::pi));
  out.scale = static_cast<float>(new_len / frame_span(g.w, g.h, std::cos(t2), std::sin(t2)));
  // Adds the shift of the centre as a fraction of the frame. In the example above it moves from
  // 75.75 to 75.5, so the offset drops by 0.25 / 101; for Reflected the shift is zero.
  out.offset_x = static_cast<float>(static_cast<double>(offset_x) + (ncx - g.cx) / g.w);
  out.offset_y = static_cast<float>(static_cast<double>(offset_y) + (ncy - g.cy) / g.h);
  return out;
}

Turn turn(const Rect& frame, float angle, float offset_x, float offset_y) {
  const FrameGeom<float> g = frame_geom<float>(frame, offset_x, offset_y);
  Turn t;
  t.cx = g.cx;
  t.cy = g.cy;
  t.theta = angle * kDegToRad;
  t.cos_t = std::cos(t.theta);
  t.sin_t = std::sin(t.theta);
  // fmod is exact; a multiple of 45 degrees takes its exact direction, where the cosine
  // and sine of a rounded radian value would tilt the ray off the pixel centres on it.
  double r = std::fmod(static_cast<double>(angle), 360.0);
  // Brings the angle into one positive turn: -90 becomes 270, which is entry 6 of the tables, the
  // direction (0, -1) with y up.
  if (r < 0.0) r += 360.0;
  const double eighth = r / 45.0;
  if (eighth == std::floor(eighth)) {
    constexpr float h = 0.70710678f;
    constexpr float xs[8] = {1.0f, h, 0.0f, -h, -1.0f, -h, 0.0f, h};
    constexpr float ys[8] = {0.0f, h, 1.0f, h, 0.0f, -h, -1.0f, -h};
    // The modulo is needed because adding 360 to a tiny negative remainder can round to exactly
    // 360, which gives 8.
    const auto k = static_cast<std::size_t>(eighth) % 8;
    t.ray_x = xs[k];
    t.ray_y = ys[k];
  } else {
    const double a = r * std::numbers::pi / 180.0;
    t.ray_x = static_cast<float>(std::cos(a));
    t.ray_y = static_cast<float>(std::sin(a));
  }
  return t;
}

// The share of a full turn from the ray to the pixel, growing clockwise on screen: with theta 0, a
// pixel straight below the centre gives 0.25 and one straight above gives 0.75.
float angle_position(const Turn& turn, float dx, float dy) {
  const float q = (turn.theta - std::atan2(-dy, dx)) / 6.2831855f;
  float t = q - std::trunc(q);
  if (t < 0.0f) t += 1.0f;
  // Close to the ray, rounding in theta and atan2 can put a pixel on the wrong side and swap the
  // first colour with the last. The sign of the cross product decides instead; each product of two
  // floats is exact in double.
  if (t < kAngleSeam || t > 1.0f - kAngleSeam) {
    const double cross = static_cast<double>(-dy) * static_cast<double>(turn.ray_x) -
                         static_cast<double>(dx) * static_cast<double>(turn.ray_y);
    // Positive means counterclockwise of the ray, the end of the turn, so a small t is moved to 1.
    // A pixel on the ray or clockwise of it belongs to the start.
    if (cross > 0.0) {
      if (t < 0.5f) t = 1.0f;
    } else if (t > 0.5f) {
      t = 0.0f;
    }
  }
  return t;
}

}  // namespace fill_layout

// ---- The gradient tool ---------------------------------------------------------------------

float ToolGradient::position(std::int32_t x, std::int32_t y) const {
  // Coinciding handles give the start of the ramp, or its end when reversed. Radial is exempt
  // because tool_layout still gives it a tiny radius with an outside.
  if (from.x == to.x && from.y == to.y && style != GradientStyle::Radial) return reverse ? 1.0f : 0.0f;
  return brevanto::position(tool_layout(*this), x, y);
}

// Fills out[0] up to out[x1 - x0 - 1], so `out` must have room for x1 - x0 pixels; nothing is
// written when x1 <= x0. It must treat coinciding handles as position() does, but it builds the
// layout once for the row.
void ToolGradient::row(std::int32_t y, std::int32_t x0, std::int32_t x1, std::array<float, 4>* out) const {
  const bool flat = from.x == to.x && from.y == to.y && style != GradientStyle::Radial;
  const Layout layout = tool_layout(*this);
  for (std::int32_t x = x0; x < x1; ++x) {
    const float t = flat ? (reverse ? 1.0f : 0.0f) : brevanto::position(layout, x, y);
    std::array<float, 4>& px = out[x - x0];
    px = ramp.sample(t);
    // Without dither the ramp values go out unclamped. With it, the noise goes to the three
    // colours and leaves alpha alone.
    if (!dither) continue;
    const float n = dither_noise(x, y);
    for (std::size_t c = 0; c < 3; ++c) px[c] = ramp_clamp01(px[c] + n);
  }
}

// ---- Dither -------------------------------------------------------------------------------

float dither_noise(std::int32_t x, std::int32_t y) {
  // The noise depends on nothing but the coordinates, so separately rendered tiles join without a
  // visible break and a repeated render gives the same pixels. Unsigned arithmetic makes the
  // wrap-around well defined, also for negative coordinates.
  std::uint32_t h = (static_cast<std::uint32_t>(x) * 0x9E3779B1u) ^
                    (static_cast<std::uint32_t>(y) * 0x85EBCA77u);
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  // The low 16 bits become a value from -0.5 / 255 to 0.5 / 255, half an 8-bit step either way.
  return (static_cast<float>(h & 0xFFFFu) / 65535.0f - 0.5f) / 255.0f;
}

std::optional<float> quantize_levels(SampleType sample) {
  switch (sample) {
    case SampleType::U8:
      return 255.0f;
    case SampleType::U16:
      return 32768.0f;
    case SampleType::F32:
      return std::nullopt;
  }
  return std::nullopt;
}

// ---- Renderers ----------------------------------------------------------------------------

std::expected<PxVector, AllocationError> render_quantized(const Fill& fill,
                                                                 const Rect& region,
                                                                 const Rect& frame,
                                                                 std::optional<float> levels) {
  const std::optional<Ramp> ramp = Ramp::create(fill);
  auto buffer = Buffer::try_transparent(region);
  if (!buffer) return std::unexpected(buffer.error());
  PxVector out = std::move(buffer->pixels);
  // A fill that is not a gradient leaves the buffer transparent. The return also guards the
  // std::get below and the pointer to the first pixel, which needs a non-empty buffer.
  if (!ramp || region.is_empty()) return out;
  const auto& g = std::get<Fill::Gradient>(fill.value);
  const Layout layout = make_layout(g, frame);
  const bool dither = g.dither;
  render_rows<4>(*ramp, layout, region, out.data()->data(),
                 [dither, levels](std::int32_t x, std::int32_t y,
                                  const std::array<float, 4>& v, float* dst) {
                   for (std::size_t c = 0; c < 4; ++c) dst[c] = v[c];
                   if (!dither) return;
                   const float n = dither_noise(x, y);
                   for (std::size_t c = 0; c < 3; ++c) {
                     float q = ramp_clamp01(dst[c] + n);
                     // The noise has to go in before the rounding. At 255 levels a value of 100.3
                     // steps is spread over 99.8 to 100.8, so about 70 percent of the pixels round
                     // to 100 and 30 percent to 101, which keeps the average.
                     if (levels) q = std::floor(q * *levels + 0.5f) / *levels;
                     dst[c] = q;
                   }
                 });
  return out;
}

std::expected<std::optional<Surface>, AllocationError> render_cmyk_fill(const Fill& fill,
                                                                        const Rect& region,
                                                                        const Rect& frame,
                                                                        SampleType sample) {
  // An empty optional is not an error: it tells the caller that patterns have no ink rendering
  // here.
  if (std::holds_alternative<Fill::Pattern>(fill.value)) return std::optional<Surface>{};
  Surface surface(PixelFormat{ColorMode::Cmyk, sample, true});
  if (const auto* solid = std::get_if<Fill::Solid>(&fill.value)) {
    const std::array<float, 5> inks = cmyk_stop(solid->color);
    surface.fill_rect(region, inks);
  } else {
    const auto& g = std::get<Fill::Gradient>(fill.value);
    const auto ramp = RampOf<5>::with_colors(fill, &cmyk_stop);
    // The float count is checked for overflow before anything is allocated, and the limit below
    // also keeps the byte count in the error report from overflowing.
    const auto count = checked_mul3(static_cast<std::size_t>(region.width()),
                                    static_cast<std::size_t>(region.height()), 5);
    if (!count || *count > (std::size_t{1} << 62) / sizeof(float))
      return std::unexpected(AllocationError::too_large());
    std::vector<float> data;
    try {
      data.assign(*count, 0.0f);
    } catch (const std::bad_alloc&) {
      return std::unexpected(AllocationError::out_of_memory(*count * sizeof(float)));
    }
    if (!region.is_empty()) {
      const Layout layout = make_layout(g, frame);
      const bool dither = g.dither;
      render_rows<5>(*ramp, layout, region, data.data(),
                     [dither](std::int32_t x, std::int32_t y, const std::array<float, 5>& v,
                              float* dst) {
                       for (std::size_t c = 0; c < 5; ++c) dst[c] = v[c];
                       if (!dither) return;
                       const float n = dither_noise(x, y);
                       // The four inks get the same noise and alpha none. Unlike render_quantized,
                       // no rounding to levels is done before the values go to the surface.
                       for (std::size_t c = 0; c < 4; ++c) dst[c] = ramp_clamp01(dst[c] + n);
                     });
      if (auto w = surface.try_write_region(region, data); !w) return std::unexpected(w.error());
    }
  }
  surface.prune();
  return std::optional<Surface>(std::move(surface));
}

}  // namespace brevanto
