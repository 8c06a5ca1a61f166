// Shape Blur: the plain mean of the image over a shape (circle, ring, square, diamond,
// triangle, hexagon, star, heart, cross) scaled to the radius, read from per-row prefix sums.
//
// - blur2::shape_inside(shape, x, y): the shape's test on a point in units of the radius
//   (x right, y down), in 32-bit floats.
// - shape_blur::Prepared::create(shape, radius): the shape as row spans (dy, first dx, last
//   dx; dx inclusive), rows top to bottom, and its pixel count. The radius is clamped to
//   0..1000 (NaN and infinities to 0); below 0.5, or when no pixel of the scan is inside,
//   the shape is the single pixel.
// - Prepared::checked_run(image, rect, alpha, limits): the rectangle's samples: 64-bit
//   prefix sums of the whole image (premultiplied under the alpha flag), each output the sum
//   over the spans divided by the shape's count (outside the image counts as 0), colour
//   divided by the mean alpha (0 where it is <= 1e-7). An empty rectangle gives an empty
//   vector. It refuses, with the reason, instead of aborting: an image of no or more than 8
//   channels, a sample count that does not match its rectangle, more than 2^29 output
//   samples or prefix entries, and buffers that cannot be reserved. `limits` exists so
//   tests can lower the caps.
// - blur2::shape_blur(image, rect, alpha, shape, radius): create and run in one call; an
//   empty vector when the run refuses (the driver prepares once and reports the reason).
// The prepared shape is read-only and shared by every tile of a run.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "algo/filter/core/image.hpp"
#include "algo/filter/core/params_ext.hpp"

namespace brevanto {

namespace blur2 {

struct Span {
  std::int32_t dy = 0;
  std::int32_t x0 = 0;
  std::int32_t x1 = 0;
  bool operator==(const Span&) const = default;
};

struct Spans {
  std::vector<Span> spans;
  double count = 1.0;
  bool operator==(const Spans&) const = default;
};

bool shape_inside(BlurShape shape, float x, float y);

std::vector<float> shape_blur(const image::Image& image, const Rect& rect, bool alpha,
                              BlurShape shape, float radius);

}  // namespace blur2

namespace shape_blur {

struct Limits {
  std::uint64_t max_samples = std::uint64_t{1} << 29;
  std::uint64_t max_prefix = std::uint64_t{1} << 29;
  // Bytes a buffer may take before its reservation counts as failed (as when the allocator
  // refuses it); no cap of its own by default.
  std::uint64_t max_buffer_bytes = UINT64_MAX;
};

class Prepared {
 public:
  static Prepared create(BlurShape shape, float radius);
  std::expected<std::vector<float>, std::string> checked_run(const image::Image& image,
                                                              const Rect& rect, bool alpha,
                                                              const Limits& limits = {}) const;
  blur2::Spans spans;
};

namespace detail {
// For tests of the caps through the driver: while a guard lives, runs started on the
// calling thread use `limits` (the driver reads them once, before its tiles start).
class [[nodiscard]] LimitsGuard {
 public:
  explicit LimitsGuard(const Limits& limits);
  ~LimitsGuard();
  LimitsGuard(const LimitsGuard&) = delete;
  LimitsGuard& operator=(const LimitsGuard&) = delete;

 private:
  Limits previous_;
};
Limits current_limits();
}  // namespace detail

}  // namespace shape_blur

}  // namespace brevanto
