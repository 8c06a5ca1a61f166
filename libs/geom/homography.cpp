/*
 * Builds the projective matrix that carries a rectangle onto four corners, and runs that mapping
 * backwards to straighten a quad. The forward construction solves for the unit square and folds
 * the rectangle's offset and scale into the matrix. Straightening first demands finite positive
 * sizes and a convex quad, then inverts the forward matrix, and a refusal at any stage comes back
 * as an empty optional.
 */
#include "geom/homography.hpp"

#include <cmath>

namespace brevanto {

std::optional<Homography> Homography::rect_to_quad(double x0, double y0, double x1, double y1,
                                                   const Quad& q) {
  const double rw = x1 - x0, rh = y1 - y0;
  if (!(rw > 0.0) || !(rh > 0.0)) return std::nullopt;
  const auto& [p0, p1, p2, p3] = q;
  // The unit square (0,0), (1,0), (1,1), (0,1) onto p0 ... p3.
  const double sx = p0[0] - p1[0] + p2[0] - p3[0];
  const double sy = p0[1] - p1[1] + p2[1] - p3[1];
  double gx = 0.0, gy = 0.0;
  double a = p1[0] - p0[0], d = p1[1] - p0[1], b = p3[0] - p0[0], e = p3[1] - p0[1];
  // The sums vanish when p0 + p2 equals p1 + p3, a parallelogram; gx and gy then stay 0 and the
  // plain edge vectors above suffice.
  if (!(std::fabs(sx) < 1e-12 && std::fabs(sy) < 1e-12)) {
    const double dx1 = p1[0] - p2[0], dy1 = p1[1] - p2[1];
    const double dx2 = p3[0] - p2[0], dy2 = p3[1] - p2[1];
    const double den = dx1 * dy2 - dy1 * dx2;
    if (!(std::fabs(den) >= 1e-12)) return std::nullopt;
    // For corners (0,0), (4,0), (3,2), (1,2): sx = -2, sy = 0, den = -4, so gx = 0 and gy = 1.
    // That gives a = 4, b = 2, e = 4, and (1,1) lands on (6/2, 4/2) = (3,2).
    gx = (sx * dy2 - dx2 * sy) / den;
    gy = (dx1 * sy - sx * dy1) / den;
    a = p1[0] - p0[0] + gx * p1[0];
    d = p1[1] - p0[1] + gx * p1[1];
    b = p3[0] - p0[0] + gy * p3[0];
    e = p3[1] - p0[1] + gy * p3[1];
  }
  // Composed with u = (x - x0) / rw, v = (y - y0) / rh.
  return Homography{{a / rw, b / rh, p0[0] - x0 * a / rw - y0 * b / rh,  //
                     d / rw, e / rh, p0[1] - x0 * d / rw - y0 * e / rh,  //
                     gx / rw, gy / rh, 1.0 - x0 * gx / rw - y0 * gy / rh}};
}

Homography Homography::mul(const Homography& a, const Homography& b) {
  Homography out;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      out.m[r * 3 + c] = a.m[r * 3] * b.m[c] + a.m[r * 3 + 1] * b.m[3 + c] + a.m[r * 3 + 2] * b.m[6 + c];
  return out;
}

std::optional<Homography> Homography::inverse() const {
  const auto& h = m;
  // Cofactors of the first row, used twice: for the determinant and, transposed, as the first
  // column of the inverse.
  const double c0 = h[4] * h[8] - h[5] * h[7];
  const double c1 = h[5] * h[6] - h[3] * h[8];
  const double c2 = h[3] * h[7] - h[4] * h[6];
  const double det = h[0] * c0 + h[1] * c1 + h[2] * c2;
  if (!(std::fabs(det) >= 1e-12)) return std::nullopt;
  return Homography{{c0 / det, (h[2] * h[7] - h[1] * h[8]) / det, (h[1] * h[5] - h[2] * h[4]) / det,
                     c1 / det, (h[0] * h[8] - h[2] * h[6]) / det, (h[2] * h[3] - h[0] * h[5]) / det,
                     c2 / det, (h[1] * h[6] - h[0] * h[7]) / det, (h[0] * h[4] - h[1] * h[3]) / det}};
}

std::array<double, 2> Homography::map(double x, double y) const {
  const double w = m[6] * x + m[7] * y + m[8];
  return {(m[0] * x + m[1] * y + m[2]) / w, (m[3] * x + m[4] * y + m[5]) / w};
}

bool convex_quad(const Quad& q) {
  for (const auto& p : q)
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return false;
  double area2 = 0.0;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& prev = q[(i + 3) % 4];
    const auto& cur = q[i];
    const auto& next = q[(i + 1) % 4];
    const double ix = cur[0] - prev[0], iy = cur[1] - prev[1];
    const double ox = next[0] - cur[0], oy = next[1] - cur[1];
    // Cross product of incoming and outgoing edge, compared with a multiple of both lengths so the
    // test does not depend on scale. A repeated corner gives 0 > 0 and is refused.
    const double cross = ix * oy - iy * ox;
    // A NaN cross product fails the comparison.
    if (!(cross > 0.001 * std::hypot(ix, iy) * std::hypot(ox, oy))) return false;
    area2 += cur[0] * next[1] - cur[1] * next[0];
  }
  // The shoelace sum is twice the area: a unit square sums to exactly 2 and passes. An overflowed
  // sum is refused.
  return std::isfinite(area2) && area2 >= 2.0;
}

std::optional<Homography> quad_to_rect(const Quad& quad, double width, double height) {
  if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0.0) || !(height > 0.0)) return std::nullopt;
  if (!convex_quad(quad)) return std::nullopt;
  const std::optional<Homography> h = Homography::rect_to_quad(0.0, 0.0, width, height, quad);
  if (!h) return std::nullopt;
  // Can still be empty for a convex quad, because the determinant limit is absolute.
  return h->inverse();
}

std::pair<double, double> quad_size(const Quad& q) {
  auto len = [](const std::array<double, 2>& a, const std::array<double, 2>& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1]);
  };
  return {(len(q[1], q[0]) + len(q[2], q[3])) / 2.0, (len(q[3], q[0]) + len(q[2], q[1])) / 2.0};
}

}  // namespace brevanto
