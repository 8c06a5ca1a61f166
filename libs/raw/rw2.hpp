// The Panasonic RW2 decoder: "raw format 5", rows of 16-byte blocks of ten 12-bit or nine
// 14-bit samples, stored in 16384-byte chunks each rotated by 8184 bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "raw/error.hpp"
#include "raw/sensor.hpp"
#include "raw/tiff.hpp"

namespace brevanto::raw::rw2 {

Result<sensor::Sensor> decode(const tiff::Tiff& t, const Limits& limits);

// `width` x `height` samples of the packed data starting at `at` in `file` (missing bytes at
// the end read as 0); `width` is a whole number of blocks.
std::vector<std::uint16_t> unpack(std::span<const std::uint8_t> file, std::uint64_t at, std::size_t width,
                                  std::size_t height, std::uint32_t bits);

}  // namespace brevanto::raw::rw2
