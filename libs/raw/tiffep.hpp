// The decoder of TIFF-based raws that keep their sensor data in an ordinary colour-filter
// directory: Nikon NEF and NRW, Sony ARW, Pentax and Ricoh PEF and other TIFF/EP raws. The
// raw directory is the largest CFA directory; its samples come from the Nikon or Sony
// compressed readers or the general strip and tile reader, and the frame's levels, white
// balance and crop from standard tags, Sony's private tags and the Nikon maker note.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "raw/error.hpp"
#include "raw/sensor.hpp"
#include "raw/tiff.hpp"

namespace brevanto::raw::tiffep {

Result<sensor::Sensor> decode(const tiff::Tiff& t, std::uint8_t format, const Limits& limits);

// The colour filter of the raw directory's CFARepeatPatternDim / CFAPattern, else of the
// first Exif CFAPattern among `ifds`; origin (0, 0).
std::optional<sensor::Cfa> cfa(const tiff::Tiff& t, std::span<const tiff::Entry> raw, const std::vector<tiff::Ifd>& ifds);

// Four black values given red, green, green, blue placed on the image positions (0, 0),
// (1, 0), (0, 1), (1, 1) by the pattern's colours.
std::optional<std::array<float, 4>> rggb_by_position(const sensor::Cfa& c, std::span<const double> values);

// The white-level estimate from the highlight plateau (as `cr2::clip_level`).
double estimated_white(std::span<const std::uint16_t> samples, std::uint32_t bits);

}  // namespace brevanto::raw::tiffep
