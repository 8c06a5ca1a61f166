// The TIFF codec: one page of a TIFF or BigTIFF file read into an Image (strips or tiles,
// chunky or planar, integer and floating-point samples, palettes, alpha), its Orientation
// tag, and an Image written as a single-page TIFF or BigTIFF file.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "codecs/error.hpp"
#include "codecs/image.hpp"
#include "codecs/options.hpp"

namespace brevanto::codecs {
struct EncodeOptions;
}

namespace brevanto::codecs::tiff {

// The text tags a page's text entries come from and go to, in entry order.
inline constexpr std::array<std::pair<std::uint16_t, std::string_view>, 7> kTextTags{{
    {270, "Description"}, {271, "Make"}, {272, "Model"}, {305, "Software"},
    {306, "DateTime"}, {315, "Artist"}, {33432, "Copyright"}}};

// The strip compression of the writer; the value is EncodeOptions::tiff_compression.
enum class TiffCompression : std::uint8_t { None, Lzw, Deflate, PackBits };

// Page `page` of the file (an index into the walk of every directory, SubIFDs included),
// or with none the first full-size image of the main chain; with its ICC profile,
// metadata and warnings.
std::expected<Image, CodecError> decode_page(std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> page,
                                             const Limits& limits);
// The Orientation tag (1 to 8) of the page decode_page reads; 1 when absent or unreadable.
std::uint16_t orientation(std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> page);

// The image converted to (sample, layout) as a TIFF file: classic TIFF when it fits 32-bit
// offsets (or unless options.tiff_bigtiff), BigTIFF otherwise.
std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, SampleType sample,
                                                            ChannelLayout layout, const EncodeOptions& options);

// Fuzz entry point: every page of the file (the first 16) decoded under small limits, and
// its orientation. True when the default page decodes.
bool fuzz_pages(std::span<const std::uint8_t> bytes);

}  // namespace brevanto::codecs::tiff
