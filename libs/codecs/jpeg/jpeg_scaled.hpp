// A JPEG decoded at a reduced size through libjpeg's scaled decoding (1/2, 1/4 or 1/8 of
// each side, rounded up), as 8-bit RGB with its EXIF and ICC profile, in stored pixel order.
// For callers that need no more than a given resolution of a picture whose header claims
// much more (a camera raw file's preview, for look fitting).
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "codecs/error.hpp"
#include "codecs/image.hpp"
#include "codecs/options.hpp"

namespace brevanto::codecs::jpeg {

// `denominator` is 1, 2, 4 or 8; the scaled size is checked against `limits` before any
// pixel is decoded.
std::expected<Image, CodecError> decode_scaled(std::span<const std::uint8_t> bytes, unsigned denominator,
                                               const Limits& limits);

}  // namespace brevanto::codecs::jpeg
