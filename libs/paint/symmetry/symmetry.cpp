/*
 * Turns a symmetry preset into geometry. The mode and rotation give one or two unit axes through
 * the centre, and both the mirrored stroke passes and the guide segments are built from that same
 * list, so the drawn guide matches the mirroring. The guide clips an axis against the canvas width
 * and then its height, narrowing one shared parameter range.
 */
#include "paint/symmetry/symmetry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace brevanto::paint::symmetry {

namespace {

Vec2 axis_at(double degrees) {
  const double r = degrees * (std::numbers::pi / 180.0);
  return {std::cos(r), std::sin(r)};
}

// Narrows [lo, hi] to the parameters t at which c + t·d lies within [0, extent] on one axis.
// false when the line runs parallel to that side outside the canvas.
bool clip_slab(double c, double d, double extent, double& lo, double& hi) {
  // d is one component of a unit direction. At 90° the computed cosine is about 6e-17 rather than
  // 0, so the tolerance treats it as parallel and avoids dividing by it.
  if (std::fabs(d) < 1e-12) return c >= 0.0 && c <= extent;
  const double t1 = (0.0 - c) / d;
  const double t2 = (extent - c) / d;
  // A negative d makes t1 the larger of the two, so they are sorted before narrowing.
  lo = std::max(lo, std::min(t1, t2));
  hi = std::min(hi, std::max(t1, t2));
  return true;
}

}  // namespace

std::vector<Vec2> PresetSymmetry::directions() const {
  switch (mode) {
    case SymmetryMode::Vertical:
      return {axis_at(90.0 + rotation)};
    case SymmetryMode::Horizontal:
      return {axis_at(rotation)};
    case SymmetryMode::Diagonal:
      return {axis_at(45.0 + rotation)};
    case SymmetryMode::Dual: {
      const Vec2 d = axis_at(90.0 + rotation);
      return {d, Vec2{-d[1], d[0]}};
    }
  }
  return {};
}

std::vector<std::vector<StrokePoint>> PresetSymmetry::reflected_passes(
    std::span<const StrokePoint> points) const {
  std::vector<std::vector<StrokePoint>> passes;
  const double cx = center[0], cy = center[1];
  for (const Vec2& d : directions()) {
    std::vector<StrokePoint>& pass = passes.emplace_back();
    pass.reserve(points.size());
    for (const StrokePoint& p : points) {
      const double ox = p.x - cx, oy = p.y - cy;
      // The mirror image of offset o is 2(o·d)d − o: with d = (0, 1) and o = (3, 4), k is 8 and
      // the result (−3, 4).
      const double k = 2.0 * (ox * d[0] + oy * d[1]);
      StrokePoint m = p;
      m.x = cx + d[0] * k - ox;
      m.y = cy + d[1] * k - oy;
      pass.push_back(m);
    }
  }
  // Two perpendicular mirrors in turn make a half turn.
  if (mode == SymmetryMode::Dual) {
    std::vector<StrokePoint>& pass = passes.emplace_back();
    pass.reserve(points.size());
    for (const StrokePoint& p : points) {
      StrokePoint m = p;
      m.x = 2.0 * cx - p.x;
      m.y = 2.0 * cy - p.y;
      pass.push_back(m);
    }
  }
  return passes;
}

std::vector<Segment> PresetSymmetry::segments(double width, double height) const {
  std::vector<Segment> out;
  const double cx = center[0], cy = center[1];
  for (const Vec2& d : directions()) {
    double lo = -std::numeric_limits<double>::infinity();
    double hi = std::numeric_limits<double>::infinity();
    if (!clip_slab(cx, d[0], width, lo, hi)) continue;
    if (!clip_slab(cy, d[1], height, lo, hi)) continue;
    // lo > hi means the two ranges do not overlap, so the line misses the canvas.
    if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi) continue;
    out.push_back(Segment{{cx + d[0] * lo, cy + d[1] * lo}, {cx + d[0] * hi, cy + d[1] * hi}});
  }
  return out;
}

}  // namespace brevanto::paint::symmetry
