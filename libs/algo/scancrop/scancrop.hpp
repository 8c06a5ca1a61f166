// The scanned-photo finder: one rotated rectangle per photograph lying on the roughly
// uniform background of a flatbed scan.
//
// After one averaging pass into cells of s = ceil(max(w, h) / 800) pixels it works on the
// reduced grid: the background colour is the per-channel median of the border cells, the
// foreground the cells whose colour distance to it exceeds Otsu's threshold (at least
// 0.04), cleaned by a closing and an opening; every 8-connected component of more than 1 %
// of the grid gets the minimum-area rectangle of its outline's convex hull, turned into
// -45..45 degrees; each side is then measured from the cell colours across it (the mix of
// photo and background a straddling cell holds), or taken in by one cell where it cannot
// be (a side on the scan's edge, next to another photo). Photos come back row by row, left
// to right. A pure function of the pixels: finding nothing is an empty list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace brevanto::scancrop {

struct FoundPhoto {
  double cx = 0, cy = 0;      // centre, image pixels
  double width = 0, height = 0;  // along the rectangle's own axes, at least 1
  double angle = 0;           // degrees, -45..45, positive clockwise on screen
  double area = 0;            // component cells / grid cells
};

// The photos of a w × h RGBA float image (already over white; alpha is not read).
std::vector<FoundPhoto> find_photos(std::size_t width, std::size_t height, std::span<const float> rgba);

// One separable binary morphology pass over a gw × gh mask with a (2r + 1)² window:
// dilation ignores cells outside the grid, erosion counts them as unset.
std::vector<std::uint8_t> morph(const std::vector<std::uint8_t>& mask, std::size_t gw, std::size_t gh, std::size_t r,
                                bool dilate);

// Andrew's monotone chain; collinear points are dropped; fewer than 3 distinct points come
// back sorted.
std::vector<std::pair<double, double>> convex_hull(std::vector<std::pair<double, double>> points);

}  // namespace brevanto::scancrop
