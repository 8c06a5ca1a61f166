/*
 * Reads numbers, byte runs and strings from borrowed bytes and turns stored text into UTF-8. The
 * integer reads go through uint, which checks the bytes left, folds them together in the reader's
 * byte order and only then moves the cursor. bytes makes the same check and returns a span into
 * the same buffer; sub and read_pascal build on it, so their results last no longer than that
 * buffer.
 */
#include "psd/io.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/utf8.hpp"

namespace brevanto::psd {

Result<std::uint64_t> Reader::uint(unsigned n) {
  if (remaining() < n) return std::unexpected(PsdError::eof(pos_, n - remaining()));
  std::uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) {
    // Little-endian data is taken from its far end, so the most significant byte is folded in
    // first either way: 01 02 gives 0x0201 there and 0x0102 otherwise.
    const std::uint8_t b = data_[pos_ + (little_endian_ ? n - 1 - i : i)];
    v = (v << 8) | b;
  }
  pos_ += n;
  return v;
}

Result<std::uint8_t> Reader::u8() {
  BREVANTO_PSD_TRY(v, uint(1));
  return static_cast<std::uint8_t>(v);
}
Result<std::uint16_t> Reader::u16() {
  BREVANTO_PSD_TRY(v, uint(2));
  return static_cast<std::uint16_t>(v);
}
Result<std::int16_t> Reader::i16() {
  BREVANTO_PSD_TRY(v, uint(2));
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
}
Result<std::uint32_t> Reader::u32() {
  BREVANTO_PSD_TRY(v, uint(4));
  return static_cast<std::uint32_t>(v);
}
Result<std::int32_t> Reader::i32() {
  BREVANTO_PSD_TRY(v, uint(4));
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}
Result<std::uint64_t> Reader::u64() { return uint(8); }
Result<double> Reader::f64() {
  BREVANTO_PSD_TRY(v, uint(8));
  return std::bit_cast<double>(v);
}
Result<Code> Reader::array4() {
  BREVANTO_PSD_TRY(b, bytes(4));
  return Code{b[0], b[1], b[2], b[3]};
}
Result<std::span<const std::uint8_t>> Reader::bytes(std::uint64_t n) {
  if (remaining() < n) return std::unexpected(PsdError::eof(pos_, n - remaining()));
  const auto out = data_.subspan(pos_, n);
  pos_ += n;
  return out;
}
Result<void> Reader::skip(std::uint64_t n) {
  if (remaining() < n) return std::unexpected(PsdError::eof(pos_, n - remaining()));
  pos_ += n;
  return {};
}
Result<Reader> Reader::sub(std::uint64_t n) {
  BREVANTO_PSD_TRY(b, bytes(n));
  return Reader(b, little_endian_);
}
Result<std::uint64_t> Reader::len_field(bool long_) { return uint(long_ ? 8 : 4); }

Result<std::span<const std::uint8_t>> read_pascal(Reader& r, unsigned align) {
  BREVANTO_PSD_TRY(len, r.u8());
  BREVANTO_PSD_TRY(text, r.bytes(len));
  if (align > 1) {
    // With align 4 and len 5, 6 bytes are used and 2 are skipped; the outer remainder turns a full
    // align into 0 when 1 + len already fits.
    const unsigned pad = (align - (1u + len) % align) % align;
    if (auto s = r.skip(pad); !s) return std::unexpected(s.error());
  }
  return text;
}

Result<std::vector<std::uint16_t>> read_unicode_units(Reader& r) {
  BREVANTO_PSD_TRY(n, r.u32());
  // Doubled in 64 bits, since a count from 2^31 up would wrap in 32; checking before the vector is
  // made keeps a false count from allocating gigabytes.
  const std::uint64_t need = std::uint64_t{n} * 2;
  if (r.remaining() < need) return std::unexpected(PsdError::eof(r.pos(), need - r.remaining()));
  std::vector<std::uint16_t> units(n);
  for (auto& u : units) u = *r.u16();
  return units;
}

std::vector<std::uint16_t> samples_u16(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint16_t> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
  return out;
}

std::string utf16_to_utf8(std::span<const std::uint16_t> u) {
  std::string out;
  out.reserve(u.size());
  for (std::size_t i = 0; i < u.size(); ++i) {
    const char32_t c = u[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra ++i steps over the second
      // half.
      utf8::append(out, 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      utf8::append(out, 0xFFFD);
    } else {
      utf8::append(out, c);
    }
  }
  return out;
}

std::string utf8_or_latin1(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (utf8::is_well_formed(text)) return std::string(text);
  std::string out;
  utf8::append_latin1(out, text);
  return out;
}

}  // namespace brevanto::psd
