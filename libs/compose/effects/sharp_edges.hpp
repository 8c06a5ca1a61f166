// Sharp anti-aliased edges (a transition one pixel wide from empty to full) with sub-pixel
// edge lines and straightened normals, and the inward and outward bevel distance maps that
// measure to those lines instead of to pixel centres.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "compose/effects/effect_map.hpp"

namespace brevanto::effects {

// One sharp edge pixel. The normal points toward higher coverage (into the shape), or is
// (0, 0) when the gradient gives no direction; offset is the signed distance from the pixel
// centre to the edge line along the normal, positive when the centre lies inside. The
// pixel's edge point is (x - offset * nx, y - offset * ny).
struct EdgePixel {
  std::uint32_t index = 0;  // y * width + x
  float coverage = 0.0f;    // relative coverage
  float nx = 0.0f;
  float ny = 0.0f;
  float offset = 0.0f;

  bool operator==(const EdgePixel&) const = default;
};

struct SharpEdges {
  // Per pixel, row-major: 0 = no edge pixel, k + 1 = edges[k].
  std::vector<std::uint32_t> lookup;
  // In row-major pixel order.
  std::vector<EdgePixel> edges;
  std::size_t width = 0;
  std::size_t height = 0;
};

// The sharp edge pixels of a coverage map with their refined normals and offsets. A map
// that is empty, malformed or larger than 4,294,967,294 pixels gives no edges.
SharpEdges sharp_edges(const Map& map);

// The distance from the centre of pixel (px, py) to the edge line of edge pixel (ex, ey)
// and of the edge pixels around its foot point, on the inner side when `inside`, else on
// the outer side; none when (ex, ey) is no usable edge pixel or (px, py) lies on the
// wrong side of its line.
std::optional<float> edge_distance(const SharpEdges& edges, std::int64_t px, std::int64_t py,
                                   std::int64_t ex, std::int64_t ey, bool inside);

// Inward and outward distance from the shape's edge, one value per pixel, with pixels on
// the other side at -0.5. Pixels within size + 2 of the edge measure to the edge lines.
std::vector<float> bevel_dist_inside(const Map& map, const SharpEdges& edges, float size);
std::vector<float> bevel_dist_outside(const Map& map, const SharpEdges& edges, float size);

}  // namespace brevanto::effects
