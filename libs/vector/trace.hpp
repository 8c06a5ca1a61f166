// Outlines of a coverage mask: the contours at the 0.5 level, fitted with closed paths.
#pragma once

#include <span>

#include "doc/content/vector.hpp"
#include "geom/geom.hpp"

namespace brevanto::trace {

// The contours of `coverage` (one value per pixel of `rect`, row by row; pixel values sit
// at the pixel centres, and every pixel outside `rect` counts as `outside`) at the 0.5
// level, found by marching squares (a saddle cell joins its inside corners when the mean
// of its four values is at least 0.5). Each contour of more than two points becomes one
// closed subpath of corner knots that stays within max(tolerance / 2, 0.05) px of the
// contour; the first subpath has the op Combine and every later one Exclude, so that
// holes and islands alternate however deep they nest. Fill rule NonZero, not inverted; no
// subpaths when there is no contour. `coverage` must hold rect.width() * rect.height()
// values.
vector::Path trace_mask(std::span<const float> coverage, const Rect& rect, float outside, double tolerance);

}  // namespace brevanto::trace
