// The one shape every format's reader has: `info` tells the size, layout and sample type a
// decode would give (reading headers only, under the same limits), `decode` reads the
// pixels and metadata. The finishing step of decode_as_with (orientation, resolution
// fallback) comes after `decode`; `info` reports the stored, unturned size.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "codecs/error.hpp"
#include "codecs/format.hpp"
#include "codecs/image.hpp"
#include "codecs/options.hpp"

namespace brevanto::codecs {

struct ImageInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ChannelLayout layout = ChannelLayout::Rgba;
  SampleType sample = SampleType::U8;
  friend bool operator==(const ImageInfo&, const ImageInfo&) = default;
};

struct Codec {
  Format format;
  std::expected<ImageInfo, CodecError> (*info)(std::span<const std::uint8_t> bytes, const Limits& limits);
  std::expected<Image, CodecError> (*decode)(std::span<const std::uint8_t> bytes, const Limits& limits);
};

// The reader of a format in this two-step shape (its registration row's reader), or
// nullptr when the format has no header pass: AVIF is never read, and the TIFF, OpenEXR
// and FITS readers decode in one step (`decode_as_with` reads them through their rows).
const Codec* codec_for(Format format);

}  // namespace brevanto::codecs
