// WebP decoding through libwebp: still images directly, animations as their first frame
// composed on the canvas; ICCP, EXIF and XMP chunks through the demuxer.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "codecs/codec.hpp"
#include "codecs/error.hpp"
#include "codecs/image.hpp"
#include "codecs/options.hpp"

namespace brevanto::codecs {
struct EncodeOptions;
}

namespace brevanto::codecs::webp {

// The canvas size and whether the image has alpha.
std::expected<ImageInfo, CodecError> info(std::span<const std::uint8_t> bytes, const Limits& limits);
std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const Limits& limits);

// The image converted to (U8, Rgb or Rgba) as a RIFF WebP file: lossless, or lossy at
// `webp_quality`; ICCP, EXIF and XMP chunks as the options allow.
std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, SampleType sample,
                                                            ChannelLayout layout, const EncodeOptions& options);

}  // namespace brevanto::codecs::webp
