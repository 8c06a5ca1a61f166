// JPEG decoding: libjpeg-turbo for the pixels; our own marker walks for truncation and
// for the metadata (EXIF, XMP, JFIF density, chunked ICC profile, PSD image resources).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codecs/codec.hpp"
#include "codecs/error.hpp"
#include "codecs/image.hpp"
#include "codecs/options.hpp"

namespace brevanto::codecs {
struct EncodeOptions;
}

namespace brevanto::codecs::jpeg {

struct IccChunk {
  std::uint8_t sequence = 0;  // counted from 1
  std::uint8_t total = 0;
  std::span<const std::uint8_t> data;
};

struct ScannedMetadata {
  std::optional<std::vector<std::uint8_t>> exif;  // without the "Exif\0\0" header
  std::optional<std::string> xmp;
  std::optional<std::pair<float, float>> jfif_density;  // pixels per inch
  std::vector<IccChunk> icc_chunks;
  std::vector<std::uint8_t> psd_resources;  // APP13 payloads without their signature
  std::optional<std::uint32_t> frame_width, frame_height;
  std::uint32_t frame_components = 0;
};

ScannedMetadata scan_metadata(std::span<const std::uint8_t> bytes);
// The profile of a complete chunk set (sequence 1..T, every chunk declaring T), or of a
// single chunk; nullopt otherwise.
std::optional<std::vector<std::uint8_t>> assemble_icc(std::vector<IccChunk> chunks);

// The headers as libjpeg reads them: size, and the layout its input colour space gives.
std::expected<ImageInfo, CodecError> info(std::span<const std::uint8_t> bytes, const Limits& limits);
std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const Limits& limits);

// ---- Writing ----------------------------------------------------------------------------

// The EXIF APP1 payload ("Exif\0\0" and the block made upright, its thumbnail directory
// detached and the resolution stamped in); none when it would exceed 65533 bytes.
std::optional<std::vector<std::uint8_t>> exif_segment(std::span<const std::uint8_t> exif,
                                                      std::optional<std::pair<float, float>> resolution);
// The XMP APP1 payload (namespace signature and the packet made upright, with the
// resolution) whatever its size: the encoder refuses a segment that does not fit.
std::vector<std::uint8_t> xmp_payload(std::string_view xmp, std::optional<std::pair<float, float>> resolution);
// The XMP APP1 payload as above, but a packet too large loses its DocumentAncestors and
// TextLayers elements, and gives none when it still does not fit.
std::optional<std::vector<std::uint8_t>> xmp_segment(std::string_view xmp,
                                                     std::optional<std::pair<float, float>> resolution);
// Every element named `name` (any namespace prefix, any depth) cut out of the text;
// everything else kept byte for byte.
std::string remove_xmp_elements(std::string_view text, std::string_view name);

// The widest side libjpeg-turbo writes.
inline constexpr std::uint32_t kMaxSide = 65500;

// A baseline JPEG of the image converted to (sample, layout): gray, RGB (4:2:0 when
// subsampling is on) or CMYK (stored inverted, with the APP14 colour-transform marker that
// says so), with JFIF density, EXIF, XMP and ICC segments as the options allow.
std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, SampleType sample,
                                                            ChannelLayout layout, const EncodeOptions& options);

// The rows of a picture handed to encode_rows as it reaches them: called with the first
// row wanted, it answers whole rows from there on (at least one, packed samples of the
// header's layout, no more than the picture has left), which stay valid until its next
// call; or a reason, which stops the encoding (as a std::bad_alloc it throws does).
using RowReader = std::function<std::expected<std::span<const std::uint8_t>, std::string>(std::uint32_t first_row)>;

// The JPEG `encode` writes for an 8-bit Gray or Rgb image of `header`'s size, profile and
// metadata (its buffer is not read), the pixels taken from `rows` a block at a time, so
// that no more than one block and the compressed bytes are held. A reason from `rows`
// stops it with an Encode error of JPEG.
std::expected<std::vector<std::uint8_t>, CodecError> encode_rows(const Image& header, const EncodeOptions& options,
                                                                 const RowReader& rows);

// 8-bit RGB compressed with settings chosen by the caller (the web writer): quality 1 to
// 100, 4:2:0 or 4:4:4, progressive or baseline, optimised Huffman tables, JFIF density in
// dots per inch (the encoder's default density when none), one ready APP1 payload and an
// ICC profile in APP2 segments. libjpeg's refusals come back as Encode errors of JPEG.
struct Rgb8Settings {
  std::uint32_t width = 0, height = 0;
  int quality = 75;
  bool subsample = true;
  bool progressive = false;
  bool optimize = false;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> density;
  const std::vector<std::uint8_t>* app1 = nullptr;
  const std::vector<std::uint8_t>* icc = nullptr;
  const std::uint8_t* rgb = nullptr;  // width x height x 3 bytes
};
std::expected<std::vector<std::uint8_t>, CodecError> compress_rgb8(const Rgb8Settings& settings);

}  // namespace brevanto::codecs::jpeg
