// Our own Targa reader, the generic route's reader of Targa files: colour-mapped (types 1
// and 9, 8- or 16-bit indices into a map of 15-, 16-, 24- or 32-bit entries, counted from
// the map's first index), true colour (2 and 10: 15, 16, 24 and 32 bits) and grey (3 and 11:
// 8 bits, or 16 with alpha), uncompressed or run-length (packets may run on across rows),
// in any of the four pixel orders the descriptor names (bottom-up or top-down, left to right
// or right to left). A map on a true-colour or grey image is skipped. 32-bit pixels and
// map entries give Rgba8; 16-bit true colour gives Rgba8 with its attribute bit as alpha
// when the descriptor gives it one alpha bit and the Targa 2.0 extension area does not say
// that the bit holds no alpha, and Rgb8 otherwise.
#pragma once

#include <cstdint>
#include <span>

#include "codecs/options.hpp"
#include "codecs/via_image/via_image.hpp"

namespace brevanto::codecs::tga {

via_image::BackendResult read(std::span<const std::uint8_t> bytes, const Limits& limits,
                              via_image::Pass pass);

}  // namespace brevanto::codecs::tga
