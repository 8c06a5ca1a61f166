// Netpbm and PFM without an outside library: P1 to P6 (plain and raw bitmaps, graymaps
// and pixmaps), P7 (PAM) and the float maps PF and Pf read; P5, P6, P7 and PF/Pf written.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "codecs/codec.hpp"
#include "codecs/error.hpp"
#include "codecs/image.hpp"
#include "codecs/options.hpp"

namespace brevanto::codecs::pnm {

// The header's size, layout and sample type, checked against the limits.
std::expected<ImageInfo, CodecError> info(std::span<const std::uint8_t> bytes, const Limits& limits);
// The whole image. Samples are converted straight into the image's buffer, which is the
// only pixel allocation; a raw raster shorter than the header promises is refused first.
std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const Limits& limits);
// The image converted to (sample, layout) and written: F32 as PFM (Gray or Rgb, bottom row
// first, little-endian), U8 and U16 as P5 (Gray), P6 (Rgb) or P7 (the layouts with alpha
// and CMYK). No comments, no metadata.
std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, SampleType sample,
                                                            ChannelLayout layout);

}  // namespace brevanto::codecs::pnm
