/*
 * Folds bytes one at a time into a running state, with no length or separator mixed in, so input
 * split over several update calls hashes like the joined bytes.
 */
#include "base/fnv1a.hpp"

namespace brevanto::fnv1a {

void Hasher64::update(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = state_;
  for (std::uint8_t b : bytes) {
    h ^= b;
    h *= kPrime;  // unsigned: wraps modulo 2^64
  }
  state_ = h;
}

void Hasher64::update(std::string_view bytes) {
  std::uint64_t h = state_;
  for (char c : bytes) {
    // Where char is signed, a byte of 0x80 or more would otherwise sign-extend and flip the upper
    // 56 bits too.
    h ^= static_cast<std::uint8_t>(c);
    h *= kPrime;
  }
  state_ = h;
}

void Hasher64::update_u32_le(std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 24)};
  update(std::span<const std::uint8_t>(b));
}

std::uint64_t hash64(std::string_view bytes) {
  Hasher64 h;
  h.update(bytes);
  return h.value();
}

}  // namespace brevanto::fnv1a
