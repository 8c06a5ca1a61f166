// The one flat raster every flat-format reader produces and every writer consumes: size,
// channel layout, sample type, interleaved samples in native byte order, an optional ICC
// profile, the metadata that travels with the file and the decode warnings. Plain values:
// a copy copies every buffer.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "codecs/error.hpp"
#include "codecs/format.hpp"

namespace brevanto::codecs {

constexpr unsigned channels(ChannelLayout l) {
  constexpr unsigned n[] = {1, 2, 3, 4, 4, 5};
  return n[static_cast<unsigned>(l)];
}
constexpr bool has_alpha(ChannelLayout l) {
  return l == ChannelLayout::GrayA || l == ChannelLayout::Rgba || l == ChannelLayout::CmykA;
}
constexpr unsigned color_channels(ChannelLayout l) { return channels(l) - (has_alpha(l) ? 1u : 0u); }
constexpr unsigned bytes_per_sample(SampleType s) {
  constexpr unsigned n[] = {1, 2, 2, 4};
  return n[static_cast<unsigned>(s)];
}

// The codec layer's metadata (not the document's).
struct Metadata {
  std::optional<std::vector<std::uint8_t>> exif;  // with or without the "Exif\0\0" header
  std::optional<std::string> xmp;
  std::optional<std::pair<float, float>> resolution;  // pixels per inch, horizontal then vertical
  std::vector<std::pair<std::string, std::string>> text;  // file order, duplicates kept
  std::optional<std::vector<std::uint8_t>> image_resources;    // PSD image resources
  std::optional<std::vector<std::uint8_t>> image_source_data;  // Photoshop layered data
  friend bool operator==(const Metadata&, const Metadata&) = default;
};

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ChannelLayout layout = ChannelLayout::Rgba;
  SampleType sample = SampleType::U8;
  std::vector<std::uint8_t> data;
  std::optional<std::vector<std::uint8_t>> icc;
  Metadata metadata;
  std::vector<DecodeWarning> warnings;
  // A PNG that gives its tone response by a gAMA chunk (and its primaries and white by a
  // cHRM chunk) instead of an sRGB or ICC chunk: the file gamma (0.45455 for a 2.2 power)
  // and the chromaticities white x, y, red x, y, green x, y, blue x, y. Unset when the
  // file's values are those of sRGB.
  std::optional<double> file_gamma;
  std::optional<std::array<double, 8>> chromaticities;

  // Takes the buffer; fails with "image size overflows usize" or "buffer has N bytes,
  // expected M for WxH Layout Sample".
  static std::expected<Image, CodecError> from_raw(std::uint32_t w, std::uint32_t h, ChannelLayout l,
                                                   SampleType s, std::vector<std::uint8_t> data);
  static std::expected<Image, CodecError> from_u16(std::uint32_t w, std::uint32_t h, ChannelLayout l,
                                                   std::span<const std::uint16_t> samples);
  static std::expected<Image, CodecError> from_f16(std::uint32_t w, std::uint32_t h, ChannelLayout l,
                                                   std::span<const std::uint16_t> bits);
  static std::expected<Image, CodecError> from_f32(std::uint32_t w, std::uint32_t h, ChannelLayout l,
                                                   std::span<const float> samples);
  static std::expected<Image, CodecError> from_normalized(std::uint32_t w, std::uint32_t h, ChannelLayout l,
                                                          SampleType s, std::span<const float> values);

  // One float per sample: U8 / 255, U16 / 65535, F16 widened, F32 copied; no clamping.
  std::vector<float> to_normalized() const;
  float sample_normalized(std::size_t index) const;
  std::optional<std::vector<float>> to_f32_samples() const;
  // The image in another layout and sample type by naive formulas; never fails.
  Image convert(ChannelLayout l, SampleType s) const;
  std::vector<std::uint8_t> to_rgba8() const;

  // Turned upright for an EXIF orientation (values outside 2..8 return the image as it is).
  std::expected<Image, CodecError> oriented(std::uint16_t orientation) &&;

  std::uint64_t bytes_per_pixel() const { return std::uint64_t{channels(layout)} * bytes_per_sample(sample); }
};

// Normalized floats as samples of the given type: integers clamped and rounded half away
// from zero (NaN gives 0), F16 rounded to nearest even without clamping, F32 copied.
std::vector<std::uint8_t> quantize(std::span<const float> values, SampleType s);

// IEEE binary16 conversions (round to nearest even; NaN stays NaN).
std::uint16_t f32_to_f16(float v);
float f16_to_f32(std::uint16_t h);

}  // namespace brevanto::codecs
