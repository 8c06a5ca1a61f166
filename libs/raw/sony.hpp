// Sony compressed ARW (compression 32767): rows of 32-pixel groups, each two 16-byte blocks
// of 16 same-colour pixels coded as a range and 7-bit offsets, mapped through the tone curve
// of tag 28688.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "raw/error.hpp"
#include "raw/tiff.hpp"

namespace brevanto::raw::sony {

// The 16 values (11 bits) of one block given as its two little-endian 64-bit words.
std::array<std::uint16_t, 16> decode_block(std::uint64_t lo, std::uint64_t hi);

// The 2048-entry tone table of the knots k0 <= k1 <= k2 <= k3 <= 16384; absent otherwise.
std::optional<std::vector<std::uint16_t>> tone_table(std::span<const std::uint32_t> knots);

// The 14-bit samples of the raw directory.
Result<std::vector<std::uint16_t>> read_craw(const tiff::Tiff& t, std::span<const tiff::Entry> raw, const Limits& limits);

}  // namespace brevanto::raw::sony
