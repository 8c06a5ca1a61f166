// Flattening of cubic Bezier subpaths into polylines, and the check a shape passes before
// it is stored. The piece count of every curved segment is computed in closed form from
// its control polygon, so flattening is one pass with a cost known in advance; the shape
// check bounds that cost (and the dash work of a stroke) for every later render.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/content/vector.hpp"

namespace brevanto::curves {

// One flattened subpath. No two consecutive points are equal within 1e-12 on both axes;
// a closed polyline does not repeat its first point at the end and is understood as
// closed from its last point back to its first.
struct Polyline {
  std::vector<std::pair<double, double>> points;
  // One flag per point: true at anchors of the subpath (its start and the end of each
  // segment), false at samples inside a flattened curve.
  std::vector<bool> is_knot;
  bool closed = false;

  bool operator==(const Polyline&) const = default;
};

// The number of chords (1 to 65536) a curved segment is cut into so that no point of the
// curve lies farther than the effective tolerance from its chord: the tolerance, tightened
// to 0.1 % of the control polygon's length for small segments, never below 1e-4.
std::uint32_t pieces(const vector::Segment& segment, double tolerance);

// The subpath as a polyline: straight segments give their end anchor, curved segments
// `pieces` samples at uniform parameter steps. Never fails; non-finite coordinates pass
// through.
Polyline flatten_subpath(const vector::Subpath& subpath, double tolerance);

// Success, or the fixed message of the first rule broken: knot and subpath counts,
// finite coordinates within ±1000000, the point budget at tolerance 0.01, and with a
// stroke its settings and the work of its dash pattern.
std::expected<void, std::string_view> validate_shape(
    const vector::Path& path, const std::optional<vector::ShapeStroke>& stroke);

}  // namespace brevanto::curves
