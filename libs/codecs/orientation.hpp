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

namespace tiff_bytes {
// Reads in the structure's byte order; callers have checked the bounds.
std::uint16_t rd16(const std::uint8_t* p, bool be);
std::uint32_t rd32(const std::uint8_t* p, bool be);
std::uint64_t rd64(const std::uint8_t* p, bool be);
void wr16(std::uint8_t* p, std::uint16_t v, bool be);
void wr32(std::uint8_t* p, std::uint32_t v, bool be);
// [at, at + len) lies inside a structure of n bytes, without overflow.
inline bool fits(std::uint64_t at, std::uint64_t len, std::uint64_t n) { return at <= n && len <= n - at; }
}  // namespace tiff_bytes

}  // namespace brevanto::codecs
