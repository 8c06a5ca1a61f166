// The rasterizer of the lasso selections: a closed outline of points to a coverage mask.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "geom/geom.hpp"

namespace brevanto::selection {

// The coverage mask over `rect` of the outline (document pixels; the last point joins the
// first), filled by the even-odd rule. Each pixel row is cut by 4 sub-scanlines at 1/8,
// 3/8, 5/8 and 7/8 of its height when anti-aliased (the pixel's value is the mean length of
// the lines inside the outline over its width), by one through its centre otherwise (a
// pixel is 1 when its centre lies inside, left and top edges inclusive). A vertex on a
// scanline crosses once for each of its edges that goes on below it; horizontal edges never
// cross. Always width x height values; all zeros for fewer than 3 points. Crossings that are
// not numbers (from non-finite points) are sorted to the ends and their spans skipped.
std::vector<float> polygon(std::span<const std::array<float, 2>> points, const Rect& rect,
                           bool anti_alias);

}  // namespace brevanto::selection
