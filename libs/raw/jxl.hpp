// JPEG XL compressed strips and tiles (compression 52546, DNG 1.7) through libjxl: the
// samples of one segment as 16-bit values at the directory's bit depth, the decoder's
// memory capped for the segment's size.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "raw/error.hpp"

namespace brevanto::raw::jxl {

// The samples of a segment of `width` x `height` (the full tile height for tiles, the rows
// inside the image for strips), `spp` samples a pixel, as rows of width x spp values,
// padded with zeros to width x `full_height` x spp.
Result<std::vector<std::uint16_t>> decode_segment(std::span<const std::uint8_t> run, std::size_t width,
                                                  std::size_t height, std::size_t full_height, std::size_t spp,
                                                  std::uint32_t bits, const Limits& limits);

}  // namespace brevanto::raw::jxl
