// The pixel sources segmentation reads through: a Sampler hands out a rectangle of
// straight RGBA floats, and from that the same rectangle as RGB laid over 50% grey, or
// reduced by a whole factor. SurfaceSampler reads one surface through the colour model;
// the engine's document samplers render the composite, which can fail (a size that
// overflows, memory that can't be had): every read answers that failure as an Error, so
// a segmentation reports it instead of finding nothing in made-up pixels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "geom/geom.hpp"

namespace brevanto {

class Surface;

namespace segment {

// Why a segmentation could not run: its pixels could not be read (the source's own text,
// such as the renderer's "requested size overflowed"), or its buffers could not be
// allocated ("not enough memory for N bytes", "requested size overflowed").
struct Error {
  enum class Kind : std::uint8_t { Source, OutOfMemory, TooLarge };
  Kind kind = Kind::Source;
  std::string text;         // Source: the source's message
  std::uint64_t bytes = 0;  // OutOfMemory: the allocation that failed

  static Error source(std::string text) { return {Kind::Source, std::move(text), 0}; }
  static Error out_of_memory(std::uint64_t bytes) { return {Kind::OutOfMemory, {}, bytes}; }
  static Error too_large() { return {Kind::TooLarge, {}, 0}; }
  std::string message() const;
  bool operator==(const Error&) const = default;
};

template <class T>
using Expected = std::expected<T, Error>;

// w x h as a pixel count times `per_pixel` elements, or TooLarge when the product does
// not fit 64 bits or exceeds what a vector can hold.
Expected<std::size_t> checked_count(std::int64_t w, std::int64_t h, std::size_t per_pixel);

// A vector of n copies of `value`, or OutOfMemory (with n x sizeof(T) bytes) instead of a
// thrown std::bad_alloc.
template <class T>
Expected<std::vector<T>> try_vector(std::size_t n, const T& value = T{}) {
  try {
    return std::vector<T>(n, value);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::out_of_memory(static_cast<std::uint64_t>(n) * sizeof(T)));
  } catch (const std::length_error&) {
    return std::unexpected(Error::too_large());
  }
}

using Rgb = std::array<float, 3>;

// An owned row-major RGB float image; it may have no pixels and one positive dimension.
struct RgbImage {
  std::vector<Rgb> pixels;
  std::size_t width = 0;
  std::size_t height = 0;

  // Reduced by f (f <= 1: a copy): every output pixel the f32 mean of its f x f block,
  // blocks cut at the right and bottom borders; ceil(width / f) x ceil(height / f).
  RgbImage downsample(std::uint32_t f) const;
};

// At most m of the items, evenly: all of them when they are no more than m, otherwise the
// items at 0, s, 2s, ... with s = ceil(len / m). A budget of 0 keeps the first item.
std::vector<Rgb> subsample(std::span<const Rgb> items, std::size_t m);

class Sampler {
 public:
  virtual ~Sampler() = default;

  // The rectangle as RGBA floats, four per pixel in row order (empty for an empty
  // rectangle), or why it could not be read.
  virtual Expected<std::vector<float>> rgba(const Rect& r) = 0;

  // The rectangle as an RGB image: each pixel of rgba laid over 50% grey, colour and
  // alpha first clamped to 0..1 (NaN passes through).
  virtual Expected<RgbImage> rgb(const Rect& r);

  // The rectangle reduced by `factor` (below 2: rgb): read in bands of ceil(64 / f)
  // output rows on the data-parallel pool, each band's rgb block-averaged, the bands
  // gathered in order. The first failing band's error, in band order, is the answer.
  virtual Expected<RgbImage> rgb_scaled(const Rect& r, std::uint32_t factor);
};

// One surface: rgba reads the rectangle and converts each pixel to RGBA with the colour
// model (alpha 1 for formats without alpha). The surface must outlive the sampler.
class SurfaceSampler final : public Sampler {
 public:
  explicit SurfaceSampler(const Surface& surface) : surface_(surface) {}
  Expected<std::vector<float>> rgba(const Rect& r) override;

 private:
  const Surface& surface_;
};

// What subject selection answers: coverage bytes (0 background to 255 subject), one per
// pixel of `rect` in row order.
struct SubjectMask {
  std::vector<std::uint8_t> coverage;
  Rect rect;
};

}  // namespace segment
}  // namespace brevanto
