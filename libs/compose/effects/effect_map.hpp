// The single-channel grid every layer-effect computation works on, and its two elementary
// operations: local coverage of an anti-aliased shape and a shifted copy.
#pragma once

#include <cstddef>
#include <vector>

namespace brevanto::effects {

// A pixel counts as covered when its coverage is above 0.5/255.
inline constexpr float kCovered = 0.5f / 255.0f;
// A relative coverage at or above 254.5/255 counts as fully covered.
inline constexpr float kFullyCovered = 254.5f / 255.0f;

// A row-major grid of floats: pixel (x, y) is values[y * width + x]. A map holds no
// position; whoever keeps it knows the document rectangle it covers.
struct Map {
  std::vector<float> values;
  std::size_t width = 0;
  std::size_t height = 0;

  // A map of the given size with every value 0. The caller bounds the size; a product that
  // does not fit the address space aborts.
  static Map zeros(std::size_t width, std::size_t height);

  // The content moved by (dx, dy): a bilinear sample at (x - dx, y - dy), with `fill` for
  // samples outside the map.
  Map shifted(float dx, float dy, float fill) const;

  bool operator==(const Map&) const = default;
};

// A copy in which every covered pixel's coverage c becomes min(c / m, 1), m being the
// largest coverage of the 3 x 3 block around it (outside counts as 0). Uncovered pixels
// keep their value.
Map local_coverage(const Map& map);

}  // namespace brevanto::effects
