/*
 * Turns the zoom into a scale in interface points and uses document coordinates to find what lies
 * under the pointer or where a constrained ruler point falls. Scale and radius go in as plain
 * numbers and the searches return indices, so nothing is stored between calls and the indices hold
 * only while the lists stay unchanged.
 */
#include "interface/tools/analysis/analysis_geom.hpp"

#include <cmath>
#include <numbers>

namespace brevanto::interface::analysis_geom {

double point_scale(double zoom, double pixels_per_point) {
  const double ppp = std::isfinite(pixels_per_point) && pixels_per_point > 0.0 ? pixels_per_point : 1.0;
  const double z = std::isfinite(zoom) ? zoom : 1.0;
  // The floor keeps later divisions by the scale finite and caps hit_radius at 700 document
  // pixels. A zero or negative zoom ends there too.
  return std::max(z / ppp, 0.01);
}

std::optional<std::pair<std::size_t, std::size_t>> nearest_marker(std::span<const CountGroup> groups, Point at,
                                                                  double radius) {
  std::optional<std::pair<std::size_t, std::size_t>> best;
  double best_d = 0.0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (!groups[g].visible) continue;
    for (std::size_t i = 0; i < groups[g].points.size(); ++i) {
      const double d = std::hypot(groups[g].points[i].x - at.x, groups[g].points[i].y - at.y);
      // The test for an empty best comes first because best_d starts at 0, which no distance could
      // undercut. The strict comparison lets the earlier marker win a tie.
      if (d <= radius && (!best || d < best_d)) {
        best = std::pair<std::size_t, std::size_t>(g, i);
        best_d = d;
      }
    }
  }
  return best;
}

std::optional<std::size_t> nearest_sampler(std::span<const std::pair<double, double>> samplers, Point at,
                                           double radius) {
  std::optional<std::size_t> best;
  double best_d = 0.0;
  for (std::size_t i = 0; i < samplers.size(); ++i) {
    const double d = std::hypot(samplers[i].first - at.x, samplers[i].second - at.y);
    if (d <= radius && (!best || d < best_d)) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

std::optional<std::size_t> note_at(std::span<const Note> notes, Point at, double s) {
  // Testing before decrementing lets the unsigned index count down to 0 without wrapping, and an
  // empty list skips the loop.
  for (std::size_t k = notes.size(); k-- > 0;) {
    const Point& p = notes[k].position;
    // The position is the icon's top left corner and the edges count as hits. At scale 2 the icon
    // covers 8 x 10 document pixels.
    if (p.x <= at.x && at.x <= p.x + 16.0 / s && p.y <= at.y && at.y <= p.y + 20.0 / s) return k;
  }
  return std::nullopt;
}

double round_half_away(double v) { return std::round(v); }

Point constrain(Point q, Point anchor, bool shift) {
  if (!shift) return q;
  constexpr double kStep = std::numbers::pi / 4.0;
  const double angle = std::atan2(q.y - anchor.y, q.x - anchor.x);
  const double length = std::hypot(q.x - anchor.x, q.y - anchor.y);
  // From an anchor at the origin, (10, 4) lies at about 21.8 degrees, or 0.48 steps, so it snaps
  // to 0 and gives (10.77, 0).
  const double snapped = std::round(angle / kStep) * kStep;
  return Point{anchor.x + length * std::cos(snapped), anchor.y + length * std::sin(snapped)};
}

}  // namespace brevanto::interface::analysis_geom
