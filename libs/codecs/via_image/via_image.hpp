// The generic route for GIF (first frame), BMP, TGA, ICO, QOI and Radiance HDR: each
// format's reader (giflib, libqoi, or our own BMP, Targa, ICO and HDR readers) behind one
// shape, delivering one of ten colour types that map onto the Image without changing a
// sample, with its errors mapped by map_err.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "codecs/error.hpp"
#include "codecs/codec.hpp"
#include "codecs/image.hpp"
#include "codecs/options.hpp"

namespace brevanto::codecs::via_image {

enum class ColorType : std::uint8_t { L8, La8, Rgb8, Rgba8, L16, La16, Rgb16, Rgba16, Rgb32F, Rgba32F };
unsigned bytes_per_pixel(ColorType t);

// A failure of a backend reader, in the kinds map_err tells apart.
struct BackendError {
  enum class Kind : std::uint8_t {
    LimitDimensions, LimitMemory, LimitUnsupported, Unsupported, Decoding, Parameter, Io,
  };
  Kind kind = Kind::Decoding;
  std::string text;

  // A damaged or inconsistent file; a valid file the reader does not handle.
  static BackendError decoding(std::string text) { return {Kind::Decoding, std::move(text)}; }
  static BackendError unsupported(std::string text) { return {Kind::Unsupported, std::move(text)}; }
};

CodecError map_err(Format format, const BackendError& e);

// What a backend reader delivers: samples of `color` in native byte order.
struct BackendImage {
  std::uint32_t width = 0, height = 0;
  ColorType color = ColorType::Rgba8;
  std::vector<std::uint8_t> data;
  std::optional<std::vector<std::uint8_t>> icc, exif;
  bool truncated = false;  // the data ended early; what it did not hold is zero
};

// A reader: the header's size and colour type go through `limits.check_bytes` before the
// pixel buffer is allocated; library failures come back as BackendError. With
// Pass::Header a reader stops after that check and returns the size and colour type with
// no samples.
using ReaderError = std::variant<CodecError, BackendError>;
using BackendResult = std::expected<BackendImage, ReaderError>;
enum class Pass : std::uint8_t { Header, Pixels };

BackendResult read_gif(std::span<const std::uint8_t> bytes, const Limits& limits, Pass pass);
BackendResult read_qoi(std::span<const std::uint8_t> bytes, const Limits& limits, Pass pass);
BackendResult read_hdr(std::span<const std::uint8_t> bytes, const Limits& limits, Pass pass);
BackendResult read_ico(std::span<const std::uint8_t> bytes, const Limits& limits, Pass pass);

// The size, layout and sample type a generic-route format's decode would give.
std::expected<ImageInfo, CodecError> info(Format format, std::span<const std::uint8_t> bytes, const Limits& limits);

// The Image of a generic-route format (the finishing step is the caller's).
std::expected<Image, CodecError> decode(Format format, std::span<const std::uint8_t> bytes, const Limits& limits);

// "only the first of N frames was imported" (exact count when the trailer was reached)
// for GIFs with two or more images; nothing otherwise. Decodes nothing.
std::optional<DecodeWarning> gif_more_frames(std::span<const std::uint8_t> bytes);

// ---- Writing ----------------------------------------------------------------------------
// The generic writers take an image already converted to the fidelity plan: 8-bit gray,
// gray with alpha, RGB or RGBA, or float RGB for Radiance HDR. GIF quantizes to a palette
// of at most 255 colours plus one clear entry for alpha below one half; TGA is written
// with run-length compression; ICO holds one PNG image. No profile, no metadata.
std::expected<std::vector<std::uint8_t>, CodecError> encode(Format format, const Image& image);
std::expected<std::vector<std::uint8_t>, CodecError> write_qoi(const Image& image);
std::expected<std::vector<std::uint8_t>, CodecError> write_gif(const Image& image);
std::expected<std::vector<std::uint8_t>, CodecError> write_ico(const Image& image);
std::expected<std::vector<std::uint8_t>, CodecError> write_stb(Format format, const Image& image);

}  // namespace brevanto::codecs::via_image
