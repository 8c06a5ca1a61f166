// One span of an RGB histogram as triangles: the three channel curves, straight across the
// span, overlap so that where all three cover the plot is grey-white, where two cover it is
// yellow, magenta or cyan, and where one covers it is that primary.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ui/paint.hpp"

namespace brevanto::interface::rgb_histogram {

struct Mesh {
  std::vector<ui::MeshVertex> vertices;
  std::vector<std::uint32_t> indices;  // three per triangle
};

// Appends the span from x `start` to `end`: heights (0 bottom .. 1 top) of red, green and
// blue at each end, the intensity byte, and the plot's top and bottom y.
void span(Mesh& mesh, float start, float end, std::array<float, 3> at_start,
          std::array<float, 3> at_end, std::uint8_t intensity, float top, float bottom);

}  // namespace brevanto::interface::rgb_histogram
