// The Olympus / OM Digital ORF decoder (uncompressed 16-bit data only) and the reader of
// Olympus maker-note sub-directories, which the preview reader also uses.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "raw/error.hpp"
#include "raw/sensor.hpp"
#include "raw/tiff.hpp"

namespace brevanto::raw::orf {

Result<sensor::Sensor> decode(const tiff::Tiff& t, const Limits& limits);

struct SubIfd {
  tiff::Ifd ifd;
  tiff::Tiff view;
  std::uint64_t base = 0;  // file position of the view's start
};

// The sub-directory `tag` (0x2040 image processing, 0x2020 camera settings) of the Olympus
// maker note.
std::optional<SubIfd> maker_subifd(const tiff::Tiff& t, const std::vector<tiff::Ifd>& ifds, std::uint16_t tag);

// File position and length of the camera-settings preview.
std::optional<std::pair<std::uint64_t, std::uint64_t>> preview_range(const tiff::Tiff& t);

}  // namespace brevanto::raw::orf
