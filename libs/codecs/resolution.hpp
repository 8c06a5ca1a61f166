// Print resolution in pixels per inch, read from the PSD image resources (ResolutionInfo),
// XMP and EXIF IFD0, and written back into the EXIF and XMP that a writer embeds; the EXIF
// ColorSpace tag. Nothing here fails: malformed metadata gives none or no change (nullopt).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevanto::codecs {

using Resolution = std::pair<float, float>;  // horizontal, vertical

// The resolution entries (tags 282, 283, 296) of IFD0 with the directory's layout.
struct Ifd0 {
  struct Field {
    std::uint16_t tag = 0;
    std::uint16_t field_type = 0;
    std::uint64_t count = 0;
    std::uint64_t entry_offset = 0;
    std::uint64_t value_offset = 0;
    bool in_bounds = false;
  };
  std::uint64_t first_entry = 0;
  std::uint64_t entry_count = 0;
  std::uint64_t entry_size = 12;
  bool big_endian = false;
  bool big_tiff = false;
  std::vector<Field> fields;

  static std::optional<Ifd0> parse(std::span<const std::uint8_t> tiff);
};

std::optional<Resolution> exif_resolution(std::span<const std::uint8_t> exif);
// Byte ranges [start, end) of every value of the property, in text order.
std::vector<std::pair<std::size_t, std::size_t>> xmp_values(std::string_view xmp, std::string_view name);
std::optional<double> xmp_number(std::string_view text);
// None unless every value of each property reads as one and the same number.
std::optional<Resolution> xmp_resolution(std::string_view xmp);
// The first ResolutionInfo (1005) block of a sequence of PSD image-resource blocks.
std::optional<Resolution> psd_resolution(std::span<const std::uint8_t> resources);
std::optional<std::vector<std::uint8_t>> export_exif(std::span<const std::uint8_t> exif,
                                                     std::optional<Resolution> res);
std::optional<std::vector<std::uint8_t>> exif_with_resolution(std::span<const std::uint8_t> exif, Resolution res);
// No change unless every property value in the rewritten packet reads back as the one
// written for it (the resolution within 0.001, the unit 2).
std::optional<std::string> xmp_with_resolution(std::string_view xmp, Resolution res);

namespace exif_color {
std::optional<std::uint16_t> exif_color_space(std::span<const std::uint8_t> exif);
// The offset of the first 12-byte entry with tag 40961 in a directory of `count` entries.
std::optional<std::uint64_t> find(bool big_endian, std::span<const std::uint8_t> tiff, std::uint64_t first_entry,
                                  std::uint64_t count);
}  // namespace exif_color

}  // namespace brevanto::codecs
