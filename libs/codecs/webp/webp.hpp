// WebP decoding through libwebp: still images directly, animations as their first frame
// composed on the canvas; ICCP, EXIF and XMP chunks through the demuxer.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "codecs/codec.hpp"
#include "codecs/error.hpp"
#include "codecs/image.hpp"
#include "codecs/options.hpp"
#include "codecs/webp/vp8/loop_filter_recode.hpp"

namespace brevanto::codecs {
struct EncodeOptions;
}

namespace brevanto::codecs::webp {

// The canvas size and whether the image has alpha.
std::expected<ImageInfo, CodecError> info(std::span<const std::uint8_t> bytes, const Limits& limits);
std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const Limits& limits);

// The image converted to (U8, Rgb or Rgba) as a RIFF WebP file: lossless, or lossy at
// `webp_quality`; ICCP, EXIF and XMP chunks as the options allow.
std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, SampleType sample,
                                                            ChannelLayout layout, const EncodeOptions& options);

// A lossy picture in Y'CbCr 4:2:0: luma width x height, each chroma plane
// ceil(width / 2) x ceil(height / 2), rows back to back.
struct Yuv420 {
  std::vector<std::uint8_t> y, u, v;
  std::uint32_t width = 0, height = 0;
};
// The studio-range planes of an 8-bit Rgb or Rgba image (alpha ignored): each chroma
// sample from the average of its 2 x 2 pixels, the last column and row repeated.
Yuv420 yuv420(const Image& rgb);
// The VP8 quantiser index of a quality 0 to 100: 127 x ((100 - q) / 100)^1.1 rounded.
int lossy_quantiser(int quality);
// The quality to hand libwebp (one segment, no noise shaping) so that its frame carries
// the index `qi`.
float libwebp_quality(int qi);
// A lossy RIFF WebP file with the loop filter of its "VP8 " frame re-coded
// (vp8::recode_loop_filter), every other chunk as it was and the sizes set anew.
std::expected<std::vector<std::uint8_t>, vp8::RecodeError> recode_lossy_file(std::span<const std::uint8_t> file);

}  // namespace brevanto::codecs::webp
