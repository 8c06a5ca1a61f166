// HEIF still images through libheif (HEVC through libde265): `probe` tells what the primary
// image is without decoding pixels, `decode` delivers its pixels with the ICC profile, EXIF
// block and XMP packet. Image sequences are refused; grid images (most phone photos) are
// assembled by libheif. Untrusted bytes reach libheif and libde265 here, so every call
// runs under size limits checked before any pixel buffer is made, libheif's own security
// limits stay on, and a failure raised inside the library ends only the one call.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codecs/codec.hpp"
#include "codecs/error.hpp"
#include "codecs/image.hpp"
#include "codecs/options.hpp"

namespace brevanto::codecs::heif {

struct HeifError {
  enum class Kind : std::uint8_t { Unsupported, Limit, Malformed };
  Kind kind = Kind::Malformed;
  std::string text;
  friend bool operator==(const HeifError&, const HeifError&) = default;
};

struct HeifInfo {
  std::uint32_t width = 0, height = 0;                // after the file's rotation, mirroring and cropping
  std::uint32_t stored_width = 0, stored_height = 0;  // as coded
  bool has_alpha = false;
  bool high_depth = false;  // more than 8 bits per sample
  friend bool operator==(const HeifInfo&, const HeifInfo&) = default;
};

struct DecodeOptions {
  std::uint64_t max_pixels = 1073741824ull;  // larger images are refused before decoding
  bool apply_transforms = true;              // the file's rotation, mirroring and cropping
};

struct HeifImage {
  std::uint32_t width = 0, height = 0;
  // Interleaved RGB or RGBA (by has_alpha): 8 bits per sample, or 16 bits in native byte
  // order scaled to the full 16-bit range when high_depth.
  std::vector<std::uint8_t> pixels;
  bool has_alpha = false;
  bool high_depth = false;
  std::optional<std::vector<std::uint8_t>> icc;
  std::optional<std::vector<std::uint8_t>> exif;  // from the TIFF header on
  std::optional<std::string> xmp;                 // valid UTF-8, trailing NULs removed
  // The size the file declares, when the coded picture (whose size the pixels take) differs.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> declared_size;
};

// Texts of this component's own refusals.
inline constexpr const char* kSequenceText =
    "this file holds an image sequence; only HEIF still images can be opened";
inline constexpr const char* kNotHevcText = "the image is an overlay, an identity derivation or not HEVC-coded";
inline constexpr const char* kDecoderFailedText = "the HEIF decoder failed on this file";

std::expected<HeifInfo, HeifError> probe(std::span<const std::uint8_t> bytes);
// The same without catching a failure raised inside the library.
std::expected<HeifInfo, HeifError> probe_unguarded(std::span<const std::uint8_t> bytes);
std::expected<HeifImage, HeifError> decode(std::span<const std::uint8_t> bytes, const DecodeOptions& options);

// Unsupported (Heif, t), Limit (t) or Malformed (Heif, t), the text carried over.
CodecError err(const HeifError& e);

// The reader of the codec table: the probed size (turned unless keep_orientation) checked
// against the limits, then the decode; EXIF and XMP orientation rewritten to upright when
// the pixels were turned.
std::expected<ImageInfo, CodecError> info(std::span<const std::uint8_t> bytes, const Limits& limits);
std::expected<Image, CodecError> read(std::span<const std::uint8_t> bytes, const Limits& limits);

}  // namespace brevanto::codecs::heif
