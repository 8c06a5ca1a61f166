// The web writers: GIF89a (one frame or a looping animation) from palette indices, WBMP
// from one-bit pixels, and JPEG from 8-bit RGB with the web export's settings. They take
// already reduced data, not an Image. GIF and WBMP are written byte by byte here (with our
// own GIF-flavoured LZW); JPEG goes through libjpeg-turbo below the segment level.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "codecs/error.hpp"

namespace brevanto::codecs::web {

using Bytes = std::vector<std::uint8_t>;

struct GifFrame {
  std::vector<std::uint8_t> indices;  // width x height, row by row
  std::vector<std::uint8_t> palette;  // RGB triples, 1 to 256 entries
  std::optional<std::uint8_t> transparent;
  std::uint16_t delay = 0;  // hundredths of a second
};

// The GIF LZW code stream of the indices (not yet cut into sub-blocks); the minimum code
// size is taken into 2..8.
Bytes lzw_encode(std::span<const std::uint8_t> indices, std::uint8_t min_code_size);

std::expected<Bytes, CodecError> encode_gif_indexed(std::uint32_t width, std::uint32_t height,
                                                    std::span<const std::uint8_t> indices,
                                                    std::span<const std::uint8_t> palette, bool has_transparent,
                                                    std::uint8_t transparent, bool interlace);

std::expected<Bytes, CodecError> encode_gif_animated(std::uint32_t width, std::uint32_t height,
                                                     std::span<const GifFrame> frames, bool loop);

// Type 0 WBMP; a non-zero pixel sets its bit (white).
std::expected<Bytes, CodecError> encode_wbmp(std::uint32_t width, std::uint32_t height,
                                             std::span<const std::uint8_t> pixels);
// A WBMP multi-byte integer: 7-bit groups, most significant first, bit 7 on all but the last.
void put_multibyte(Bytes& out, std::uint32_t value);

// Quality 0 counts as 1, above 100 as 100; below 90 the chroma is subsampled 4:2:0 and the
// optimise flag is ignored for baseline files. The density is written (dots per inch) when
// `write_resolution` is set and `dpi` is at least 1.
std::expected<Bytes, CodecError> encode_jpeg_rgb8(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> rgb, std::uint8_t quality,
                                                  bool progressive, bool optimize,
                                                  std::optional<std::span<const std::uint8_t>> icc, float dpi,
                                                  bool write_resolution, std::optional<std::string_view> xmp);

}  // namespace brevanto::codecs::web
