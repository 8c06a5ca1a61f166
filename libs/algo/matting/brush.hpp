// The Refine Edge brush: strokes painted over the image, each "add" (the painted area is
// refined from the image) or "subtract" (the mask keeps its edge there), turned once into a
// grid of signed coverage over the area they touch. Refine Edge reads it tile by tile and
// re-estimates painted pixels with `estimate`; the Select and Mask preview reads it pixel
// by pixel. An EdgeBrush is immutable after `create` and may be read from many threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "algo/segment/sampler.hpp"
#include "geom/geom.hpp"

namespace brevanto::matting::brush {

// The most pixels a brush may paint (the cost bound) and the most cells its coverage grid
// may hold: 2^28.
inline constexpr double kMaxCost = 268435456.0;
inline constexpr std::uint64_t kMaxArea = std::uint64_t{1} << 28;

struct EdgeStroke {
  std::vector<std::pair<float, float>> points;  // document pixels, painting order
  float size = 30.0f;                           // diameter in pixels
  bool add = true;                              // false: a subtract stroke
};

// The sum over the strokes of s^2 + L x s in doubles, s the size clamped to 1..5000 and L
// the polyline's length; a length that is not finite makes it infinite.
double cost(std::span<const EdgeStroke> strokes);

// The union of the usable strokes' boxes (each point's disc of radius R + 1, rounded out)
// within clip; empty when none touches it. The coverage grid is this big.
Rect area_of(std::span<const EdgeStroke> strokes, const Rect& clip);

class EdgeBrush {
 public:
  // The brush of the strokes within clip, or none when the cost exceeds kMaxCost, the
  // union of the stroke boxes within clip holds more than kMaxArea pixels, no stroke is
  // usable (a finite size, at least one point, every coordinate finite), none touches clip
  // or every coverage ends up 0.
  static std::optional<EdgeBrush> create(std::span<const EdgeStroke> strokes, const Rect& clip);

  // The coverage at a pixel, -1..1 (byte / 127); 0 outside `area`.
  float at(std::int32_t x, std::int32_t y) const;
  // `at` over every pixel of rect, row-major; empty for an empty rect.
  std::vector<float> read(const Rect& rect) const;

  const std::vector<std::int8_t>& coverage() const { return coverage_; }
  const Rect& area() const { return area_; }
  const Rect& add_bounds() const { return add_bounds_; }
  std::uint32_t estimate_radius() const { return estimate_radius_; }

 private:
  EdgeBrush() = default;
  std::vector<std::int8_t> coverage_;
  Rect area_;
  Rect add_bounds_;
  std::uint32_t estimate_radius_ = 4;
};

// The colour-projection estimate of the painted pixels of a tile: for each pixel with
// brush value b > 0, the projection of its colour onto the segment between the local
// known-foreground and known-background colours (weighted means within `radius`, or within
// 4 x radius when the nearer window holds none), clamped to 0..1; the mask value where
// either colour is missing or they nearly coincide. mask and brush hold W x H values of the
// image.
std::vector<float> estimate(const segment::RgbImage& image, std::span<const float> mask,
                            std::span<const float> brush, std::size_t radius);

}  // namespace brevanto::matting::brush
