// PNG decoding: the pixels, iCCP, eXIf and pHYs through libpng (text chunks skipped), the
// tEXt, zTXt and iTXt chunks and the XMP packet read here under one byte budget.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codecs/codec.hpp"
#include "codecs/error.hpp"
#include "codecs/image.hpp"
#include "codecs/options.hpp"

namespace brevanto::codecs::png {

// A failure reported by libpng: its text, and whether it was its memory limit.
struct DecoderError {
  std::string text;
  bool memory_limit = false;
};

// The header's size and the layout after expansion (palette to RGB, low depths to 8 bits,
// tRNS to alpha), checked against the limits at 8 bytes per pixel as decode does.
std::expected<ImageInfo, CodecError> info(std::span<const std::uint8_t> bytes, const Limits& limits);
std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const Limits& limits);
// The same read with the rows handed to `sink` in bands as libpng decodes them, for a file
// that is not interlaced and holds no eXIf chunk (so the finishing step never turns it);
// the image without its pixels (`data` empty), or decode's error with decode's text. None
// for any other file, which decode reads whole (Adam7 passes each run over the whole
// image). `done` covers the image data chunks only, which the text walk steps over.
std::optional<std::expected<Image, CodecError>> decode_in_bands(std::span<const std::uint8_t> bytes,
                                                                const Limits& limits, BandSink& sink);

// A run of image data chunks that a text walk may step over unread: a walk that reaches the
// chunk at `from` goes on at `to`, or stops when its bytes end before `to`. idat_run finds
// the run by the walk's own rules, so the texts read are those of the whole walk.
struct ChunkSkip {
  std::size_t from = 0;  // 0: nothing skipped
  std::size_t to = 0;
};
// The first run of IDAT chunks that read_text_metadata's walk over `bytes` reaches: from
// its first chunk to the first chunk after it that is not a whole IDAT chunk (or the end).
ChunkSkip idat_run(std::span<const std::uint8_t> bytes);

// Walks the chunks of bytes (from the signature on) and moves the text chunks into
// `meta.text` (all tEXt, then zTXt, then iTXt, each in file order) and the keyword
// "XML:com.adobe.xmp" into `meta.xmp`, failing when the decoded texts exceed `budget`;
// `skip` (from idat_run) steps over the image data without touching its bytes.
std::expected<void, CodecError> read_text_metadata(std::span<const std::uint8_t> bytes, std::uint64_t budget,
                                                   Metadata& meta, ChunkSkip skip = {});
// One text as UTF-8: nullopt when it is dropped (bad stream, invalid UTF-8), the limit
// error when it is longer than `limit` bytes of UTF-8.
std::expected<std::optional<std::string>, CodecError> bounded_text(std::span<const std::uint8_t> data,
                                                                    bool compressed, bool latin1,
                                                                    std::uint64_t limit);
CodecError text_limit();
CodecError map_png_err(const DecoderError& e);

}  // namespace brevanto::codecs::png

namespace brevanto::codecs {
struct EncodeOptions;
}

namespace brevanto::codecs::png {

// ---- Writing ----------------------------------------------------------------------------
// Our own chunk stream: signature, IHDR, pHYs, iCCP, eXIf, tEXt, iTXt (text entries, then
// XMP), the image data, IEND; deflate and CRC-32 from zlib.

// Writes the image converted to (sample, layout) as a PNG file: 8- or 16-bit gray, gray
// with alpha, RGB or RGBA, optionally Adam7-interlaced. Large non-interlaced images are
// filtered and deflated in parallel bands (banded_idat) that join into one zlib stream.
std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, SampleType sample,
                                                            ChannelLayout layout, const EncodeOptions& options);

// An 8-bit palette PNG: one index per pixel, 1..256 RGB entries, and when `transparent` is
// set and the index is in the palette, a tRNS chunk making that one entry clear.
std::expected<std::vector<std::uint8_t>, CodecError> encode_indexed(std::uint32_t width, std::uint32_t height,
                                                                    std::span<const std::uint8_t> indices,
                                                                    std::span<const std::uint8_t> palette_rgb,
                                                                    bool transparent,
                                                                    std::uint8_t transparent_index);

// The image data of rows [0, height) of `pixels` (big-endian samples, `row_bytes` per row,
// `bpp` bytes per pixel) as one zlib stream, compressed in bands of about 512 KiB of
// filtered data on the parallel pool at deflate `level` (1, 6 or 9). None when any band
// could not be compressed; the caller then takes the single-stream path.
std::optional<std::vector<std::uint8_t>> banded_idat(std::span<const std::uint8_t> pixels, std::uint32_t height,
                                                     std::size_t row_bytes, unsigned bpp, int level);

// The single-stream image data: every row filtered by the same rule as banded_idat (or
// left unfiltered when `filter` is off) and deflated as one zlib stream at `level`.
std::expected<std::vector<std::uint8_t>, CodecError> single_idat(std::span<const std::uint8_t> pixels,
                                                                 std::uint32_t height, std::size_t row_bytes,
                                                                 unsigned bpp, int level, bool filter);

}  // namespace brevanto::codecs::png
