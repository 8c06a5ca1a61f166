// The display lookup cube: a transform sampled on a regular RGB grid (red fastest), and its
// packing as the bytes of an RGBA8 3D texture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brevanto::transform {
struct Transform;
}

namespace brevanto::lut3d {

struct Lut3d {
  std::size_t size = 0;
  std::vector<std::array<float, 4>> entries;  // (b * size + g) * size + r; fourth is 1

  // The transform must be 3 -> 3 or 3 -> 1 and size at least 2 (checked; a violation
  // stops the program). Evaluates the exact pipeline; values are stored unclamped.
  static Lut3d from_transform(const transform::Transform& t, std::size_t size);
  std::vector<std::uint8_t> to_rgba8() const;
};

}  // namespace brevanto::lut3d
