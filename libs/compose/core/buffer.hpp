// Buffer: one rendered region of the compositor, straight-alpha RGBA 32-bit float pixels
// with the rectangle they cover.
//
// Colour channels are always R, G, B whatever the document mode (grey documents carry
// their grey value in all three); alpha is straight, not premultiplied. Nothing here
// clamps: whether values leave 0..1 is decided by the blend arithmetic.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/uninit_vector.hpp"
#include "geom/geom.hpp"
#include "raster/allocation_error.hpp"

namespace brevanto {

// One pixel: R, G, B, A.
using Px = std::array<float, 4>;
static_assert(sizeof(Px) == 16, "pixels are packed 16-byte quadruples");

// Pixel storage of buffers and the compositor's scratch.
using PxVector = UninitVector<Px>;
// Float maps whose producer writes every value.
using FloatVector = UninitVector<float>;

// Element-wise equality with plain pixel vectors, as between two vectors.
inline bool operator==(const PxVector& a, const std::vector<Px>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

struct Buffer {
  // Row-major; pixel (x, y) sits at (y - rect.y0) * width() + (x - rect.x0).
  PxVector pixels;
  // Half-open, anywhere in the plane (negative coordinates allowed).
  Rect rect;

  // An empty buffer over an empty rectangle.
  Buffer() = default;
  // All pixels transparent black (0, 0, 0, 0). The caller keeps the rectangle to sizes
  // that can be allocated (tiles, the canvas, bands); try_transparent checks.
  explicit Buffer(const Rect& r);
  static Buffer transparent(const Rect& r) { return Buffer(r); }
  // The same, or TooLarge when the pixel count or byte size overflows, OutOfMemory when
  // the pixels cannot be allocated.
  static std::expected<Buffer, AllocationError> try_transparent(const Rect& r);
  // A buffer over the rectangle whose pixels are not written: for a producer that writes
  // every pixel before anything reads it (tiles covering the rectangle, rows of a loop).
  // TooLarge and OutOfMemory as for try_transparent.
  static std::expected<Buffer, AllocationError> try_unwritten(const Rect& r);

  std::size_t width() const { return static_cast<std::size_t>(rect.width()); }
  std::size_t height() const { return static_cast<std::size_t>(rect.height()); }

  Px& at(std::int32_t x, std::int32_t y) {
    return pixels[static_cast<std::size_t>(y - rect.y0) * width() +
                  static_cast<std::size_t>(x - rect.x0)];
  }
  const Px& at(std::int32_t x, std::int32_t y) const {
    return pixels[static_cast<std::size_t>(y - rect.y0) * width() +
                  static_cast<std::size_t>(x - rect.x0)];
  }

  // A new buffer with the same rectangle: every pixel (r, g, b, a) laid over the opaque
  // background (R, G, B) as (a r + (1 - a) R, ..., 1). No clamping: an alpha outside
  // 0..1 extrapolates.
  Buffer over_background(const std::array<float, 3>& background) const;

  struct Rgba8 {
    std::vector<std::uint8_t> bytes;  // 4 per pixel, R, G, B, A, row-major
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };
  // Every channel, alpha alike, clamped to 0..1 (NaN gives 0), * 255 + 0.5, truncated.
  Rgba8 to_rgba8() const;

  bool operator==(const Buffer&) const = default;
};

}  // namespace brevanto
