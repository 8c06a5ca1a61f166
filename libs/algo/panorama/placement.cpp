/*
 * Carries points between a source image and the canvas in both directions. Going forward, project
 * runs first and the matrix second; inverse undoes the matrix and hands the surface point to
 * unproject, which undoes projection and then distortion. A formula changed in project therefore
 * needs its counterpart changed in unproject.
 */
#include "algo/panorama/placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brevanto::panorama {

// The index found becomes the enumerator, so kLayoutNames must keep the order of Layout.
std::optional<Layout> parse_layout(std::string_view name) {
  for (std::size_t i = 0; i < kLayoutNames.size(); ++i)
    if (kLayoutNames[i] == name) return static_cast<Layout>(i);
  return std::nullopt;
}

std::string_view layout_name(Layout l) { return kLayoutNames[static_cast<std::size_t>(l)]; }

Point2 Placement::project(double x, double y) const {
  double u = x - centre[0], v = y - centre[1];
  const double f = focal, k = distortion;
  if (k != 0.0) {
    // Measuring the radius in focal lengths makes k independent of image size: with k = 0.1, a
    // point 1 focal length out moves to 1.1.
    const double s = 1.0 + k * (u * u + v * v) / (f * f);
    u *= s;
    v *= s;
  }
  switch (projection) {
    case Projection::Plane:
      return {u, v};
    case Projection::Cylinder:
      return {f * std::atan2(u, f), f * v / std::hypot(u, f)};
    case Projection::Sphere:
      return {f * std::atan2(u, f), f * std::atan2(v, std::hypot(u, f))};
  }
  return {u, v};
}

Point2 Placement::forward(double x, double y) const {
  const auto [u, v] = project(x, y);
  const auto& h = matrix.m;
  const double w = h[6] * u + h[7] * v + h[8];
  return {(h[0] * u + h[1] * v + h[2]) / w, (h[3] * u + h[4] * v + h[5]) / w};
}

std::optional<Point2> Placement::inverse(double X, double Y) const {
  const auto& h = matrix.m;
  const double h00 = h[0], h01 = h[1], h02 = h[2], h10 = h[3], h11 = h[4], h12 = h[5], h20 = h[6], h21 = h[7],
               h22 = h[8];
  const double det = h00 * (h11 * h22 - h12 * h21) + h01 * (h12 * h20 - h10 * h22) + h02 * (h10 * h21 - h11 * h20);
  if (!(std::fabs(det) >= 1e-12)) return std::nullopt;
  // This is the reciprocal of forward's divisor, so it must be positive; the negated comparison
  // also rejects NaN.
  const double w = ((h10 * h21 - h11 * h20) * X + (h01 * h20 - h00 * h21) * Y + (h00 * h11 - h01 * h10)) / det;
  if (!(w > 1e-12)) return std::nullopt;
  const double u = ((h11 * h22 - h12 * h21) * X + (h21 * h02 - h22 * h01) * Y + (h12 * h01 - h11 * h02)) / det / w;
  const double v = ((h12 * h20 - h10 * h22) * X + (h22 * h00 - h20 * h02) * Y + (h02 * h10 - h12 * h00)) / det / w;
  return unproject(u, v);
}

std::optional<Point2> Placement::unproject(double u, double v) const {
  const double f = focal, k = distortion;
  if (projection == Projection::Cylinder) {
    const double t = u / f;
    if (!(std::fabs(t) < 1.55)) return std::nullopt;
    u = f * std::tan(t);
    // The cosine undoes project's division by hypot(u, f), which equals f / cos(t).
    v = v / std::cos(t);
  } else if (projection == Projection::Sphere) {
    const double t = u / f, p = v / f;
    if (!(std::fabs(t) < 1.55) || !(std::fabs(p) < 1.55)) return std::nullopt;
    u = f * std::tan(t);
    v = f * std::tan(p) / std::cos(t);
  }
  if (k != 0.0) {
    const double rd = std::hypot(u, v);
    if (rd > 1e-9) {
      // Newton's method solves r (1 + k r² / f²) = rd from r = rd: for f = 1, k = 0.1, rd = 1.1
      // the first step gives about 1.002, near the root 1.
      double r = rd;
      for (int step = 0; step < 8; ++step) {
        const double d = 1.0 + 3.0 * k * r * r / (f * f);
        if (std::fabs(d) < 1e-9) break;
        r = r - (r * (1.0 + k * r * r / (f * f)) - rd) / d;
      }
      if (!std::isfinite(r) || !(r > 0.0)) return std::nullopt;
      u = u * r / rd;
      v = v * r / rd;
    }
  }
  return Point2{u + centre[0], v + centre[1]};
}

std::array<double, 4> Placement::bounds(double width, double height) const {
  constexpr double kBig = std::numeric_limits<double>::max();
  std::array<double, 4> b{kBig, kBig, -kBig, -kBig};
  const auto widen = [&](double x, double y) {
    const auto [X, Y] = forward(x, y);
    if (!std::isfinite(X) || !std::isfinite(Y)) return;
    b[0] = std::min(b[0], X);
    b[1] = std::min(b[1], Y);
    b[2] = std::max(b[2], X);
    b[3] = std::max(b[3], Y);
  };
  // A straight side can curve on the canvas, so the corners alone could miss the extremes.
  for (int i = 0; i <= 32; ++i) {
    const double t = static_cast<double>(i) / 32.0;
    widen(width * t, 0.0);
    widen(width * t, height);
    widen(0.0, height * t);
    widen(width, height * t);
  }
  return b;
}

Placement Placement::scaled(double s) const {
  Placement p = *this;
  p.focal *= s;
  p.centre = {centre[0] * s, centre[1] * s};
  // Rescales the matrix so that forward of (s x, s y) is s times the old result; s must not be 0.
  p.matrix.m[2] *= s;
  p.matrix.m[5] *= s;
  p.matrix.m[6] /= s;
  p.matrix.m[7] /= s;
  return p;
}

}  // namespace brevanto::panorama
