/*
 * Solves for a camera's white point and builds the matrices that follow from it. The calibration
 * depends on temperature, temperature on chromaticity, and chromaticity on the calibration's
 * inverse, so neutral_to_xy goes round that loop and balanced_to_xyz_d50 takes the calibration
 * where it settles. In matrix products the right-hand factor acts first. Where a matrix can't be
 * inverted, the colour-space helpers give identity, neutral_to_xy its last estimate and
 * balanced_to_xyz_d50 nothing.
 */
#include "raw/color.hpp"

#include <algorithm>
#include <cmath>

namespace brevanto::raw::color {

namespace {
constexpr Mat3 kBradford{0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
// Close to, but not the same as, the white that kD50x and kD50y give through white_from_xy, which
// is about (0.9643, 1, 0.8251).
constexpr Vec3 kD50Target{0.9642, 1.0, 0.8249};
constexpr double kD50x = 0.3457, kD50y = 0.3585;

// w is the weight of a: 1 gives a, 0 gives b.
Mat3 blend(const Mat3& a, const Mat3& b, double w) {
  Mat3 r;
  for (int i = 0; i < 9; ++i) r[i] = w * a[i] + (1 - w) * b[i];
  return r;
}
}  // namespace

double temperature(double x, double y) {
  // For D50, n is about -0.0793 and t about 5001. A y of 0.1858 divides by zero, which the finite
  // test below turns into 5000.
  const double n = (x - 0.332) / (0.1858 - y);
  double t = 449 * n * n * n + 3525 * n * n + 6823.3 * n + 5520.33;
  if (!std::isfinite(t)) return 5000;
  return std::clamp(t, 2000.0, 50000.0);
}

Vec3 white_from_xy(double x, double y) {
  // std::max would let a NaN y through, because its comparison is false, hence the separate test.
  const double yy = std::isnan(y) ? 1e-6 : std::max(y, 1e-6);
  return {x / yy, 1.0, (1 - x - y) / yy};
}

Mat3 mul(const Mat3& a, const Mat3& b) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
  return r;
}

Vec3 mul(const Mat3& a, const Vec3& v) {
  return {a[0] * v[0] + a[1] * v[1] + a[2] * v[2], a[3] * v[0] + a[4] * v[1] + a[5] * v[2],
          a[6] * v[0] + a[7] * v[1] + a[8] * v[2]};
}

Mat3 diag(const Vec3& v) { return {v[0], 0, 0, 0, v[1], 0, 0, 0, v[2]}; }

std::optional<Mat3> invert(const Mat3& m) {
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
  const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  // The limit is absolute, so tiny entries count as singular: a diagonal of 1e-5 has determinant
  // 1e-15.
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
  const double k = 1 / det;
  Mat3 r{(e * i - f * h) * k, (c * h - b * i) * k, (b * f - c * e) * k,
         (f * g - d * i) * k, (a * i - c * g) * k, (c * d - a * f) * k,
         (d * h - e * g) * k, (b * g - a * h) * k, (a * e - b * d) * k};
  for (double v : r)
    if (!std::isfinite(v)) return std::nullopt;
  return r;
}

// Converts to cone responses, scales each by dst / src and converts back, so src lands on dst.
Mat3 bradford(const Vec3& src, const Vec3& dst) {
  const Vec3 rs = mul(kBradford, src), rd = mul(kBradford, dst);
  // The negated >= also catches NaN; a response near zero would blow up the ratio.
  for (double v : rs)
    if (!(std::fabs(v) >= 1e-9)) return kIdentity;
  const auto inv = invert(kBradford);
  // Dereferenced without a test because kBradford is constant and its determinant is about 1.79.
  return mul(*inv, mul(diag({rd[0] / rs[0], rd[1] / rs[1], rd[2] / rs[2]}), kBradford));
}

Mat3 rgb_to_xyz(double xr, double yr, double xg, double yg, double xb, double yb, double wx, double wy) {
  const double xs[3] = {xr, xg, xb}, ys[3] = {yr, yg, yb};
  Mat3 p{};
  for (int i = 0; i < 3; ++i) {
    const double y = std::max(ys[i], 1e-6);
    p[i] = xs[i] / y;
    p[3 + i] = 1;
    p[6 + i] = (1 - xs[i] - ys[i]) / y;
  }
  // Each column of p is a primary at Y = 1. Solving p * s = white finds the amounts that make RGB
  // (1, 1, 1) hit the white point; collinear primaries have no solution.
  const auto inv = invert(p);
  if (!inv) return kIdentity;
  return mul(p, diag(mul(*inv, white_from_xy(wx, wy))));
}

Mat3 srgb_to_xyz_d50() {
  return mul(bradford(white_from_xy(0.3127, 0.3290), white_from_xy(kD50x, kD50y)),
             rgb_to_xyz(0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290));
}

Mat3 xyz_d50_to_prophoto() {
  return invert(rgb_to_xyz(0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001, kD50x, kD50y)).value_or(kIdentity);
}

std::optional<CalibrationAt> ColorInfo::at(double t) const {
  if (calibrations.empty()) return std::nullopt;
  Mat3 cm, cc;
  std::optional<Mat3> fm;
  if (calibrations.size() == 1) {
    cm = calibrations[0].color_matrix;
    cc = calibrations[0].camera_calibration;
    fm = calibrations[0].forward_matrix;
  } else if (calibrations.size() == 2) {
    const Calibration& c1 = calibrations[0];
    const Calibration& c2 = calibrations[1];
    const double t1 = c1.temperature, t2 = c2.temperature;
    double w;
    // w belongs to the first calibration and is linear in 1 / t. With t1 = 2850, t2 = 6500 and t =
    // 4000 it is about 0.49. Temperatures within 1 K skip the division by a near-zero difference.
    if (t <= t1 || std::fabs(t1 - t2) <= 1) w = 1;
    else if (t >= t2) w = 0;
    else w = std::clamp((1 / t - 1 / t2) / (1 / t1 - 1 / t2), 0.0, 1.0);
    cm = blend(c1.color_matrix, c2.color_matrix, w);
    cc = blend(c1.camera_calibration, c2.camera_calibration, w);
    if (c1.forward_matrix && c2.forward_matrix) fm = blend(*c1.forward_matrix, *c2.forward_matrix, w);
  } else {
    cm = calibrations[0].color_matrix;
    cc = calibrations[0].camera_calibration;
    if (calibrations[0].forward_matrix && calibrations[1].forward_matrix) fm = calibrations[0].forward_matrix;
  }
  const Mat3 ab = analog_balance ? diag(*analog_balance) : kIdentity;
  CalibrationAt r;
  r.forward_matrix = fm;
  // Kept apart from xyz_to_camera because balanced_to_xyz_d50 inverts it alone when a forward
  // matrix exists.
  r.balance = mul(ab, cc);
  r.xyz_to_camera = mul(r.balance, cm);
  return r;
}

// Fixed-point iteration from D50. The scale of n cancels in the division by s. With one
// calibration the matrix is constant, so the second pass repeats the first result and stops.
std::array<double, 2> ColorInfo::neutral_to_xy(const Vec3& n) const {
  double x = kD50x, y = kD50y;
  for (int it = 1; it <= 30; ++it) {
    const auto c = at(temperature(x, y));
    if (!c) return {x, y};
    const auto inv = invert(c->xyz_to_camera);
    if (!inv) return {x, y};
    const Vec3 xyz = mul(*inv, n);
    const double s = xyz[0] + xyz[1] + xyz[2];
    if (!std::isfinite(s) || s <= 1e-9) return {x, y};
    const double cx = xyz[0] / s, cy = xyz[1] / s;
    if (!(cx >= 0 && cx < 1 && cy >= 0 && cy < 1)) return {x, y};
    if (std::fabs(cx - x) + std::fabs(cy - y) < 1e-7 || it == 30) return {cx, cy};
    x = cx;
    y = cy;
  }
  return {x, y};
}

std::optional<Vec3> ColorInfo::xy_to_neutral(double x, double y) const {
  const auto c = at(temperature(x, y));
  if (!c) return std::nullopt;
  const Vec3 n = mul(c->xyz_to_camera, white_from_xy(x, y));
  double m = -INFINITY;
  for (double v : n)
    if (!std::isnan(v)) m = std::max(m, v);
  if (!(m > 1e-9)) return std::nullopt;
  // The maximum skipped NaN, so NaN and infinite channels are rejected here.
  for (double v : n)
    if (!std::isfinite(v)) return std::nullopt;
  return Vec3{n[0] / m, n[1] / m, n[2] / m};
}

std::optional<Mat3> ColorInfo::balanced_to_xyz_d50(const Vec3& n) const {
  for (double v : n)
    if (!(v > 0)) return std::nullopt;
  const double mx = std::max({n[0], n[1], n[2]});
  const Vec3 np{n[0] / mx, n[1] / mx, n[2] / mx};
  const auto [x, y] = neutral_to_xy(n);
  const auto c = at(temperature(x, y));
  if (!c) return std::nullopt;
  Mat3 m;
  // Both branches start with diag(np), which turns balanced (1, 1, 1) back into the camera
  // neutral. Here the 1 / r factors then make that neutral equal in all channels, as input to the
  // forward matrix; otherwise the inverse colour matrix gives XYZ, adapted from the estimated
  // white to D50.
  if (c->forward_matrix) {
    const auto binv = invert(c->balance);
    if (!binv) return std::nullopt;
    const Vec3 r = mul(*binv, n);
    for (double v : r)
      if (!(v > 0)) return std::nullopt;
    m = mul(mul(mul(*c->forward_matrix, diag({1 / r[0], 1 / r[1], 1 / r[2]})), *binv), diag(np));
  } else {
    const auto xinv = invert(c->xyz_to_camera);
    if (!xinv) return std::nullopt;
    m = mul(mul(bradford(white_from_xy(x, y), kD50Target), *xinv), diag(np));
  }
  // The Y of balanced (1, 1, 1). Dividing by it gives white Y = 1 and cancels the scale left by
  // mx.
  const double s = m[3] + m[4] + m[5];
  if (!(s > 1e-9) || !std::isfinite(s)) return std::nullopt;
  for (double& v : m) v /= s;
  return m;
}

}  // namespace brevanto::raw::color
