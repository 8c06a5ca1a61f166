// How finely the canvas samples a warp for its preview mesh, and in which order the mesh's
// cells are drawn: about one sample per 6 screen points of each patch (4 … 96 a patch, at
// most 240 an axis), and the cells whose corners moved furthest first, so that where the
// warp folds the content over itself the less displaced part lies on top. Toolkit-free.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "geom/bezier_mesh.hpp"

namespace brevanto::interface::warp_preview {

// The u and v samples of `mesh` for a view at `zoom` screen points per document pixel (a
// zoom that is not a positive number counts as 1): ascending, each list ending with 1.
std::pair<std::vector<double>, std::vector<double>> samples(const BezierMesh& mesh, double zoom);

// The samples of one axis with `splits` (0 … 1) and one count per patch: counts adding up to
// more than 240 are scaled down to count · 240 / total (at least 2 each) in place.
std::vector<double> axis(const std::vector<double>& splits, std::vector<std::uint32_t>& counts);

// The triangles of a sample grid of `columns` points a row, three indices each: the cells in
// the order of their corners' mean displacement (warped against rest), largest first and
// row-major among equals. Nothing for fewer than two columns or lists of unequal length.
std::vector<std::uint32_t> triangle_order(const std::vector<std::array<float, 2>>& warped,
                                          const std::vector<std::array<float, 2>>& rest, std::size_t columns);

}  // namespace brevanto::interface::warp_preview
