// A read-only view of a TIFF or BigTIFF file held whole in memory: its image directories,
// their entries and values, and the walk of every directory (the main chain and the
// SubIFDs trees) into a flat list of page summaries. Nothing here reads outside the bytes:
// an out-of-range offset, an overflowing size or an unsuitable type gives an absent
// result, never an error; only `info_of` fails, when the file yields no directory at all.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "codecs/error.hpp"

namespace brevanto::codecs::tiff_ifd {

struct Entry {
  std::uint64_t count = 0;
  std::uint64_t value_offset = 0;  // absolute position of the first value
  std::uint16_t tag = 0;
  std::uint16_t field_type = 0;
};

struct ImageDirectory {
  std::vector<Entry> entries;  // kept entries, file order
  std::uint64_t offset = 0;
  std::uint64_t next = 0;
  std::uint64_t next_at = 0;  // position of the next-directory field
};

// The element size of a known field type; 0 for codes the view does not know.
std::uint64_t type_size(std::uint16_t field_type);

struct File {
  std::span<const std::uint8_t> bytes;
  std::uint64_t first_ifd = 0;
  bool little_endian = true;
  bool bigtiff = false;

  // The header rule: "II" or "MM", magic 42 (classic) or 43 (BigTIFF with 8-byte offsets).
  static std::optional<File> open(std::span<const std::uint8_t> bytes);

  std::optional<ImageDirectory> ifd(std::uint64_t offset) const;
  // Value `index` of an unsigned integer entry (BYTE, SHORT, LONG, IFD, LONG8, IFD8).
  std::optional<std::uint64_t> uint(const Entry& entry, std::uint64_t index) const;
  // The first value of the first entry with the tag, as a double.
  std::optional<double> tag_f64(std::span<const Entry> entries, std::uint16_t tag) const;
  // Up to `max` values of the first entry with the tag; absent when any is unreadable.
  std::optional<std::vector<std::uint64_t>> tag_uints(std::span<const Entry> entries, std::uint16_t tag,
                                                      std::uint64_t max) const;
  // Unsigned `n`-byte number at `at` in the file's byte order, when it lies inside.
  std::optional<std::uint64_t> read(std::uint64_t at, unsigned n) const;
};

// The first entry with the tag (later duplicates are never consulted).
const Entry* find(std::span<const Entry> entries, std::uint16_t tag);

enum class PageKind : std::uint8_t { Full, Reduced, Mask };

struct TiffPage {
  std::optional<std::size_t> parent;  // the page whose SubIFDs started this chain
  std::uint64_t offset = 0;
  std::optional<std::uint16_t> photometric;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t samples_per_pixel = 1;
  std::uint16_t bits_per_sample = 1;
  std::uint16_t sample_format = 1;
  std::uint16_t compression = 1;
  bool tiled = false;
  bool planar = false;
  PageKind kind = PageKind::Full;
};

struct TiffInfo {
  std::vector<TiffPage> pages;  // depth-first pre-order
  bool bigtiff = false;
  bool little_endian = true;
  bool complete = true;  // every chain followed to its end

  // The first main-chain full-size page with a width and height; page 0 when none is.
  std::size_t default_page() const;
};

inline constexpr std::size_t kMaxPages = 10000;
inline constexpr unsigned kMaxSubIfdDepth = 4;

std::expected<TiffInfo, CodecError> info_of(const File& file);

}  // namespace brevanto::codecs::tiff_ifd
