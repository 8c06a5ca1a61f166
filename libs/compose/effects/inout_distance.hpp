// Inward and outward distance maps of a layer's shape, measured from its anti-aliased
// edge, and the one entry through which the GPU compositor asks for any of the effect
// distance maps on the processor.
//
// Every map has one value per pixel of the coverage map: the edge lies at 0, values grow
// away from it, and every pixel on the other side of the edge holds exactly -0.5. A pixel
// is covered when its coverage is above kCovered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compose/effects/effect_map.hpp"

namespace brevanto::effects {

// Distance inward from the shape's edge; uncovered pixels hold -0.5. Exact: the Euclidean
// distance to the nearest uncovered pixel, less 0.5. Chamfer: 5 x 5 chamfer propagation
// from the uncovered pixels (0) and the partly covered ones (their relative coverage), so
// that a half-covered edge pixel comes out at 0.
std::vector<float> dist_inside_by(const Map& map, bool chamfer);

// Distance outward from the shape's edge; covered pixels hold -0.5. Exact: the Euclidean
// distance to the nearest covered pixel, less 0.5, plus the uncovered share of that pixel.
// Chamfer: 5 x 5 chamfer propagation from the covered pixels, each starting at its
// uncovered share 1 - min(coverage, 1).
std::vector<float> dist_outside_by(const Map& map, bool chamfer);

// The distance map `kind` selects for the map {data, width, height}:
//   0 exact outward, 1 exact inward, 2 bevel outward, 3 bevel inward (both with `size`),
//   4 chamfer outward, 5 chamfer outward of the inverted map (1 - v, done in place on
//   `data`), 6 chamfer inward, 7 and above chamfer outward of the map's local coverage.
// data must hold width * height values. Each call owns its data, so calls from several
// threads at once are safe.
std::vector<float> distance_field(std::uint8_t kind, FloatVector data, std::size_t width,
                                  std::size_t height, float size);

}  // namespace brevanto::effects
