// The sensor data of one raw directory and of one decoded frame: the colour-filter layout
// (`Cfa`), the black levels, the 16-bit plane read from a directory's strips or tiles
// (uncompressed bit-packed, deflate, lossless JPEG, lossy JPEG) and `Sensor`, the decoded
// frame every format decoder fills and development reads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "raw/color.hpp"
#include "raw/error.hpp"
#include "raw/opcodes.hpp"
#include "raw/tiff.hpp"

namespace brevanto::raw::sensor {

struct Cfa {
  std::vector<std::uint8_t> pattern;  // row by row, `width` a row: 0 red, 1 green, 2 blue
  std::size_t width = 1, height = 1;
  std::size_t x0 = 0, y0 = 0;  // image position of pattern cell (0, 0)

  // The colour at image position (x, y); an index past the pattern reads green.
  std::uint8_t at(std::size_t x, std::size_t y) const;
  static std::optional<Cfa> bayer(std::string_view letters);
  std::array<std::uint8_t, 4> phase(std::size_t x, std::size_t y) const;
  bool is_bayer() const;
  bool operator==(const Cfa&) const = default;
};

struct BlackLevels {
  std::vector<float> values;  // rows x cols cells of samples_per_pixel values
  std::size_t rows = 1, cols = 1;
  std::vector<float> delta_h, delta_v;

  static BlackLevels uniform(float v) { return {{v}, 1, 1, {}, {}}; }
  // The black of sample s at active-area position (x', y').
  float at(std::size_t s, std::size_t spp, std::size_t xa, std::size_t ya) const;
};

struct Plane {
  std::vector<std::uint16_t> samples;
  std::size_t width = 0, height = 0, samples_per_pixel = 1;
  std::uint32_t bits_per_sample = 1;
};

struct Segment {
  std::size_t x = 0, y = 0, width = 0, height = 0;
  std::uint64_t offset = 0, byte_count = 0;
};

struct Rect {
  std::size_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

// One decoded raw frame.
struct Sensor {
  std::optional<color::Vec3> analog_balance;
  std::optional<color::Vec3> as_shot_neutral;
  std::optional<std::array<double, 2>> as_shot_white_xy;
  std::vector<color::Calibration> calibrations;
  std::optional<color::Vec3> camera_wb;
  std::vector<std::uint16_t> data;
  BlackLevels black = BlackLevels::uniform(0);
  std::vector<opcodes::GainMap> gain_maps;
  std::vector<std::pair<float, float>> tone_curve;
  std::vector<std::string> warnings;
  std::optional<std::string> make, model;
  std::optional<Cfa> cfa;
  std::optional<std::vector<std::uint16_t>> linearization;
  std::size_t width = 0, height = 0, samples_per_pixel = 1;
  Rect active_area, crop;
  double baseline_exposure = 0;
  std::array<float, 3> white_level{65535, 65535, 65535};
  std::uint16_t orientation = 1;
  std::uint8_t format = kDng;

  color::ColorInfo color_info() const { return {analog_balance, as_shot_neutral, as_shot_white_xy, calibrations}; }
};

Result<Plane> read_plane(const tiff::Tiff& t, std::span<const tiff::Entry> ifd, const Limits& limits, bool quad_ljpeg);
Result<std::vector<Segment>> segments(const tiff::Tiff& t, std::span<const tiff::Entry> ifd, std::size_t width,
                                      std::size_t height);
Result<std::vector<std::uint16_t>> unpack(std::span<const std::uint8_t> run, std::size_t width, std::size_t rows,
                                          std::size_t spp, std::uint32_t bits, bool little_endian);
std::vector<std::uint16_t> undelta(std::span<const std::uint16_t> samples, std::size_t spp, std::size_t row_length,
                                   std::size_t rows, std::uint32_t bits);

}  // namespace brevanto::raw::sensor
