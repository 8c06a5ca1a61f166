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

// Decoded bytes a reader may allocate for an image before the file has shown that it holds
// the data for them. Beyond this, a header alone (a truncated file, a damaged or forged size
// field) must not make a reader allocate and fill the whole declared image.
inline constexpr std::uint64_t kUnbackedBudget = 67108864;  // 64 MiB

// Called by a reader after `check_bytes` and before its pixel buffer is allocated.
// `declared` is the image's decoded byte count; `needed` and `held` are in a unit of the
// format's choosing: what the whole image needs, and the most that the data present in the
// file could deliver at the format's best compression. The bytes the data can fill are
// `declared` × held ÷ needed (all of them when held ≥ needed). When those fall short of
// `declared` and `declared` is above kUnbackedBudget the image is refused: limit exceeded
// "the header declares {} bytes of pixels but the file's data can fill at most {}
// (budget for unbacked pixels {})". Smaller images pass, so a short small file still opens
// with the reader's truncation warning.
std::expected<void, CodecError> check_fill(std::uint64_t declared, std::uint64_t needed, std::uint64_t held);

}  // namespace brevanto::codecs
