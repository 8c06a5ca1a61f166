// The TIFF codec's decoding services as the flat decoder uses them. The page reader is
// not part of this build yet: decode_page recognises the header and then reports that
// decoding is unavailable; orientation reads the Orientation tag of the first directory.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "codecs/error.hpp"
#include "codecs/image.hpp"
#include "codecs/options.hpp"

namespace brevanto::codecs::tiff {

std::expected<Image, CodecError> decode_page(std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> page,
                                             const Limits& limits);
// The EXIF-numbered Orientation tag of the directory decode_page reads; 1 when absent or
// unreadable. Never fails.
std::uint16_t orientation(std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> page);

}  // namespace brevanto::codecs::tiff
