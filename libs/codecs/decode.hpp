// The one door through which the bytes of a flat image file become an upright Image:
// recognise the format (or take the caller's), run that format's reader under the Limits,
// then the common finishing step (resolution from XMP or EXIF when the reader found none,
// the orientation read, the limits checked again, the pixels turned upright).
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "codecs/error.hpp"
#include "codecs/format.hpp"
#include "codecs/image.hpp"
#include "codecs/options.hpp"

namespace brevanto::codecs {

using DecodeResult = std::expected<Image, CodecError>;

DecodeResult decode(std::span<const std::uint8_t> bytes);
DecodeResult decode_with(std::span<const std::uint8_t> bytes, const Limits& limits);
DecodeResult decode_as_with(Format format, std::span<const std::uint8_t> bytes, const Limits& limits);
DecodeResult finish_decode(Image image, std::uint16_t orientation, const Limits& limits);

// Fuzz entry point: reads the header (the format's `info`) and decodes arbitrary bytes as
// the given format under small limits (2048 pixels per side, 2^20 pixels, 16 MiB), and
// reports whether an image came back.
// Never crashes, whatever the bytes.
bool fuzz_decode(Format format, std::span<const std::uint8_t> bytes);

}  // namespace brevanto::codecs
