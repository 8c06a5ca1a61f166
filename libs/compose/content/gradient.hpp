// Gradient fills: the sorted ramp of a gradient's stops, its sampling, the position t of
// a pixel for the five gradient styles, dither noise, and renderers of whole regions in
// RGB (straight RGBA floats) and in CMYK inks. Also the conversion between the stored
// gradient geometry and the two handle points shown on the canvas, and the pixel
// snapping of linear and reflected layouts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "color/color.hpp"
#include "compose/core/buffer.hpp"
#include "doc/effects/gradient_style.hpp"
#include "geom/geom.hpp"
#include "raster/allocation_error.hpp"
#include "raster/surface.hpp"

namespace brevanto {

struct Fill;

// A gradient's stops prepared for sampling, N values per colour stop: (r, g, b, colour
// alpha) for RGB ramps, (c, m, y, k, colour alpha) for CMYK ramps. Built once per render
// call and only read afterwards.
template <std::size_t N>
struct RampOf {
  using Values = std::array<float, N>;
  using Convert = Values (*)(const Color& c);

  std::vector<std::pair<float, Values>> stops;       // sorted by location (stable)
  std::vector<float> midpoints;                      // stored order, one per sorted segment
  std::vector<std::pair<float, float>> opacity_stops;  // sorted by location (stable)

  // The ramp of a gradient fill with every colour stop converted by `convert`; nothing
  // when the fill is not a gradient. Locations sort in the IEEE total order (-0 before
  // +0, NaN last); equal locations keep their stored order.
  static std::optional<RampOf> with_colors(const Fill& fill, Convert convert);

  // The N values at t, the last one (colour alpha) times the opacity at t.
  Values sample(float t) const;

  bool operator==(const RampOf&) const = default;
};

extern template struct RampOf<4>;
extern template struct RampOf<5>;

// The RGB ramp: (r, g, b, colour alpha) from Color::to_rgb and the colour's alpha.
struct Ramp : RampOf<4> {
  // Nothing when the fill is not a gradient.
  static std::optional<Ramp> create(const Fill& fill);
};

// Remaps a position f within a segment so that the midpoint m (clamped to 0.05..0.95)
// lands on 0.5; within 1e-6 of 0.5 the position comes back unchanged.
float midpoint_remap(float f, float midpoint);

// A point in document pixels: a handle of a gradient on the canvas.
struct FramePoint {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const FramePoint&) const = default;
};

// The start and end handle points of a gradient laid over `frame`.
std::pair<FramePoint, FramePoint> handles(effects::GradientStyle style, const Rect& frame,
                                          float angle, float scale, float offset_x,
                                          float offset_y);

struct GradientGeometry {
  float angle = 0.0f;  // degrees
  float scale = 1.0f;
  float offset_x = 0.0f;
  float offset_y = 0.0f;
  bool operator==(const GradientGeometry&) const = default;
};

// The inverse of `handles`: the geometry whose handles are start and end. Points closer
// than 1e-4 keep `fallback_angle`; a handle distance under 0.5 counts as 0.5.
GradientGeometry from_handles(effects::GradientStyle style, FramePoint start, FramePoint end,
                              const Rect& frame, float fallback_angle);

