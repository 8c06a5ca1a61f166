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

// The receiver of a reader that hands its rows over in bands as it decodes them
// (decode_in_bands, decode.hpp), so that the whole image is never held at once. `begin`
// comes first, with the size, layout and sample type of the rows (those a whole decode
// gives): it answers how many rows a band holds (at least 1), or 0 to stop the read.
// `band` then gets the bands top first: rows [first, first + count) of the image in
// `pixels`, packed (width x bytes per pixel each, native byte order), and in `done` the
// stretch of the file's bytes the reader has read since the last band and will not read
// again (possibly empty); it answers false to stop the read. A read that the receiver
// stops ends with an error; the receiver keeps its own reason.
class BandSink {
 public:
  virtual std::uint32_t begin(const ImageInfo& rows) = 0;
  virtual bool band(std::uint32_t first, std::uint32_t count, std::span<const std::uint8_t> pixels,
                    std::span<const std::uint8_t> done) = 0;

 protected:
  ~BandSink() = default;
};

// The reader of a format in this two-step shape (its registration row's reader), or
// nullptr when the format has no header pass: AVIF is never read, and the TIFF, OpenEXR
// and FITS readers decode in one step (`decode_as_with` reads them through their rows).
const Codec* codec_for(Format format);

}  // namespace brevanto::codecs
