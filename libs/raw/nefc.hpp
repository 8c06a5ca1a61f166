// Nikon compressed NEF (compression 34713): Huffman-coded differences from a two-colour
// predictor, optionally mapped through the linearisation curve of the maker note's tag 150.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "raw/error.hpp"
#include "raw/tiff.hpp"

namespace brevanto::raw::nefc {

struct Table {
  std::uint8_t version0 = 0, version1 = 0;
  std::array<std::int32_t, 4> predictors{};  // even row col 0, even row col 1, odd row col 0, odd row col 1
  std::optional<std::vector<std::uint16_t>> points;  // version "D": the curve points, absent when they overrun
  std::uint16_t point_count = 0;
  std::optional<std::uint16_t> split_row;             // read when the table is longer than 563 bytes
};

// The linearisation table in the given byte order; absent when shorter than 10 bytes.
std::optional<Table> parse_table(std::span<const std::uint8_t> bytes, bool little_endian);

// `width` x `height` samples of `bits` (12 or 14) from the compressed bytes; with a curve,
// each predicted value indexes it.
Result<std::vector<std::uint16_t>> decode(std::span<const std::uint8_t> data, std::size_t width, std::size_t height,
                                          std::uint32_t bits, const std::optional<std::vector<std::uint16_t>>& curve,
                                          std::array<std::int32_t, 4> predictors);

// The samples of the raw directory, the curve from the maker-note directory `maker` (read in
// the maker note's own view `mt`).
Result<std::vector<std::uint16_t>> read_compressed(const tiff::Tiff& t, std::span<const tiff::Entry> raw,
                                                   const tiff::Tiff& mt, std::span<const tiff::Entry> maker,
                                                   const Limits& limits);

}  // namespace brevanto::raw::nefc
