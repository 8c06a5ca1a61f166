// The DNG decoder: the raw directory chosen among all directories, its samples read by the
// plane reader, and everything development needs collected from the raw directory and
// IFD 0 (active area, colour filter, default crop, linearisation, black and white levels,
// colour calibrations, white balance, baseline exposure, camera names, orientation, the
// gain maps of OpcodeList2). Features not applied become warnings in the frame.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "raw/color.hpp"
#include "raw/error.hpp"
#include "raw/sensor.hpp"
#include "raw/tiff.hpp"

namespace brevanto::raw::dng {

Result<sensor::Sensor> decode(const tiff::Tiff& t, const Limits& limits);

// A crop value rounded half away from zero: "invalid DNG {name}" when not finite or
// negative, "DNG {name} is not representable" at 2^64 or more.
Result<std::uint64_t> crop_value(std::string_view name, double v);

// Nine finite values of the tag, row by row.
std::optional<color::Mat3> matrix(const tiff::Tiff& t, std::span<const tiff::Entry> ifd, std::uint16_t tag);

// The illuminant temperature of an EXIF light-source code; `fallback` for 5..8 and unknown.
double illuminant_kelvin(std::optional<std::uint32_t> code, double fallback);

}  // namespace brevanto::raw::dng
