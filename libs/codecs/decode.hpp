// The one door through which the bytes of a flat image file become an upright Image:
// recognise the format (or take the caller's), run that format's reader under the Limits,
// then the common finishing step (resolution from XMP or EXIF when the reader found none,
// the orientation read, the limits checked again, the pixels turned upright).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "codecs/codec.hpp"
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

// The read decode_as_with does, with the rows handed to `sink` in bands as the format's
// reader decodes them (codec.hpp), for the files whose reader can (FormatRow::bands: a PNG
// that is not interlaced and carries no EXIF block); none for every other file, which
// decode_as_with reads whole. The result is the image decode_as_with gives, finishing step
// included, without its pixels: `data` is empty.
std::optional<DecodeResult> decode_in_bands(Format format, std::span<const std::uint8_t> bytes, const Limits& limits,
                                            BandSink& sink);

// Fuzz entry point: reads the header (the format's `info`) and decodes arbitrary bytes as
// the given format under small limits (2048 pixels per side, 2^20 pixels, 16 MiB), and
// reports whether an image came back. A format that reads in bands is read in bands of 3
// rows as well, and must give the same image row for row, or the same error (an
// assertion ends the process when it does not). Never crashes otherwise, whatever the bytes.
bool fuzz_decode(Format format, std::span<const std::uint8_t> bytes);

}  // namespace brevanto::codecs
