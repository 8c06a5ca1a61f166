// FNV-1a with a 64-bit state: a small non-cryptographic hash whose value is fixed by its
// two constants, so identifiers computed with it are the same in every run and build.
//
// Per byte: state = (state XOR byte) * prime, modulo 2^64.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace brevanto::fnv1a {

inline constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kPrime = 0x100000001b3ull;

class Hasher64 {
 public:
  // The standard start is the offset basis; callers that chain two hashes start the
  // second one from a state of their own.
  explicit constexpr Hasher64(std::uint64_t state = kOffsetBasis) : state_(state) {}

  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes);
  // The four bytes of v, least significant first.
  void update_u32_le(std::uint32_t v);

  constexpr std::uint64_t value() const { return state_; }

 private:
  std::uint64_t state_;
};

// The hash of `bytes` from the offset basis.
std::uint64_t hash64(std::string_view bytes);

}  // namespace brevanto::fnv1a
