// Rewrites the loop filter of a VP8 key frame: the frame tag and the first partition are
// coded anew with our boolean coder, the filter fields replaced and every other element
// (segmentation, quantiser indices, coefficient probability updates, skip flags and the
// modes of every macroblock) carried over unchanged; the token partitions stay byte for
// byte as they were, so the reconstruction before filtering is the same picture.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace brevanto::codecs::vp8 {

// The loop filter a frame of quantiser index `qi` (0 to 127) gets: the normal filter,
// sharpness 0, level 0 at index 0 and min(qi / 2, 59) + 4 above it.
std::uint8_t loop_filter_level(int qi);

struct RecodeError {
  enum class Kind { Malformed, PartitionTooLarge };
  Kind kind = Kind::Malformed;
  std::string message;
};

// The largest first partition the frame tag's 19-bit size field holds.
inline constexpr std::size_t kMaxFirstPartition = 524287;

// `frame` is a whole VP8 key frame (the payload of a "VP8 " chunk). The result carries
// version 0 and show_frame in its tag, the normal loop filter at loop_filter_level of the
// frame's own y_ac_qi, sharpness 0 and no loop-filter deltas. A frame that cannot be read
// (short, not a key frame, sizes past its end, a truncated first partition) is Malformed;
// a re-coded first partition over kMaxFirstPartition bytes is PartitionTooLarge.
std::expected<std::vector<std::uint8_t>, RecodeError> recode_loop_filter(std::span<const std::uint8_t> frame);

}  // namespace brevanto::codecs::vp8