namespace fill_layout {

// Linear and reflected gradients with their end points snapped to whole pixels (computed
// in double precision); every other style, non-finite settings and snapped lengths under
// half a pixel come back unchanged.
GradientGeometry gradient_layout(effects::GradientStyle style, const Rect& frame, float angle,
                                 float scale, float offset_x, float offset_y);

// The centre and direction a gradient laid over `frame` turns around, in single precision
// as every painter computes them: the centre after the offsets (fractions of the frame's
// sides, each side at least 1 and an empty one 1), the angle in radians (degrees times
// 0.017453292) and its cosine and sine; and the direction of the angle style's seam, the
// ray at the angle in degrees (reduced exactly, its cosine and sine taken in double
// precision, exact at every multiple of 45 degrees, where pixel centres lie on the ray).
struct Turn {
  float cx = 0.0f;
  float cy = 0.0f;
  float theta = 0.0f;
  float cos_t = 1.0f;
  float sin_t = 0.0f;
  float ray_x = 1.0f;
  float ray_y = 0.0f;  // y upwards
};
Turn turn(const Rect& frame, float angle, float offset_x, float offset_y);

// How near to its jump from 1 to 0 an angle position takes its side from the exact test.
inline constexpr float kAngleSeam = 1.0f / 1024.0f;

// The angle-style position of the point (dx, dy) from the centre (y downwards): the turn
// from the ray at `theta` clockwise, (theta - atan2(-dy, dx)) / 2pi wrapped into 0..1. On
// the ray the position jumps from 1 to 0, and an arc tangent a last bit off puts a point
// beside the ray on the other side of the jump. So within kAngleSeam of the jump the side
// comes from the sign of (-dy)·ray_x - dx·ray_y, taken exactly (products of two floats
// are exact in double precision, and their difference keeps its sign when rounded):
// positive is anticlockwise of the ray, near 1; zero (on the ray) or negative, near 0. A
// position on the wrong side becomes the end of its own side (1 or 0). Every reader that
// computes the angle (the GPU kernels too) applies this rule to the same floats, so all
// take the same side of the seam. NaN inputs give NaN.
float angle_position(const Turn& t, float dx, float dy);

}  // namespace fill_layout

// The dither noise of document pixel (x, y): within +-0.5/255, a stateless hash of the
// position, so any split of a region into tiles gives the same values.
float dither_noise(std::int32_t x, std::int32_t y);

// The quantizing levels of a document's sample type: 255 for 8-bit, 32768 for 16-bit,
// none for 32-bit float.
std::optional<float> quantize_levels(SampleType sample);

// The gradient tool's colours between two handle points: per pixel P = (x + 0.5, y + 0.5),
// with d = to - from, L = max(|d|, 1e-6) and a, b the distances of P - from along and across
// d, the position is a / L (Linear), |P - from| / L (Radial), the turn from the ray through
// `to` (Angle), |a| / L (Reflected) or (|a| + |b|) / L (Diamond); clamped to 0..1, reversed
// with `reverse`. A zero-length pair has no direction: every style but Radial gives 0. The
// colour is the ramp at that position; with dither the colour channels get the dither noise
// (clamped, not quantized). Only reads, so one value serves several threads.
struct ToolGradient {
  effects::GradientStyle style = effects::GradientStyle::Linear;
  RampOf<4> ramp;  // stops sorted by location, no midpoints; alpha already in the stops
  bool reverse = false;
  bool dither = false;
  FramePoint from;
  FramePoint to;

  // The position of pixel (x, y), 0..1.
  float position(std::int32_t x, std::int32_t y) const;
  // Straight RGBA of the pixels x0..x1-1 of row y into out.
  void row(std::int32_t y, std::int32_t x0, std::int32_t x1, std::array<float, 4>* out) const;
};

// The gradient fill rendered over `region` (laid out over `frame`), straight RGBA, row by
// row from the region's top-left; all zero for a fill that is not a gradient. With dither,
// the colour channels get the noise and, when `levels` is given, are quantized to it.
// TooLarge / OutOfMemory when the region's pixels cannot be allocated.
std::expected<PxVector, AllocationError> render_quantized(const Fill& fill,
                                                                 const Rect& region,
                                                                 const Rect& frame,
                                                                 std::optional<float> levels);

// A fill rendered as inks into a new CMYK surface (with alpha, of `sample`) over
// `region`: a solid fill as its colour in CMYK, a gradient interpolating ink values (with
// the CMYK dither, never quantized). Nothing for a pattern fill.
std::expected<std::optional<Surface>, AllocationError> render_cmyk_fill(const Fill& fill,
                                                                        const Rect& region,
                                                                        const Rect& frame,
                                                                        SampleType sample);

}  // namespace brevanto
