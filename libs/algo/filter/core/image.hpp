// The float image every filter works on, and the pixel routines filters share.
//
// image::Image is a plain buffer of interleaved 32-bit float samples that knows the
// rectangle of the document it covers and its channel count (alpha last when present).
// Invariant: samples.size() == channels * width * height of rect; the builders (the filter
// driver, from surface regions) keep it and filters only read images, returning new
// sample vectors. Sample c of pixel (x, y) is at channels * (width * (y - y0) + (x - x0)) + c.
//
// Reading outside: EdgeMode Zero reads 0, Clamp the nearest pixel of the area (each
// coordinate clamped on its own), Wrap the pixel at the same position modulo the area
// (Euclidean, so negative offsets wrap too). A position outside the image's own rectangle
// reads 0 whatever the mode.
//
// Premultiplying: colour samples times the pixel's last (alpha) sample; undoing it divides
// by alpha when alpha > 1e-7 and otherwise sets the colour to 0 (also for a NaN alpha).
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "base/uninit_vector.hpp"
#include "geom/geom.hpp"
#include "raster/allocation_error.hpp"

namespace brevanto {

class Surface;

namespace image {

enum class EdgeMode : std::uint8_t { Zero = 0, Clamp = 1, Wrap = 2 };

// An image's samples: a std::vector of floats whose large blocks come from and go back to
// the pool of large blocks, so that the whole picture one run reads reuses the pages of the
// last run's. Elements made without a value are zeros, as in std::vector (`Samples(n)`,
// `resize(n)`, `emplace_back()`), except through resize_for_overwrite(n), which leaves the
// new elements unwritten for a producer that writes every one of them before anything reads
// them (a block the pool hands out again holds what it held). It converts from and to a
// plain std::vector<float> by copying every sample.
class Samples : public UninitVector<float> {
  using Base = UninitVector<float>;

 public:
  using Base::Base;
  Samples() = default;
  explicit Samples(size_type n) : Base(n, 0.0f) {}
  Samples(size_type n, const allocator_type& a) : Base(n, 0.0f, a) {}
  Samples(const std::vector<float>& v) : Base(v.begin(), v.end()) {}
  operator std::vector<float>() const { return std::vector<float>(begin(), end()); }
  friend bool operator==(const Samples& a, const std::vector<float>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

  void resize(size_type n) { Base::resize(n, 0.0f); }
  void resize(size_type n, float v) { Base::resize(n, v); }
  void resize_for_overwrite(size_type n) { Base::resize(n); }
  float& emplace_back() { return Base::emplace_back(0.0f); }
  float& emplace_back(float v) { return Base::emplace_back(v); }
};

struct Image {
  Samples samples;
  Rect rect;
  std::uint32_t channels = 0;

  std::size_t width() const { return static_cast<std::size_t>(rect.width()); }
  std::size_t height() const { return static_cast<std::size_t>(rect.height()); }

  // The image of `rect` read from the surface, pixels outside `clip` repeating the nearest
  // pixel inside it (a rect inside the clip, or one that misses it, is read as it is).
  static Image read_clamped(const Surface& s, const Rect& rect, const Rect& clip);
  // The same; TooLarge or OutOfMemory instead of aborting when the buffers cannot be had.
  static std::expected<Image, AllocationError> try_read_clamped(const Surface& s,
                                                               const Rect& rect,
                                                               const Rect& clip);
  // The surface's region as an image; failures as try_read_clamped.
  static std::expected<Image, AllocationError> try_read(const Surface& s, const Rect& rect);

  // The samples of `r`, zeros where the image does not cover it.
  std::vector<float> crop(const Rect& r) const;
  // Sample `channel` of (x, y), read outside `area` by the edge mode.
  float get_edge(std::int32_t x, std::int32_t y, std::size_t channel, EdgeMode mode,
                 const Rect& area) const;
  // The bilinear sample at (x, y) (pixel centres at half-integers) into `out` (as many
  // channels as it holds); with the alpha flag colour is alpha-weighted and alpha plain.
  void sample(EdgeMode mode, const Rect& area, bool alpha, std::span<float> out, float x,
              float y) const;
};

// Colour times alpha in place, for each pixel of `channels` samples, when the flag is set
// and there are at least two channels.
void premultiply(std::span<float> samples, std::size_t channels, bool alpha);

}  // namespace image

}  // namespace brevanto
