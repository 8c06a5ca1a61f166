// The camera look: a matrix from white-balanced camera values to XYZ (D50) and a tone
// curve in square-root space, which development uses in place of a colour calibration.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "raw/color.hpp"

namespace brevanto::raw::look {

struct ToneCurve {
  std::vector<std::pair<double, double>> points;  // square-root space, first (0, 0)

  // From points in linear space: 2..256 finite points in [0, 1], x strictly increasing, y
  // never decreasing, the first exactly (0, 0).
  static std::optional<ToneCurve> create(const std::vector<std::pair<double, double>>& linear);
  double at(double u) const;
};

struct CameraLook {
  std::optional<ToneCurve> curve;
  color::Mat3 matrix = color::kIdentity;
  double delta_e = 0;
  double fallback_delta_e = 0;

  bool is_usable() const;
};

}  // namespace brevanto::raw::look
