/*
 * Turns gray samples into pure 0 or 1 in place, by a fixed threshold, an 8 x 8 ordered pattern,
 * error diffusion or a rotated halftone screen. Each method finishes and returns on its own, and
 * halftone is what remains at the end. Only diffusion carries state from pixel to pixel; the
 * others decide each sample from its value and position.
 */
#include "algo/quantize/bitmap.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <vector>

namespace brevanto::quantize {

namespace {

// Distance-like measure in a cell spanning -1 to 1 on both axes: 0 at the centre and at most 1, so
// one minus it is a usable threshold.
float bitmap_spot(HalftoneShape shape, float u, float v) {
  switch (shape) {
    case HalftoneShape::Round: return (u * u + v * v) * 0.5f;
    case HalftoneShape::Ellipse: return (u * (u * 1.0f) + v * (v * 0.6f)) / 1.6f;
    case HalftoneShape::Line: return std::fabs(v);
    case HalftoneShape::Square: return std::max(std::fabs(u), std::fabs(v));
    case HalftoneShape::Diamond: return (std::fabs(u) + std::fabs(v)) * 0.5f;
    case HalftoneShape::Cross: break;
  }
  return std::min(std::fabs(u), std::fabs(v));
}

float bitmap_fraction(float a) {
  // trunc rounds toward zero, so negative input needs the shift: -0.25 becomes 0.75, and cells
  // repeat evenly across the origin.
  float f = a - std::trunc(a);
  if (f < 0.0f) f += 1.0f;
  return f;
}

}  // namespace

void to_bitmap(std::span<float> values, std::size_t width, const BitmapOptions& o) {
  // Values ordered after Halftone are treated as Halftone.
  const BitmapMethod method = std::min(o.method, BitmapMethod::Halftone);
  if (method == BitmapMethod::Threshold) {
    for (float& v : values) v = v >= 0.5f ? 1.0f : 0.0f;
    return;
  }
  if (values.empty() || width == 0) return;
  if (method == BitmapMethod::Pattern) {
    for (std::size_t k = 0; k < values.size(); ++k) {
      const std::size_t x = k % width, y = k / width;
      // Works out to (entry + 0.5) / 64, so an entry of 32 gives a threshold of about 0.508.
      const float t = 0.5f + ((static_cast<float>(kBayer8[y % 8][x % 8]) + 0.5f) * 0.015625f - 0.5f);
      values[k] = values[k] > t ? 1.0f : 0.0f;
    }
    return;
  }
  if (method == BitmapMethod::Diffusion) {
    const std::size_t rows = values.size() / width;
    // Errors build up in a copy, where values may leave 0 to 1 without reaching the output.
    std::vector<float> work(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rows * width));
    for (std::size_t y = 0; y < rows; ++y)
      for (std::size_t x = 0; x < width; ++x) {
        const float w = work[y * width + x];
        const float out = w >= 0.5f ? 1.0f : 0.0f;
        values[y * width + x] = out;
        const float e = w - out;
        // The error is split 7, 3, 5 and 1 sixteenths over pixels not yet visited: 0.7 becomes 1,
        // leaving -0.3, and the right neighbour gets -0.13125. Shares that would fall outside the
        // image are dropped.
        if (x + 1 < width) work[y * width + x + 1] += e * 7.0f * 0.0625f;
        if (y + 1 < rows) {
          if (x > 0) work[(y + 1) * width + x - 1] += e * 3.0f * 0.0625f;
          work[(y + 1) * width + x] += e * 5.0f * 0.0625f;
          if (x + 1 < width) work[(y + 1) * width + x + 1] += e * 0.0625f;
        }
      }
    return;
  }
  const HalftoneShape shape = std::min(o.shape, HalftoneShape::Cross);
  // NaN is tested separately because std::max would return it when it comes first.
  const float cell = std::isnan(o.cell) ? 2.0f : std::max(o.cell, 2.0f);
  const float theta = o.angle * 0.017453292f;
  const float sn = std::sin(theta), cs = std::cos(theta);
  // Sorted thresholds of one cell sampled on a 32 x 32 grid. A value's rank in it tells what share
  // of the cell lies lower, so tone maps to covered area for every shape.
  std::array<float, 1024> table{};
  for (std::size_t k = 0; k < 1024; ++k) {
    const float u = (static_cast<float>(k % 32) + 0.5f) * 0.0625f - 1.0f, v = (static_cast<float>(k / 32) + 0.5f) * 0.0625f - 1.0f;
    table[k] = std::clamp(1.0f - bitmap_spot(shape, u, v), 0.0f, 1.0f);
  }
  std::sort(table.begin(), table.end());
  for (std::size_t k = 0; k < values.size(); ++k) {
    const float fx = static_cast<float>(k % width) + 0.5f, fy = static_cast<float>(k / width) + 0.5f;
    // Rotates the pixel centre into screen axes, measured in cells.
    const float a = (cs * fx + sn * fy) / cell, b = (cs * fy - sn * fx) / cell;
    const float u = 2.0f * bitmap_fraction(a) - 1.0f, v = 2.0f * bitmap_fraction(b) - 1.0f;
    const float t = std::clamp(1.0f - bitmap_spot(shape, u, v), 0.0f, 1.0f);
    const auto rank = static_cast<float>(std::lower_bound(table.begin(), table.end(), t) - table.begin());
    // For a value of 0.9, pixels with rank 922 or more become 0; those lie around the cell centre,
    // where the threshold peaks.
    values[k] = rank / 1024.0f < values[k] ? 1.0f : 0.0f;
  }
}

}  // namespace brevanto::quantize
