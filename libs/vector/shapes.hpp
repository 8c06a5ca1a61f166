// Outlines of the live shapes: rounded rectangles, ellipses, polygons and stars, and
// thick lines. Every function returns a path of one closed subpath with op Combine, fill
// rule NonZero and no inversion; with positive width and height the rectangle, ellipse
// and polygon run clockwise on screen (y down) and the line the other way. Out-of-range
// parameters are clamped as documented; non-finite coordinates pass through.
#pragma once

#include <array>
#include <cstdint>

#include "doc/content/vector.hpp"

namespace brevanto::shapes {

// The path a live shape stands for.
vector::Path live_path(const vector::LiveShape& shape);

// The plain rectangle: corner knots (x, y), (x + w, y), (x + w, y + h), (x, y + h).
vector::Path rect(double x, double y, double w, double h);

// A rectangle of |w| by |h| to the right of and below (x, y), with corner radii
// top-left, top-right, bottom-right, bottom-left (negative and NaN radii count as 0,
// scaled down together so that neighbouring corners never overlap). Starts at the left
// end of the top edge; coincident neighbouring knots are merged.
vector::Path rounded_rect(const std::array<double, 4>& radii, double x, double y, double w,
                          double h);

// Four smooth knots: top, right, bottom, left of the ellipse inscribed in (x, y, w, h).
vector::Path ellipse(double x, double y, double w, double h);

// A regular polygon of `sides` corners (clamped to 3..100), or a star of twice as many
// vertices when 0 < star_ratio < 1; the first vertex is the top centre.
vector::Path polygon(std::uint32_t sides, double x, double y, double w, double h,
                     double star_ratio);

// The quadrilateral of thickness `weight` (negative and NaN count as 0) around the
// segment from (x0, y0) to (x1, y1), with square ends flush with the end points.
vector::Path line(double x0, double y0, double x1, double y1, double weight);

}  // namespace brevanto::shapes
