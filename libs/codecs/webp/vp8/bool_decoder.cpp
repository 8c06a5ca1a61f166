/*
 * Decodes bits arithmetically: value_ holds a two-byte window on the input, get compares it with a
 * split of range_, and the literal, sign and tree readers are built on get.
 */
#include "codecs/webp/vp8/bool_decoder.hpp"

namespace brevanto::codecs::vp8 {

BoolDecoder::BoolDecoder(std::span<const std::uint8_t> bytes) : bytes_(bytes) {
  value_ = std::uint32_t{next_byte()} << 8;
  value_ |= next_byte();
}

std::uint8_t BoolDecoder::next_byte() {
  if (at_ < bytes_.size()) return bytes_[at_++];
  ++overrun_;
  return 0;
}

bool BoolDecoder::get(std::uint8_t prob) {
  // The split lies between 1 and range_ - 1, so either outcome leaves a range above zero and the
  // doubling below ends. At range 255 and prob 128 it is 1 + (254 * 128 >> 8) = 128.
  const std::uint32_t split = 1 + (((range_ - 1) * prob) >> 8);
  const std::uint32_t big_split = split << 8;
  bool bit;
  if (value_ >= big_split) {
    bit = true;
    range_ -= split;
    value_ -= big_split;
  } else {
    bit = false;
    range_ = split;
  }
  while (range_ < 128) {
    value_ <<= 1;
    range_ <<= 1;
    if (++bit_count_ == 8) {
      bit_count_ = 0;
      // Eight shifts have emptied the low byte, so the new one disturbs no bits still in use.
      value_ |= next_byte();
    }
  }
  return bit;
}

std::uint32_t BoolDecoder::get_literal(int bits) {
  std::uint32_t v = 0;
  for (int b = 0; b < bits; ++b) v = (v << 1) | (get(128) ? 1u : 0u);
  return v;
}

std::int32_t BoolDecoder::get_signed(int bits) {
  const auto magnitude = static_cast<std::int32_t>(get_literal(bits));
  return get(128) ? -magnitude : magnitude;
}

std::uint8_t BoolDecoder::get_tree(std::span<const std::int8_t> tree, std::span<const std::uint8_t> probs) {
  // Every tree this decoder reads is complete, so the walk ends at a leaf; the bound on
  // steps only guards against a malformed table.
  std::size_t i = 0;
  for (std::size_t steps = 0; steps < tree.size(); ++steps) {
    const std::int8_t entry = tree[i + (get(probs[i / 2]) ? 1 : 0)];
    if (entry <= 0) return static_cast<std::uint8_t>(-entry);
    i = static_cast<std::size_t>(entry);
    if (i + 1 >= tree.size()) break;
  }
  return 0;
}

}  // namespace brevanto::codecs::vp8
