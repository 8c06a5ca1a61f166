// WebP decoding through libwebp: still images directly, animations as their first frame
// composed on the canvas; ICCP, EXIF and XMP chunks through the demuxer.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "codecs/codec.hpp"
#include "codecs/error.hpp"
#include "codecs/image.hpp"
#include "codecs/options.hpp"

namespace brevanto::codecs::webp {

// The canvas size and whether the image has alpha.
std::expected<ImageInfo, CodecError> info(std::span<const std::uint8_t> bytes, const Limits& limits);
std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const Limits& limits);

}  // namespace brevanto::codecs::webp
