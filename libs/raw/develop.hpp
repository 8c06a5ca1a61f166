// Development of a decoded frame: raw samples normalised to black and white level and
// white-balanced, demosaiced, converted with one matrix and an encoding table into 16-bit
// ProPhoto RGB (ROMM primaries, D50, gamma 1.8), cut to the default crop and turned upright.
// Also the white-balance resolution (as shot, grey world, the caller's multipliers).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "raw/color.hpp"
#include "raw/demosaic.hpp"
#include "raw/error.hpp"
#include "raw/look.hpp"
#include "raw/sensor.hpp"

namespace brevanto::raw::develop {

using demosaic::DemosaicMethod;

struct WhiteBalance {
  enum class Kind : std::uint8_t { AsShot, Auto, Custom };
  Kind kind = Kind::AsShot;
  color::Vec3 multipliers{1, 1, 1};  // Custom only
};

struct DevelopOptions {
  WhiteBalance white_balance;
  std::optional<look::CameraLook> look;
  double exposure = 0;
  Limits limits;
  bool orient = true;
  DemosaicMethod demosaic = DemosaicMethod::Ahd;
};

struct Developed {
  std::vector<std::uint16_t> pixels;  // interleaved RGB, ProPhoto gamma 1.8
  std::vector<std::string> warnings;
  std::optional<std::string> make, model;
  std::optional<std::string> cfa_pattern;
  std::size_t frame_width = 0, frame_height = 0;
  color::Vec3 wb_multipliers{1, 1, 1};
  double baseline_exposure = 0;
  std::uint16_t orientation = 1;
  std::uint8_t format = kDng;
  std::uint32_t width = 0, height = 0;
};

struct GammaLut {
  std::vector<float> table;  // 4098 entries, indexed by sqrt(linear) x 4096
  static GammaLut with_curve(std::span<const std::pair<float, float>> points);
  static GammaLut with_tone(const std::optional<look::ToneCurve>& curve);
};

// n pixels of linear camera RGB, interleaved, into ProPhoto codes: the matrix `m` (camera to
// ProPhoto, exposure included), then `lut` interpolated at sqrt(v) x 4096 of each value v
// clamped to 0..1 (NaN encodes as 0). Eight pixels at a time where the processor has AVX2,
// four with SSE2 otherwise (raw/vector_route.hpp).
void encode_prophoto(const float m[9], const GammaLut& lut, const float* rgb, std::uint16_t* out, std::size_t n);
// The same one pixel at a time, the route for a tail shorter than the lanes and for a table
// with a non-finite entry, and the one the lane routes must equal (for the tests).
void encode_prophoto_portable(const float m[9], const GammaLut& lut, const float* rgb, std::uint16_t* out, std::size_t n);

// The normalised value of sample c of frame pixel (col, row): linearised, black subtracted,
// divided by the range to white; 0 when the range is NaN or below 1. Not clamped.
float normalized(const sensor::Sensor& s, std::size_t col, std::size_t row, std::size_t c);
// The colour of a frame site: the filter colour, or c for three-sample data.
std::uint8_t site_color(const sensor::Sensor& s, std::size_t col, std::size_t row);

Result<color::Vec3> resolve_neutral(const sensor::Sensor& s, const DevelopOptions& o, std::vector<std::string>& warnings);
color::Vec3 grey_world(const sensor::Sensor& s);

std::optional<std::vector<float>> gain_row(const sensor::Sensor& s, std::size_t row, std::size_t x0, std::size_t n,
                                           std::size_t plane);
std::vector<std::uint16_t> orient(std::vector<std::uint16_t> pixels, std::uint32_t& w, std::uint32_t& h,
                                  std::uint16_t orientation);

Result<Developed> develop_sensor(const sensor::Sensor& s, const DevelopOptions& o);

}  // namespace brevanto::raw::develop
