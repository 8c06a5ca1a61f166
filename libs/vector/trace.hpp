// Tracing a coverage mask into a Bezier path: the mask's contours at the 0.5 level
// (marching squares over the samples, with one ring of cells reading the outside value),
// each fitted with closed cubic curves by least squares with Newton refinement, split at
// corners and then recursively at the worst point until every contour point lies within
// the tolerance. Pure functions; no failure values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "doc/content/vector.hpp"
#include "geom/geom.hpp"

namespace brevanto::trace {

// One contour in document pixels, implicitly closed (the first point is not repeated).
using Contour = std::vector<Point>;

// The mask's contours at 0.5. Sample (x, y) is element x + y * width of `samples` and
// stands for the pixel whose centre is (rect.x0 + x + 0.5, rect.y0 + y + 0.5); positions
// outside the rectangle read `outside`. Contours keep the inside on their left as seen on
// screen (outer boundaries counter-clockwise, holes clockwise) and come out ordered by
// their topmost, leftmost edge. Contours of two points or fewer are dropped. Samples
// fewer than rect.width() * rect.height() give no contour.
std::vector<Contour> contours(std::span<const float> samples, const Rect& rect, float outside);

// The number of edge links the contours are traced from (about one per boundary cell):
// tracing holds about 40 bytes per link, so a caller can ask for that room first.
std::uint64_t link_count(std::span<const float> samples, const Rect& rect, float outside);

// The point at arc length `distance` from point `index`, walking forward or backward
// (wrapping once around when closed; an open walk stops at the end it reaches).
Point walk(const Contour& points, std::size_t index, bool forward, bool closed, double distance);

// The indices of corners (turns of 60 degrees or more, each the first minimum of the turn
// cosine within `window` along the line), in increasing order.
std::vector<std::size_t> corners(const Contour& points, bool closed, double window);

// One closed subpath fitting the loop within `tolerance` (op Combine).
vector::Subpath fit_closed(const Contour& points, double tolerance, double window);

// A freehand stroke in document pixels fitted into one subpath within `tolerance`
// (clamped to 0.1..100, 2 when not finite): the stroke is thinned to about 4096 points
// (points that are not finite or 1e9 and beyond are left out, and points closer than
// min(tolerance / 4, 0.5) to the previous one), cut at its corners and fitted curve by
// curve; a run that stays within the tolerance of its chord becomes a straight segment.
// Closed strokes are fitted as a loop. None when fewer than 2 points (3 when closed) remain.
std::optional<vector::Subpath> fit_trace(std::span<const Point> points, bool closed, double tolerance);

// The mask traced into a path: one closed subpath per contour of at least three points,
// fitted within max(tolerance / 2, 0.05); the first with op Combine, every later one
// Exclude (so holes and islands in holes come out right under NonZero); fill rule NonZero,
// not inverted; no subpaths when there is no contour.
vector::Path trace_mask(std::span<const float> samples, const Rect& rect, float outside, double tolerance);

}  // namespace brevanto::trace
