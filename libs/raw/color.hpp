// The camera colour model: DNG-style calibrations interpolated by colour temperature, the
// white point of a camera neutral and back, the matrix from white-balanced camera values to
// XYZ (D50), and the fixed 3 x 3 colorimetry helpers. Matrices are nine doubles in row
// order acting on column vectors. Nothing fails loudly: an unsound result is absent.
#pragma once

#include <array>
#include <optional>
#include <vector>

namespace brevanto::raw::color {

using Mat3 = std::array<double, 9>;
using Vec3 = std::array<double, 3>;

inline constexpr Mat3 kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

struct Calibration {
  std::optional<Mat3> forward_matrix;
  double temperature = 0;
  Mat3 color_matrix = kIdentity;
  Mat3 camera_calibration = kIdentity;
  bool operator==(const Calibration&) const = default;
};

struct CalibrationAt {
  std::optional<Mat3> forward_matrix;
  Mat3 xyz_to_camera = kIdentity;
  Mat3 balance = kIdentity;
};

struct ColorInfo {
  std::optional<Vec3> analog_balance;
  std::optional<Vec3> as_shot_neutral;
  std::optional<std::array<double, 2>> as_shot_white_xy;
  std::vector<Calibration> calibrations;

  std::optional<CalibrationAt> at(double kelvin) const;
  std::array<double, 2> neutral_to_xy(const Vec3& neutral) const;
  std::optional<Vec3> xy_to_neutral(double x, double y) const;
  std::optional<Mat3> balanced_to_xyz_d50(const Vec3& neutral) const;
};

// McCamy's correlated colour temperature, clamped to 2000..50000 K, 5000 when not finite.
double temperature(double x, double y);
Vec3 white_from_xy(double x, double y);
Mat3 rgb_to_xyz(double xr, double yr, double xg, double yg, double xb, double yb, double wx, double wy);
Mat3 srgb_to_xyz_d50();
Mat3 xyz_d50_to_prophoto();
Mat3 mul(const Mat3& a, const Mat3& b);
Vec3 mul(const Mat3& a, const Vec3& v);
std::optional<Mat3> invert(const Mat3& a);
Mat3 bradford(const Vec3& src, const Vec3& dst);
Mat3 diag(const Vec3& v);

}  // namespace brevanto::raw::color
