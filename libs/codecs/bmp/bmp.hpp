// Our own BMP reader, the generic route's reader of BMP files: the OS/2 core header (12
// bytes), the OS/2 2.x headers (16 and 64 bytes) and the Windows headers of 40, 52, 56,
// 108 and 124 bytes; 1, 2, 4 and 8 bits over a palette, 16 and 32 bits with the default
// layout or bit masks (BI_BITFIELDS, BI_ALPHABITFIELDS), 24 bits, RLE8 and RLE4; rows
// stored bottom-up or, with a negative height, top-down. Paletted, 16-bit and 24-bit
// images give Rgb8, unless their bit masks carry alpha; 32-bit images without masks give
// Rgba8 under the 40-byte header or a shorter one, with the fourth byte as alpha (opaque
// when that byte is zero throughout), and Rgb8 under the longer headers. What the
// reader refuses (embedded JPEG or PNG, the OS/2 Huffman and 24-bit run-length codings,
// 64 bits per pixel, unknown header sizes) it names in the error.
#pragma once

#include <cstdint>
#include <span>

#include "codecs/options.hpp"
#include "codecs/via_image/via_image.hpp"

namespace brevanto::codecs::bmp {

via_image::BackendResult read(std::span<const std::uint8_t> bytes, const Limits& limits,
                              via_image::Pass pass);

}  // namespace brevanto::codecs::bmp
