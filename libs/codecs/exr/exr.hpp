// OpenEXR reading: the parts of a file listed without decoding pixels, one part or a set of
// named channels of one part decoded into an Image, and the flat-image branch of decoding
// (the best colour part, or deep data composited front to back). Every entry point reads
// the headers first and refuses parts that would decode past the Limits before OpenEXR
// allocates anything for their pixels.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codecs/error.hpp"
#include "codecs/image.hpp"
#include "codecs/options.hpp"

namespace brevanto::codecs {

struct EncodeOptions;

// One part of an OpenEXR file, in file order. Names are converted byte by byte (each byte
// is the character of the same number).
struct ExrPartInfo {
  std::uint32_t index = 0;
  std::optional<std::string> name;
  std::optional<std::string> view;
  std::uint32_t width = 0, height = 0;  // the data window, saturated to 32 bits
  std::vector<std::pair<std::string, SampleType>> channels;  // F16 for half, F32 for float and uint
  bool deep = false;
  bool tiled = false;
  // The string attributes named "cryptomatte/…" (a Cryptomatte layer's name, hash method,
  // manifest), the name after that prefix with the value's bytes, in header order.
  std::vector<std::pair<std::string, std::string>> cryptomatte;
  // The layer description string attribute, "krita_layers_info" (its name is the format's
  // identifier): XML of each layer's name, blending, opacity and place in the stack, as its bytes.
  std::optional<std::string> layer_description;
  // The "multiView" attribute of a single-part stereo file: its views, the default one
  // (whose channels have no view prefix) first.
  std::vector<std::string> views;

  // 4 with roles R, G, B and A; 3 with R, G, B; luminance and chroma (Y, RY, BY) rank as
  // R, G, B; 2 with Y and A; 1 with Y, or with exactly one channel; 0 otherwise.
  unsigned color_rank() const;
  friend bool operator==(const ExrPartInfo&, const ExrPartInfo&) = default;
};

std::expected<std::vector<ExrPartInfo>, CodecError> exr_info(std::span<const std::uint8_t> bytes, const Limits& limits);
std::expected<Image, CodecError> decode_exr_part(std::span<const std::uint8_t> bytes, std::size_t index,
                                                 const Limits& limits);
std::expected<Image, CodecError> decode_exr_channels(std::span<const std::uint8_t> bytes, std::size_t index,
                                                     std::span<const std::string> names, const Limits& limits);

namespace exr {

// The text after the last '.' of a channel name, or the whole name.
std::string_view channel_role(std::string_view name);

// The OpenEXR branch of decoding: deep files flattened, otherwise the part of the highest
// colour rank (the earliest on ties), with a warning when other parts were left out.
std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const Limits& limits);

// Fuzz entry point: lists the parts and decodes every part and its first channel under
// small limits. Never crashes, whatever the bytes; true when some part decoded.
bool fuzz_parts(std::span<const std::uint8_t> bytes);

// Writes the image as a single-part scan-line OpenEXR file: converted to `sample` (F16 or
// F32) and `layout` (Gray, GrayA, Rgb or Rgba) when it differs, one HALF or FLOAT channel
// per image channel (Y, A; R, G, B, A) listed in name order, pLinear set for A only, the
// OpenEXR compression number `compression` (0 NONE … 7 B44A), no further attributes.
std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, SampleType sample,
                                                            ChannelLayout layout, std::uint8_t compression);
// The registry's writer: `encode` with the options' `exr_compression`.
std::expected<std::vector<std::uint8_t>, CodecError> write_row(const Image& image, SampleType sample,
                                                               ChannelLayout layout, const EncodeOptions& options);

}  // namespace exr

namespace deep_exr {

// Deep samples as 32-bit floats per channel; the samples of pixel i (row order) are those
// from offsets[i] up to offsets[i + 1].
struct DeepImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::pair<std::string, std::vector<float>>> channels;
  std::vector<std::uint64_t> offsets;
};

// Composites every pixel's samples front to back (by Z when there is a Z channel) into a
// straight-alpha F32 image: Rgb(a) from R, G, B, else Gray(A) from Y or a lone channel.
std::expected<Image, CodecError> flatten(const DeepImage& deep);

}  // namespace deep_exr
}  // namespace brevanto::codecs
