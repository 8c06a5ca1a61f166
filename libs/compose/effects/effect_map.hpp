// The single-channel grid every layer-effect computation works on, its two elementary
// operations (local coverage of an anti-aliased shape and a shifted copy), and the
// per-pixel fills that effect computations run on the data-parallel driver.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/parallel.hpp"
#include "compose/core/buffer.hpp"

namespace brevanto::effects {

// A pixel counts as covered when its coverage is above 0.5/255.
inline constexpr float kCovered = 0.5f / 255.0f;
// A relative coverage at or above 254.5/255 counts as fully covered.
inline constexpr float kFullyCovered = 254.5f / 255.0f;

// A row-major grid of floats: pixel (x, y) is values[y * width + x]. A map holds no
// position; whoever keeps it knows the document rectangle it covers. The values are
// allocated without a zero fill where a producer writes them all (see unwritten), so the
// tasks that write a new map are the first to touch its memory.
struct Map {
  FloatVector values;
  std::size_t width = 0;
  std::size_t height = 0;

  // A map of the given size with every value 0. The caller bounds the size; a product that
  // does not fit the address space aborts.
  static Map zeros(std::size_t width, std::size_t height);
  // A map of the given size whose values are not written: for a producer that writes every
  // value before anything reads it. Sizes as for zeros.
  static Map unwritten(std::size_t width, std::size_t height);

  // The content moved by (dx, dy): a bilinear sample at (x - dx, y - dy), with `fill` for
  // samples outside the map.
  Map shifted(float dx, float dy, float fill) const;

  bool operator==(const Map&) const = default;
};

// A copy in which every covered pixel's coverage c becomes min(c / m, 1), m being the
// largest coverage of the 3 x 3 block around it (outside counts as 0). Uncovered pixels
// keep their value. A map whose values do not match its size is copied unchanged.
Map local_coverage(const Map& map);

// local_coverage's value at pixel (x, y) of a map whose values match its size.
inline float local_coverage_at(const Map& map, std::size_t x, std::size_t y) {
  const std::size_t w = map.width, h = map.height;
  const float c = map.values[y * w + x];
  if (!(c > kCovered)) return c;
  float m = c;
  const std::size_t y0 = y > 0 ? y - 1 : 0, y1 = std::min(y + 1, h - 1);
  const std::size_t x0 = x > 0 ? x - 1 : 0, x1 = std::min(x + 1, w - 1);
  for (std::size_t v = y0; v <= y1; ++v)
    for (std::size_t u = x0; u <= x1; ++u) m = std::max(m, map.values[v * w + u]);
  return std::min(c / m, 1.0f);
}

// Effect work of at most this many pixels (or edges) runs on the calling thread; larger
// work is split into tasks of about this size or more. Every task computes its own
// elements only, so results do not depend on the split or the thread count.
inline constexpr std::size_t kPixelGrain = 65'535;
inline constexpr std::size_t kEdgeGrain = 2'047;

// The task grain, in units of `unit_length` pixels, for a pixel grain.
inline std::size_t units_grain(std::size_t unit_length, std::size_t grain = kPixelGrain) {
  return std::max<std::size_t>(1, grain / std::max<std::size_t>(unit_length, 1));
}

// Calls f(i) for every i in [0, len); tasks take whole rows of max(row_length, 1)
// elements.
template <class F>
void par_each(std::size_t len, std::size_t row_length, F f) {
  const std::size_t row = std::max<std::size_t>(row_length, 1);
  const std::size_t rows = len / row + (len % row != 0 ? 1 : 0);
  parallel::for_ranges(rows, units_grain(row), [&](std::size_t first, std::size_t last) {
    const std::size_t end = std::min(last * row, len);
    for (std::size_t i = first * row; i < end; ++i) f(i);
  });
}

// Calls f(y) for every row y of a map of the given size, whole rows per task.
template <class F>
void par_rows(std::size_t width, std::size_t height, F f) {
  parallel::for_ranges(height, units_grain(width), [&](std::size_t first, std::size_t last) {
    for (std::size_t y = first; y != last; ++y) f(y);
  });
}

// A list of `len` values, zero-initialised, in which element i is f(i); tasks take whole
// rows of max(row_length, 1) elements.
template <class T, class F>
std::vector<T> par_fill(std::size_t len, std::size_t row_length, F f) {
  std::vector<T> out(len, T{});
  par_each(len, row_length, [&](std::size_t i) { out[i] = f(i); });
  return out;
}

// One byte per pixel of the map: 1 where pred(coverage) holds, else 0.
template <class Pred>
std::vector<std::uint8_t> covered(const Map& map, Pred pred) {
  return par_fill<std::uint8_t>(map.values.size(), map.width, [&](std::size_t i) {
    return static_cast<std::uint8_t>(pred(map.values[i]) ? 1 : 0);
  });
}

}  // namespace brevanto::effects

namespace brevanto {

// Element-wise equality of map values with plain float lists, as between two lists.
inline bool operator==(const FloatVector& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace brevanto
