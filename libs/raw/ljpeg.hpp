// The lossless JPEG decoder (process 14: SOF3, Huffman-coded differences from one of the
// seven spatial predictors, restart intervals, point transform) of CR2 files and of DNG
// strips and tiles of compression 7. Every other JPEG process is refused with its reason.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "raw/error.hpp"

namespace brevanto::raw::ljpeg {

struct Huffman {
  std::vector<std::uint16_t> lookup;  // 8192 entries: (length << 8) | symbol for codes of <= 13 bits
  std::vector<std::int32_t> fast;     // 8192 entries: (difference << 8) | bits taken, 0 for the slow path
  std::vector<std::uint8_t> symbols;
  std::array<std::int64_t, 17> valptr{};
  std::array<std::int32_t, 17> maxcode{};
  std::array<std::uint32_t, 17> mincode{};
};

struct Scan {
  std::vector<Huffman> tables;  // one per scan component, scan order
  std::span<const std::uint8_t> data;
  std::uint32_t width = 0, height = 0, components = 0, precision = 0;
  std::uint32_t restart_interval = 0;
  std::uint8_t predictor = 0, point_transform = 0;
};

struct Frame {
  std::uint32_t width = 0, height = 0, components = 0, precision = 0;
  std::vector<std::uint16_t> samples;  // line after line, components of a pixel adjacent
};

Result<Scan> parse(std::span<const std::uint8_t> stream);
Result<Frame> decode(std::span<const std::uint8_t> stream, std::uint64_t max_samples);

}  // namespace brevanto::raw::ljpeg
