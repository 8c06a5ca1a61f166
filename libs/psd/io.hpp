// The PSD library's bounds-checked cursor over borrowed bytes and its string readers.
// Every read checks first that enough bytes remain; a short read fails with
// UnexpectedEof (the offset where the read would have started, relative to this reader,
// and the missing count) and leaves the cursor where it was.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "psd/error.hpp"

// Unwraps a Result into `var`, returning its error from the enclosing function.
#define BREVANTO_PSD_TRY(var, expr)                                        \
  auto var##_result = (expr);                                              \
  if (!var##_result) return std::unexpected(std::move(var##_result.error())); \
  auto var = std::move(*var##_result)

namespace brevanto::psd {

using Bytes = std::vector<std::uint8_t>;
using Code = std::array<std::uint8_t, 4>;  // signatures, keys and blend keys, in stored order

// The four bytes of a four-character text ("8BIM").
constexpr Code code(const char (&s)[5]) {
  return {static_cast<std::uint8_t>(s[0]), static_cast<std::uint8_t>(s[1]), static_cast<std::uint8_t>(s[2]),
          static_cast<std::uint8_t>(s[3])};
}

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data, bool little_endian = false)
      : data_(data), little_endian_(little_endian) {}

  Result<std::uint8_t> u8();
  Result<std::uint16_t> u16();
  Result<std::int16_t> i16();
  Result<std::uint32_t> u32();
  Result<std::int32_t> i32();
  Result<std::uint64_t> u64();
  Result<double> f64();
  // Four bytes as stored, never byte-swapped.
  Result<Code> array4();
  Result<std::span<const std::uint8_t>> bytes(std::uint64_t n);
  Result<void> skip(std::uint64_t n);
  // A reader over the next n bytes (same byte order, at 0); this one moves past them.
  Result<Reader> sub(std::uint64_t n);
  // 8 bytes when `long_`, else 4, widened to 64 bits.
  Result<std::uint64_t> len_field(bool long_);

  std::uint64_t remaining() const { return data_.size() - pos_; }
  std::uint64_t pos() const { return pos_; }
  bool little_endian() const { return little_endian_; }
  // The bytes not read yet, without moving.
  std::span<const std::uint8_t> rest() const { return data_.subspan(pos_); }

 private:
  Result<std::uint64_t> uint(unsigned n);

  std::span<const std::uint8_t> data_;
  std::uint64_t pos_ = 0;
  bool little_endian_ = false;
};

// One length byte L, L bytes, then padding so that 1 + L is a multiple of `align`.
Result<std::span<const std::uint8_t>> read_pascal(Reader& r, unsigned align);
// A u32 count N, then N UTF-16 units in the reader's byte order, kept as read.
Result<std::vector<std::uint16_t>> read_unicode_units(Reader& r);
// The writers' byte-vector operations: big-endian numbers appended, and lengths reserved
// as zero placeholders and patched once the content behind them is known (they nest).
void put(Bytes& out, std::span<const std::uint8_t> bytes);
void put_be(Bytes& out, std::uint64_t value, unsigned width);
inline void put_u16(Bytes& out, std::uint16_t v) { put_be(out, v, 2); }
inline void put_u32(Bytes& out, std::uint32_t v) { put_be(out, v, 4); }
// 8 zero bytes when `long_`, else 4; returns where they start.
std::size_t begin_len(Bytes& out, bool long_);
// The bytes written after the placeholder at `at`, over it; a 4-byte field above 2^32 - 1
// fails with "section too large for 32-bit length (use PSB)".
Result<void> end_len(Bytes& out, std::size_t at, bool long_);
// A length byte (at most 255), the bytes, zeros until the written length is a multiple of
// `multiple`.
void write_pascal(Bytes& out, std::span<const std::uint8_t> text, unsigned multiple);
// A u32 count of UTF-16 units, then the units of the UTF-8 text (invalid bytes as
// U+FFFD), and a zero unit when `terminate`.
void put_unicode(Bytes& out, std::string_view text, bool terminate);

// The 16-bit samples of big-endian bytes (an even count), one per 2 bytes in order.
std::vector<std::uint16_t> samples_u16(std::span<const std::uint8_t> bytes);

// UTF-16 units as UTF-8, unpaired surrogates as U+FFFD.
std::string utf16_to_utf8(std::span<const std::uint16_t> units);
// Bytes that are valid UTF-8 as themselves, otherwise each byte as the ISO 8859-1
// character of that code.
std::string utf8_or_latin1(std::span<const std::uint8_t> bytes);

}  // namespace brevanto::psd
