// The geometry of the analysis tools on the canvas, apart from drawing and from the
// application: the hit radius, the nearest count marker and colour sampler, the note icon
// hit test and Shift's 45-degree constraint of a ruler point.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "doc/annex/analysis.hpp"
#include "geom/geom.hpp"

namespace brevanto::interface::analysis_geom {

// s = max(zoom / pixels per point, 0.01), the pixels per point taken as 1 unless positive
// and finite, the zoom as 1 unless finite.
double point_scale(double zoom, double pixels_per_point);
// 7 interface points in document pixels at scale s.
inline double hit_radius(double s) { return 7.0 / s; }

// The nearest marker of a visible group within `radius` (ties: lower group, lower index).
std::optional<std::pair<std::size_t, std::size_t>> nearest_marker(std::span<const CountGroup> groups, Point at,
                                                                  double radius);
// The nearest sampler within `radius` (ties: lower index).
std::optional<std::size_t> nearest_sampler(std::span<const std::pair<double, double>> samplers, Point at,
                                           double radius);
// The topmost note (last in the list) whose 16 x 20 point icon at scale s holds `at`.
std::optional<std::size_t> note_at(std::span<const Note> notes, Point at, double s);
// `q` itself without Shift; with Shift turned about `anchor` to the nearest multiple of
// 45 degrees, its distance kept.
Point constrain(Point q, Point anchor, bool shift);
// Half away from zero.
double round_half_away(double v);

}  // namespace brevanto::interface::analysis_geom
