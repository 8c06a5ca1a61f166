// The Perspective Crop tool's geometry, toolkit-free: the inside test of a clockwise quad,
// the corner order of four clicked points, the grid density and the size parameters of
// "image.perspectiveCrop".
#pragma once

#include <array>
#include <optional>

#include "base/json.hpp"
#include "geom/homography.hpp"

namespace brevanto::interface {
struct ToolOptions;
}

namespace brevanto::interface::perspective_crop_ui {

using Point = std::array<double, 2>;

// Whether p lies inside (or on an edge of) the quad walked clockwise on screen; false for
// any value that is not finite and for every point of a counter-clockwise quad.
bool inside(const Quad& q, Point p);
// The four points clockwise on screen about their mean (a stable insertion sort by angle),
// starting with the one of least x + y.
Quad ordered(const Quad& points);
// The grid's divisions for the longest of the sides S0S1, S1S2 and S2S3 on screen (points):
// that length / 48 rounded half up, clamped to 2..12.
int grid_divisions(double longest_side);
// The corners the clicks collect, or the rectangle a drag spans: P0 top-left onwards.
Quad spanned(Point a, Point b);
// The index of the corner within `t` of p, the nearest (the earlier on a tie); none when
// no corner is that near.
std::optional<int> corner_at(const Quad& q, Point p, double t);

// "width", "height" and "resolution" of the commit from the size fields: lengths at the
// typed resolution, else `document_ppi` (72 without a document), rounded half away from
// zero and sent only when finite and at least 1; the resolution only when typed.
void size_params(const ToolOptions& o, std::optional<double> document_ppi, json::Object& params);

}  // namespace brevanto::interface::perspective_crop_ui
