/*
 * Computes a keyed 64-bit hash over bytes that may arrive in pieces. The typed writers reduce
 * their values to bytes and pass them to write, which gathers 8-byte blocks and mixes each full
 * one into the four state words. Up to seven leftover bytes wait in tail_ between calls. finish
 * folds them in on a copy of the state, so writing can go on afterwards.
 */
#include "base/siphash.hpp"

#include <bit>

namespace brevanto::siphash {
namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() noexcept {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
};

}  // namespace

Hasher13::Hasher13(std::uint64_t k0, std::uint64_t k1) noexcept
    : v0_(k0 ^ 0x736f6d6570736575ull),
      v1_(k1 ^ 0x646f72616e646f6dull),
      v2_(k0 ^ 0x6c7967656e657261ull),
      v3_(k1 ^ 0x7465646279746573ull) {}

void Hasher13::compress(std::uint64_t m) noexcept {
  State s{v0_, v1_, v2_, v3_};
  s.v3 ^= m;
  s.round();  // one compression round: the "1" of SipHash-1-3
  s.v0 ^= m;
  v0_ = s.v0;
  v1_ = s.v1;
  v2_ = s.v2;
  v3_ = s.v3;
}

void Hasher13::write(std::span<const std::uint8_t> bytes) noexcept {
  length_ += bytes.size();
  std::size_t i = 0;
  // Complete the pending block first.
  while (ntail_ != 0 && i < bytes.size()) {
    // With ntail_ at 3 the byte lands in bits 24 to 31, just above the three already held. It is
    // widened first because a shift of up to 56 would overflow an int.
    tail_ |= std::uint64_t{bytes[i++]} << (8 * ntail_);
    if (++ntail_ == 8) {
      compress(tail_);
      tail_ = 0;
      ntail_ = 0;
    }
  }
  // Whole blocks straight from the input, read little-endian whatever the host order.
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t m = 0;
    for (int b = 7; b >= 0; --b) m = (m << 8) | bytes[i + static_cast<std::size_t>(b)];
    compress(m);
  }
  // Bytes remain here only if ntail_ is 0, so at most seven are added and the largest shift is 48.
  for (; i < bytes.size(); ++i) tail_ |= std::uint64_t{bytes[i]} << (8 * ntail_++);
}

void Hasher13::write_u8(std::uint8_t v) noexcept { write(std::span<const std::uint8_t>(&v, 1)); }

void Hasher13::write_u32(std::uint32_t v) noexcept {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 24)};
  write(b);
}

void Hasher13::write_u64(std::uint64_t v) noexcept {
  std::uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  write(b);
}

// Hashing the bit pattern makes 0.0 and -0.0 different input, although they compare equal.
void Hasher13::write_f32_bits(float v) noexcept { write_u32(std::bit_cast<std::uint32_t>(v)); }

void Hasher13::write_text(std::string_view text) noexcept {
  write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                      text.size()));
  write_u8(0xFF);
}

std::uint64_t Hasher13::finish() const noexcept {
  // The last block: the pending bytes with the low byte of the total length on top.
  const std::uint64_t b = ((length_ & 0xFF) << 56) | tail_;
  // tail_ fills at most the low 56 bits, so the length byte never overlaps it. That byte separates
  // inputs differing only in trailing zeros: empty input gives b = 0, a single zero byte gives 1
  // << 56.
  State s{v0_, v1_, v2_, v3_};
  s.v3 ^= b;
  s.round();
  s.v0 ^= b;
  s.v2 ^= 0xFF;
  s.round();  // three finalisation rounds: the "3" of SipHash-1-3
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t hash13(std::span<const std::uint8_t> bytes, std::uint64_t k0,
                     std::uint64_t k1) noexcept {
  Hasher13 h(k0, k1);
  h.write(bytes);
  return h.finish();
}

std::uint64_t hash13(std::string_view bytes, std::uint64_t k0, std::uint64_t k1) noexcept {
  return hash13(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                              bytes.size()),
                k0, k1);
}

}  // namespace brevanto::siphash
