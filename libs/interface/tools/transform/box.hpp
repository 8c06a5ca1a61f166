// The Free Transform box: four corners and a pivot in document pixels over the rectangle
// the box started from. Which part of the box lies under a point, what a handle drag does
// to it under each modifier combination, scaling and rotating about the pivot, the
// convexity guard of distort drags, carrying the pivot with the box and the direction of
// the rotation cursor. Pure arithmetic on the session's box fields.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "geom/homography.hpp"
#include "interface/core/ui_state.hpp"

namespace brevanto::interface::transform_tool {

using Pt = std::array<double, 2>;

// The part of the box under a point; the numbers are the stored kind numbers.
enum class HitKind : std::uint8_t { Corner = 0, Edge = 1, Pivot = 2, Inside = 3, Outside = 4 };
struct BoxHit {
  HitKind kind = HitKind::Outside;
  std::uint8_t index = 0;  // the corner or edge, 0..3
  bool operator==(const BoxHit&) const = default;
};

// A drag in progress: what was pressed, where, and the box at the press. Every step is
// computed from these and the pointer, never incrementally.
struct BoxDrag {
  BoxHit hit;
  Pt start{0.0, 0.0};
  Quad quad{};
  Pt pivot{0.0, 0.0};
};

struct DragMods {
  bool alt = false, shift = false, command = false;
};

// The projective map from the unit square onto the quad (corner order as the box), with
// its last element 1; none for a degenerate quad.
std::optional<Homography> box_map(const Quad& quad);

BoxHit hit(const TransformSession& t, Pt p, double radius);
void apply_drag(TransformSession& t, const BoxDrag& d, Pt p, DragMods m);
Quad keep_convex(const Quad& start, const Quad& candidate);
Pt carry_pivot(const Quad& old_quad, const Quad& new_quad, Pt pivot);
// The box scaled by (sx, sy) in its own parameters about the pivot; a negative factor
// flips. Nothing for a degenerate box.
void scale_about_pivot(TransformSession& t, double sx, double sy);
// Every corner turned about the pivot by `angle` radians (clockwise on screen).
void rotate_about_pivot(TransformSession& t, double angle);
// The unit direction of the rotation cursor at `p`, or none (see the box's rules).
std::optional<Pt> rotate_dir(const TransformSession& t, const std::optional<BoxDrag>& drag, Pt p, double radius);

// The quad the session's rectangle started as.
Quad rect_quad(const std::array<double, 4>& r);

}  // namespace brevanto::interface::transform_tool
