// The boolean entropy coder of VP8 partitions and the search that turns a value into the
// branch decisions of a VP8 coding tree. The bytes are exactly those of RFC 6386's
// write_bool and flush_bool_encoder (section 7.3); trees use RFC 6386's layout (section
// 8.1): signed 8-bit entries read in pairs, the pair at even index i being node i / 2, an
// entry above 0 the index of the child pair, an entry of 0 or less a leaf holding the
// negated value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace brevanto::codecs::vp8 {

// One (index, bit) step of a tree path, from the start node down to the value's leaf.
using TreePath = std::vector<std::pair<std::size_t, bool>>;

class BoolEncoder {
 public:
  // Codes one bit whose probability of being 0 is prob / 256 (prob 1 to 255).
  void put(std::uint8_t prob, bool bit);
  // `bits` low bits of `value`, most significant first, each at probability 128.
  void put_literal(std::uint32_t value, int bits);
  // Writes `value` coded on `tree` with `probs` indexed by node; a value absent from the
  // tree writes nothing.
  void put_tree(std::span<const std::int8_t> tree, std::span<const std::uint8_t> probs, std::uint8_t value);
  // Flushes (four bytes) and hands over the partition bytes.
  std::vector<std::uint8_t> finish() &&;

  // Appends to `path` the steps from the pair at `start` to the leaf holding `value`, each
  // with the index of the pair's first entry (halve it for the probability index); on
  // false the path is as it was.
  static bool find(std::span<const std::int8_t> tree, std::size_t start, std::uint8_t value, TreePath& path);

  std::size_t size() const { return output_.size(); }

 private:
  void carry();

  std::vector<std::uint8_t> output_;
  std::uint32_t range_ = 255;
  std::uint32_t bottom_ = 0;
  std::int32_t bit_count_ = 24;
};

namespace tree_path {
// The search of BoolEncoder::find fixed to the coefficient token tree (tokens 0 to 4 for
// the magnitudes, 5 to 10 for the extra-bits categories 1 to 6, 11 for end of block),
// recording node numbers. `start` is 0, or 2 after a zero token (end of block is then out
// of reach).
bool find(std::size_t start, std::uint8_t value, TreePath& path);
}  // namespace tree_path

}  // namespace brevanto::codecs::vp8
