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

#include <span>
#include <string>

#include "raw/error.hpp"

namespace brevanto::raw::sensor {
struct Sensor;
}
namespace brevanto::raw::develop {
struct DevelopOptions;
}

namespace brevanto::raw::look {

// One comparison point between the raw frame and the reference (linear ProPhoto).
struct Sample {
  color::Vec3 camera{}, target{};
  double luminance = 0, slope = 0, weight = 0;
};

// Linear ProPhoto to CIELAB against the ProPhoto white.
struct Lab {
  color::Mat3 to_xyz = color::kIdentity;
  color::Vec3 white{1, 1, 1};
  static Lab create();
  color::Vec3 lab(const color::Vec3& rgb) const;
};

color::Vec3 render(const color::Mat3& m, const std::optional<ToneCurve>& curve, const color::Vec3& camera);
double mean_delta_e(const Lab& lab, std::span<const Sample> samples, const color::Mat3& m,
                    const std::optional<ToneCurve>& curve);
std::optional<ToneCurve> fit_curve(std::span<const Sample> samples, std::span<const double> robust, const color::Mat3& m);
color::Mat3 fit_matrix(std::span<const Sample> samples, std::span<const double> robust, const std::optional<ToneCurve>& curve,
                       double lambda, const color::Mat3& prior, double gain);
std::vector<double> update_robust(std::span<const Sample> samples, const color::Mat3& m,
                                  const std::optional<ToneCurve>& curve, std::vector<double> weights);

// One paired grid cell.
struct Cell {
  color::Vec3 camera{}, target{};
  double luminance = 0, clipped_fraction = 0, weight = 0;
  bool clipped = true;
};

// The upright reference picture, 8-bit sRGB, three bytes a pixel.
struct Reference {
  std::span<const std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0;
};

std::expected<CameraLook, std::string> fit_cells(std::span<const Cell> cells, std::size_t gw, double baseline_exposure);
std::expected<CameraLook, std::string> fit_look(const sensor::Sensor& frame, const develop::DevelopOptions& options,
                                                const Reference& reference);

}  // namespace brevanto::raw::look
