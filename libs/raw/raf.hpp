// The Fujifilm RAF decoder (uncompressed data only): the big-endian header's three regions,
// the tagged records describing the sensor, and the Fuji raw directory of the CFA TIFF whose
// 16-bit or packed 12- and 14-bit samples lie in a Bayer or 6 x 6 X-Trans layout.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "raw/error.hpp"
#include "raw/sensor.hpp"

namespace brevanto::raw::raf {

Result<sensor::Sensor> decode(std::span<const std::uint8_t> bytes, const Limits& limits);

struct Record {
  std::uint16_t tag = 0;
  std::vector<std::uint8_t> data;
};

// At most 512 records of the header's record list, up to the first that does not fit.
std::vector<Record> records(std::span<const std::uint8_t> bytes);

std::optional<sensor::Cfa> layout_cfa(const std::vector<Record>& recs);

enum class Mode : std::uint8_t { Be16, Le16, Packed12, Packed14 };

std::vector<std::uint16_t> unpack(std::span<const std::uint8_t> data, std::size_t width, std::size_t height, Mode mode);

struct PreviewExif {
  std::optional<std::string> make, model;
  std::optional<std::uint16_t> orientation;
};
PreviewExif preview_exif(std::span<const std::uint8_t> bytes);

}  // namespace brevanto::raw::raf
