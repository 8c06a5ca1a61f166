// The bounds every decode runs under. Readers call check_bytes as soon as a header tells
// width, height and pixel size, before anything large is allocated.
#pragma once

#include <cstdint>
#include <expected>

#include "codecs/error.hpp"

namespace brevanto::codecs {

struct Limits {
  std::uint64_t max_pixels = 1073741824ull;  // 2^30
  std::uint64_t max_alloc = 8589934592ull;   // 8 GiB of decoded samples; also the side-data budget
  std::uint32_t max_width = 262144;
  std::uint32_t max_height = 262144;
  bool keep_orientation = false;  // keep the stored pixel order instead of turning upright

  // Zero size, then dimensions, pixel count and byte count, each bound inclusive.
  std::expected<void, CodecError> check_bytes(std::uint32_t w, std::uint32_t h, std::uint64_t bpp) const;
  std::expected<void, CodecError> check(std::uint32_t w, std::uint32_t h, ChannelLayout l, SampleType s) const;
};

}  // namespace brevanto::codecs
