// RFC 6386's boolean decoder (section 7.3), for reading back a first partition. Reading
// runs on past the end as zero bytes, as the reference decoder does; `overrun` tells how
// many such bytes were taken, so that a caller can tell a truncated partition from the
// decoder's two bytes of look-ahead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace brevanto::codecs::vp8 {

class BoolDecoder {
 public:
  explicit BoolDecoder(std::span<const std::uint8_t> bytes);
  bool get(std::uint8_t prob);
  std::uint32_t get_literal(int bits);
  // A literal magnitude followed by its sign bit (1 for negative).
  std::int32_t get_signed(int bits);
  // A value coded on `tree` with `probs` indexed by node (RFC 6386's treed_read).
  std::uint8_t get_tree(std::span<const std::int8_t> tree, std::span<const std::uint8_t> probs);
  std::size_t overrun() const { return overrun_; }

 private:
  std::uint8_t next_byte();

  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  std::size_t overrun_ = 0;
  std::uint32_t value_ = 0;
  std::uint32_t range_ = 255;
  int bit_count_ = 0;
};

}  // namespace brevanto::codecs::vp8
