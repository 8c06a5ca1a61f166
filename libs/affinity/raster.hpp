// Pixels of pixel layers, masks and cached pictures: bitmaps whose channels are stored as
// planes of 256 × 256-byte tiles, each tile a stored file of the container, read into 8-bit
// RGBA placed in document space.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "affinity/container.hpp"
#include "affinity/geometry.hpp"

namespace brevanto::affinity {

struct Reader;

struct Raster {
  enum class Encoding : std::uint8_t { Decoded, Encoded };
  Encoding encoding = Encoding::Decoded;
  std::vector<std::uint8_t> bytes;  // RGBA rows when decoded; an image file when encoded
  Affine transform;                 // pixel coordinates to document space
  std::uint32_t width = 0, height = 0;
  bool operator==(const Raster&) const = default;
};

namespace raster {

struct Request {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

constexpr std::uint64_t kMaxPixels = 67108864;

Result<std::optional<Raster>> decode(Reader& reader, std::size_t bitmap, Request request, const Affine& world);
Result<std::optional<Raster>> mask(Reader& reader, std::size_t object, const Affine& transform);

}  // namespace raster
}  // namespace brevanto::affinity
