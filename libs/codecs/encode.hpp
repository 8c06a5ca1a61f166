// The encoding front: an Image written in one of the flat formats. Before a writer runs,
// the fidelity plan (fidelity.hpp) picks the sample type and layout the format receives;
// each dedicated writer converts the image to that plan itself. Nothing is written to
// disk here: encode returns the file's bytes, and a failure leaves the image untouched.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "codecs/error.hpp"
#include "codecs/format.hpp"

namespace brevanto::codecs {

struct Image;

// The writers' switches; each writer reads only its own fields.
struct EncodeOptions {
  bool jpeg_subsample = true;          // RGB JPEGs 4:2:0 instead of 4:4:4
  bool png_interlace = false;          // Adam7
  bool webp_lossless = true;           // also decides the "lossy compression" warning
  bool tiff_bigtiff = false;           // always BigTIFF
  bool embed_icc = true;               // the image's ICC profile where the format holds one
  bool keep_metadata = true;           // EXIF, XMP, resolution and text where possible
  std::uint8_t png_compression = 2;    // 0 none, 1 fast, 2 default, 3 best
  std::uint8_t tiff_compression = 2;   // 0 none, 1 LZW, 2 Deflate, 3 PackBits (tiff::TiffCompression)
  std::uint8_t exr_compression = 3;    // OpenEXR numbering: 3 is ZIP
  std::uint8_t jpeg_quality = 90;      // clamped to 1..100 by the JPEG writer
  std::uint8_t webp_quality = 80;
  // The Netpbm file's own kind, from its extension (pnm::PnmForm): 0 by the image's
  // layout and sample (.pnm), then .pbm, .pgm, .ppm, .pam and .pfm.
  std::uint8_t pnm_form = 0;
  friend bool operator==(const EncodeOptions&, const EncodeOptions&) = default;
};

// The record of the native store's previews and the desktop services (the defaults above).
inline constexpr EncodeOptions kPreviewEncodeOptions{};

// The widest side each format's writer accepts; none when the format has no limit of its
// own. WebP stops at 16383 and libjpeg-turbo at 65500 per side, so the front refuses what
// their encoders would fail on.
std::optional<std::uint32_t> side_limit(Format f);

std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, Format format,
                                                            const EncodeOptions& options);

}  // namespace brevanto::codecs
