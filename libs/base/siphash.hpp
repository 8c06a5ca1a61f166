// SipHash-1-3: SipHash (Aumasson and Bernstein, "SipHash: a fast short-input PRF", 2012)
// with one compression round per 8-byte block and three finalisation rounds, producing
// a 64-bit value. The cache keys of the compositor use it with both keys 0.
//
// The hasher is incremental: the value depends only on the concatenation of the bytes
// written, never on how they were split into calls. Integers are written least
// significant byte first; a text is written as its bytes followed by the byte 0xFF, so
// that two texts in a row cannot run into each other ("ab" + "c" differs from "a" + "bc").
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace brevanto::siphash {

class Hasher13 {
 public:
  explicit Hasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0) noexcept;

  void write(std::span<const std::uint8_t> bytes) noexcept;
  void write_u8(std::uint8_t v) noexcept;
  void write_u32(std::uint32_t v) noexcept;
  void write_u64(std::uint64_t v) noexcept;
  // The value's four bytes, least significant first.
  void write_f32_bits(float v) noexcept;
  // The text's bytes, then 0xFF.
  void write_text(std::string_view text) noexcept;

  // The hash of everything written so far. The hasher is left as it was, so more bytes
  // may follow and finish be called again.
  std::uint64_t finish() const noexcept;

 private:
  void compress(std::uint64_t m) noexcept;

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;    // the bytes of the unfinished block, least significant first
  std::uint32_t ntail_ = 0;   // how many (0..7)
  std::uint64_t length_ = 0;  // bytes written in total; its low 8 bits enter the last block
};

// SipHash-1-3 of `bytes` with the keys given.
std::uint64_t hash13(std::span<const std::uint8_t> bytes, std::uint64_t k0 = 0,
                     std::uint64_t k1 = 0) noexcept;
std::uint64_t hash13(std::string_view bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0) noexcept;

}  // namespace brevanto::siphash
