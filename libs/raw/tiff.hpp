// The raw decoder's reader of TIFF structures (classic TIFF only: 16-bit entry counts,
// 12-byte entries, 32-bit offsets) over a whole file held in memory. Numbers are read
// through the codecs' checked reads (`codecs::tiff_ifd::File::read`); the directory rules
// and bounds are the raw decoder's own: 1..4096 entries a directory, at most 64 directories
// in a walk, 16 pointers per SubIFDs or Exif tag, 1,048,576 values a list. Nothing here
// fails loudly: what cannot be read is absent, a list with one unreadable value is empty.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codecs/tiff/tiff_ifd.hpp"

namespace brevanto::raw::tiff {

struct Entry {
  std::uint16_t tag = 0;
  std::uint16_t field_type = 0;
  std::uint32_t count = 0;
  std::uint64_t value_offset = 0;  // absolute position of the first value's first byte
};

struct Ifd {
  std::vector<Entry> entries;  // file order; shorter than the stored count when cut off
  std::uint64_t offset = 0;    // position of the 16-bit entry count
};

// The size of one value of a field type; 0 for unknown codes.
std::uint64_t type_size(std::uint16_t field_type);

// The first entry with the tag.
const Entry* find(std::span<const Entry> entries, std::uint16_t tag);

class Tiff {
 public:
  // The header's byte order and first-directory offset; absent when `data` is shorter than
  // 8 bytes or does not begin "II" or "MM". Bytes 2..3 are not checked (ORF, RW2).
  static std::optional<Tiff> over(std::span<const std::uint8_t> data);
  // A view with a byte order given from outside (a maker note whose directory follows a
  // signature of its own); the first-directory offset is 0.
  static Tiff with_order(std::span<const std::uint8_t> data, bool little_endian);

  std::span<const std::uint8_t> data() const { return file_.bytes; }
  std::uint64_t first_ifd() const { return file_.first_ifd; }
  bool little_endian() const { return file_.little_endian; }

  std::optional<Ifd> ifd_at(std::uint64_t offset) const;
  std::vector<Ifd> all_ifds() const;
  std::optional<std::uint32_t> uint(const Entry& e, std::uint64_t index) const;
  std::optional<double> float_(const Entry& e, std::uint64_t index) const;
  std::vector<std::uint32_t> uints(const Entry& e) const;
  std::vector<std::uint32_t> tag_uints(std::span<const Entry> entries, std::uint16_t tag) const;
  std::vector<double> tag_floats(std::span<const Entry> entries, std::uint16_t tag) const;
  std::optional<std::string> tag_ascii(std::span<const Entry> entries, std::uint16_t tag) const;
  // Value 0 of the tag through `uint`.
  std::optional<std::uint32_t> tag_uint(std::span<const Entry> entries, std::uint16_t tag) const;
  // `n` bytes (1, 2, 4) at `at` in the stream's byte order.
  std::optional<std::uint64_t> read(std::uint64_t at, unsigned n) const { return file_.read(at, n); }

 private:
  codecs::tiff_ifd::File file_;
};

}  // namespace brevanto::raw::tiff
