// EXIF orientation: reading it from an EXIF block, turning decoded pixels upright
// (Image::oriented, in orientation.cpp) and rewriting EXIF and XMP so that they state
// orientation 1 afterwards. Readers never fail: anything malformed reads as 1 (upright),
// an absent layout, or no change. Every offset is overflow-checked and bounds-checked.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/byte_order.hpp"

namespace brevanto::codecs {

// Where the entries of the first image file directory lie, offsets from the start of the
// TIFF structure.
struct Ifd0Layout {
  std::uint64_t first_entry = 0;
  std::uint64_t entry_count = 0;
  std::uint64_t entry_size = 12;  // 12 classic, 20 BigTIFF
  bool big_endian = false;
  bool big_tiff = false;
};

// The TIFF structure of an EXIF block: the bytes after a leading "Exif\0\0" header, or the
// whole block when it has none.
std::span<const std::uint8_t> exif_tiff(std::span<const std::uint8_t> block);
std::optional<Ifd0Layout> ifd0_entries(std::span<const std::uint8_t> tiff);
std::uint16_t exif_orientation(std::span<const std::uint8_t> exif);
// No change (nullopt) or the block with every IFD0 Orientation entry set to 1.
std::optional<std::vector<std::uint8_t>> upright_exif(std::span<const std::uint8_t> exif);
// No change (nullopt) or the packet with every numeric tiff:Orientation value set to "1".
std::optional<std::string> upright_xmp(std::string_view xmp);

// The EXIF structure's integer readers and writers.
namespace tiff_bytes = byte_order;

}  // namespace brevanto::codecs
