// Painting symmetry presets: the mirror axes of a preset, the mirrored copies of a stroke's
// points (one pass per copy; the stroke itself is not among them) and the axis segments that
// cross the canvas, for the guide drawn on it.
//
// Axes are unit directions (cos θ, sin θ) through the centre, in document pixels with x to the
// right and y down: "vertical" at θ = 90° + rotation (a vertical mirror line at rotation 0),
// "horizontal" at rotation, "diagonal" at 45° + rotation, "dual" at 90° + rotation and its
// perpendicular. Symmetry acts on points before smoothing and dab generation: a pass's dabs
// take their directions from its own mirrored path, while pressure, tilt, rotation, wheel and
// time are copied unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "paint/dabs/dab.hpp"

namespace brevanto::paint::symmetry {

// Stored names "vertical", "horizontal", "dual", "diagonal" (symmetry/symmetry_records.hpp).
enum class SymmetryMode : std::uint8_t { Vertical, Horizontal, Dual, Diagonal };

using Vec2 = std::array<double, 2>;

// One visible axis: from its end where the line enters the canvas (in the direction of the
// axis) to where it leaves.
struct Segment {
  Vec2 from{};
  Vec2 to{};
  bool operator==(const Segment&) const = default;
};

struct PresetSymmetry {
  Vec2 center{};         // document pixels
  double rotation = 0.0;  // degrees, added to the mode's base axis angle
  SymmetryMode mode = SymmetryMode::Vertical;

  // The unit axis directions: one, or two for "dual".
  std::vector<Vec2> directions() const;
  // One pass per axis, each point mirrored across it; "dual" adds a third pass, the half turn
  // about the centre. Each pass has as many points as `points` (none for none).
  std::vector<std::vector<StrokePoint>> reflected_passes(std::span<const StrokePoint> points) const;
  // The segment of each axis that crosses [0, width] × [0, height]; an axis that misses the
  // canvas (or a centre that is not finite) gives none.
  std::vector<Segment> segments(double width, double height) const;
};

}  // namespace brevanto::paint::symmetry
