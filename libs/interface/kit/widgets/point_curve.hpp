// The pointer and keyboard handling of every control-point curve (the Curves editor, the
// contour editor, the tone curve): the caller draws the plot, its grid and its points and
// hands over the plot rectangle, the point list and the edit state it keeps per editor;
// interact adds, selects, drags, nudges and removes points.
//
// Curve units run 0..255 on both axes, y upwards. The list is kept sorted by x, holds at
// most 16 points after an insertion here and never fewer than 2 after a removal here: only
// interior points are removed, and only while there are at least 3.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ui/ui.hpp"

namespace brevanto::interface::point_curve {

struct Point {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const Point&) const = default;
};

enum class DragPhase : std::uint8_t { None, Dragging, DraggedOut };

struct PointCurveState {
  std::optional<std::size_t> selected;
  DragPhase drag = DragPhase::None;
  std::size_t dragged = 0;
  Point grab_offset;  // the dragged point minus the pointer at the press, in curve units
  bool dragged_out = false;
};

inline constexpr std::size_t max_points = 16;
inline constexpr float hit_distance = 9.0f;     // screen points
inline constexpr float merge_distance = 2.0f;   // curve units of x
inline constexpr float drag_out_margin = 12.0f;  // screen points beyond the plot

// Curve units of a screen position, and the screen position of a point.
Point to_curve(ui::Rect plot, ui::Vec2 p);
ui::Vec2 to_screen(ui::Rect plot, Point p);

// The point drawn nearest to `pos` within 9 screen points (the lowest index of equals).
std::optional<std::size_t> hit(const std::vector<Point>& points, ui::Rect plot, ui::Vec2 pos);
// Inserts a point (clamped to 0..255) in x order; a point less than 2 away in x is
// returned instead; none for a non-finite position or a full list.
std::optional<std::size_t> insert(std::vector<Point>& points, Point at);
// Moves point i to whole units within its neighbours' x (1 apart) and 0..255 in y;
// whether it changed.
bool move_to(std::vector<Point>& points, std::size_t i, Point to);

// One frame of editing with the plot widget's response; (changed, committed): the list
// differs from the frame's start; an edit was completed (a drag ended, a point removed,
// a key moved a point), the moment to record an undo step.
std::pair<bool, bool> interact(ui::Ui& ui, const ui::Response& plot_response, ui::Rect plot,
                               std::vector<Point>& points, PointCurveState& state);

}  // namespace brevanto::interface::point_curve
