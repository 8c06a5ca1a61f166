// JPEG decoding: libjpeg-turbo for the pixels; our own marker walks for truncation and
// for the metadata (EXIF, XMP, JFIF density, chunked ICC profile, Photoshop resources).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "codecs/codec.hpp"
#include "codecs/error.hpp"
#include "codecs/image.hpp"
#include "codecs/options.hpp"

namespace brevanto::codecs::jpeg {

struct IccChunk {
  std::uint8_t sequence = 0;  // counted from 1
  std::uint8_t total = 0;
  std::span<const std::uint8_t> data;
};

struct ScannedMetadata {
  std::optional<std::vector<std::uint8_t>> exif;  // without the "Exif\0\0" header
  std::optional<std::string> xmp;
  std::optional<std::pair<float, float>> jfif_density;  // pixels per inch
  std::vector<IccChunk> icc_chunks;
  std::vector<std::uint8_t> photoshop;  // APP13 payloads without their signature
  std::optional<std::uint32_t> frame_width, frame_height;
  std::uint32_t frame_components = 0;
};

ScannedMetadata scan_metadata(std::span<const std::uint8_t> bytes);
// The profile of a complete chunk set (sequence 1..T, every chunk declaring T), or of a
// single chunk; nullopt otherwise.
std::optional<std::vector<std::uint8_t>> assemble_icc(std::vector<IccChunk> chunks);

// The headers as libjpeg reads them: size, and the layout its input colour space gives.
std::expected<ImageInfo, CodecError> info(std::span<const std::uint8_t> bytes, const Limits& limits);
std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const Limits& limits);

}  // namespace brevanto::codecs::jpeg
