// The exact area of a path as plain outlines: every subpath flattened within a tolerance,
// each component (a subpath and the Join subpaths after it) filled by the path's fill rule,
// the components combined by their ops, and the result given back as closed polygons that
// neither cross nor overlap. The polygon work runs on a 1/1024 px integer grid (Clipper,
// from Debian's libpolyclipping), so coincident edges, touching corners, zero-area
// subpaths and self-crossing outlines come out as one consistent set of rings.
//
// Bounded work: coordinates must be finite and within ±1000000 px, the flattened points
// of one call are limited to kMaxUnionPoints (counted in closed form before flattening),
// and the edge pairs that could cross are counted by a sweep that stops at
// kMaxUnionPairs pair tests or kMaxUnionCrossings crossings, so a hostile path is refused
// with a message instead of driving the intersection work quadratic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "doc/content/vector.hpp"
#include "geom/geom.hpp"

namespace brevanto::boolean {

// One closed polygon, implicitly closed (the first point is not repeated).
using Ring = std::vector<Point>;

inline constexpr std::uint64_t kMaxUnionPoints = 1'000'000;
inline constexpr std::uint64_t kMaxUnionPairs = 50'000'000;
inline constexpr std::uint64_t kMaxUnionCrossings = 1'000'000;

inline constexpr std::string_view kUnionCoordinates =
    "path coordinates must be finite and within ±1000000 px to combine";
inline constexpr std::string_view kUnionTooComplex = "path too complex to combine";

// The region the rings fill together under `rule` (open or closed makes no difference:
// a ring is always closed back to its first point). Outer rings wind with a positive
// signed area (x·y' − x'·y summed, as seen with y downwards: clockwise on screen) and
// holes with a negative one; rings with fewer than three distinct points are dropped.
std::expected<std::vector<Ring>, std::string_view> fill_area(std::span<const Ring> rings,
                                                             vector::FillRule rule);

// The area `path` fills, ignoring its inverted flag: its components combined by their ops
// (the first always as Combine) under its fill rule, every curve flattened within
// `tolerance` (at least 1e-4). The rings are ordered by decreasing absolute area, so
// the first one is an outer ring whenever there is one.
std::expected<std::vector<Ring>, std::string_view> path_area(const vector::Path& path, double tolerance);

// The union of the paths' areas (each path's inverted flag ignored), as `path_area`.
std::expected<std::vector<Ring>, std::string_view> union_area(std::span<const vector::Path> paths,
                                                              double tolerance);

// Closed subpaths of straight segments, one per ring: the first with op Combine, every
// later one with `rest`. With Exclude the path draws the rings' area under either fill
// rule; with Join, under NonZero (holes wind the other way). Fill rule NonZero, not
// inverted.
vector::Path rings_path(std::span<const Ring> rings, vector::PathOp rest);

// The signed area of a ring (positive for outer rings of `fill_area`).
double signed_area(const Ring& ring);

}  // namespace brevanto::boolean
