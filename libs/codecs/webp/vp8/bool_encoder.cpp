/*
 * Narrows an interval, held in bottom_ and range_, once per bit and emits the high bytes of
 * bottom_ to output_. A later addition can still overflow into bytes already emitted, which carry
 * then corrects. Tree values are coded by searching out the whole path first and then putting one
 * bit per branch. The finish call comes last, as it moves output_ away.
 */
#include "codecs/webp/vp8/bool_encoder.hpp"

#include <array>

namespace brevanto::codecs::vp8 {

void BoolEncoder::carry() {
  // Adds one to the bytes already emitted: trailing 255s become 0, the byte before them
  // goes up by one.
  for (std::size_t i = output_.size(); i-- > 0;) {
    if (output_[i] != 255) {
      ++output_[i];
      return;
    }
    output_[i] = 0;
  }
}

void BoolEncoder::put(std::uint8_t prob, bool bit) {
  const std::uint32_t split = 1 + (((range_ - 1) * prob) >> 8);
  if (bit) {
    bottom_ += split;
    range_ -= split;
  } else {
    range_ = split;
  }
  while (range_ < 128) {
    range_ <<= 1;
    // Bit 31 holds a pending carry, which has to reach the emitted bytes before the shift drops
    // it.
    if (bottom_ & (1u << 31)) carry();
    bottom_ <<= 1;
    if (--bit_count_ == 0) {
      output_.push_back(static_cast<std::uint8_t>(bottom_ >> 24));
      bottom_ &= 0xFFFFFF;
      bit_count_ = 8;
    }
  }
}

void BoolEncoder::put_literal(std::uint32_t value, int bits) {
  for (int b = bits - 1; b >= 0; --b) put(128, (value >> b) & 1);
}

void BoolEncoder::put_tree(std::span<const std::int8_t> tree, std::span<const std::uint8_t> probs, std::uint8_t value) {
  TreePath path;
  path.reserve(8);
  if (!find(tree, 0, value, path)) return;
  for (const auto& [index, bit] : path) put(probs[index / 2], bit);
}

std::vector<std::uint8_t> BoolEncoder::finish() && {
  std::int32_t c = bit_count_;
  std::uint32_t v = bottom_;
  // The shifts below add up to c, so bit 32 - c would fall off the top and is carried first. With
  // c = 13 that is bit 19, and the shifts are 5 and then 8.
  if (c <= 32 && (v & (1u << ((32 - c) & 31)))) carry();
  v <<= (c & 7);
  for (std::int32_t k = c >> 3; k > 0; --k) v <<= 8;
  for (const int shift : {24, 16, 8, 0}) output_.push_back(static_cast<std::uint8_t>(v >> shift));
  return std::move(output_);
}

bool BoolEncoder::find(std::span<const std::int8_t> tree, std::size_t start, std::uint8_t value, TreePath& path) {
  for (std::size_t side = 0; side < 2; ++side) {
    const std::size_t index = start + side;
    if (index >= tree.size()) continue;
    path.emplace_back(start, side == 1);
    const std::int8_t entry = tree[index];
    if (entry > 0) {
      if (find(tree, static_cast<std::size_t>(entry), value, path)) return true;
    } else if (static_cast<std::int8_t>(-entry) == static_cast<std::int8_t>(value)) {
      return true;
    }
    // This side failed, so its step is taken back before the other side is tried.
    if (!path.empty()) path.pop_back();
  }
  return false;
}

namespace tree_path {

namespace {
// RFC 6386's coeff_tree: DCT_EOB 11, ZERO 0, ONE to FOUR 1 to 4, cat1 to cat6 5 to 10.
constexpr std::array<std::int8_t, 22> kCoeffTree = {-11, 2, 0, 4, -1, 6, 8, 12, -2, 10, -3, -4, 14, 16, -5, -6, 18, 20, -7, -8, -9, -10};
}  // namespace

bool find(std::size_t start, std::uint8_t value, TreePath& path) {
  const std::size_t first = path.size();
  if (!BoolEncoder::find(kCoeffTree, start, value, path)) return false;
  // Value 1 from start 0 gives pair indices 0, 2, 4, which become nodes 0, 1, 2; steps in the path
  // before this call stay untouched.
  for (std::size_t i = first; i < path.size(); ++i) path[i].first /= 2;
  return true;
}

}  // namespace tree_path

}  // namespace brevanto::codecs::vp8
