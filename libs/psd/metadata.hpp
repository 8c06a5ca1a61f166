// The "shmd" metadata-settings block of a layer: a counted list of items, each an opaque
// payload under a 4-byte signature and key, with a copy-on-duplicate flag and 3 padding
// bytes kept as stored. Stored form (big-endian, no alignment): u32 count, then per item
// signature, key, flag byte, 3 padding bytes, u32 data length, the data.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "psd/io.hpp"

namespace brevanto::psd {

struct MetadataItem {
  Code signature = code("8BIM");  // not checked
  Code key{};
  bool copy_on_duplicate = false;
  std::array<std::uint8_t, 3> padding{};
  Bytes data;
  bool operator==(const MetadataItem&) const = default;
};

// The items in stored order. The count is checked against 16 bytes per item before
// anything is reserved; bytes after the last item fail with "trailing bytes after
// metadata items". Also the fuzz entry point of the block.
Result<std::vector<MetadataItem>> parse_shmd(std::span<const std::uint8_t> data);
// The stored form; the flag written as 0 or 1.
Bytes write_shmd(std::span<const MetadataItem> items);

}  // namespace brevanto::psd
