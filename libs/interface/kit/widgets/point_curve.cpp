/*
 * Edits a list of curve points with mouse and keyboard inside a plot rectangle. Points are kept in
 * curve units from 0 to 255 with y upwards, and are converted to screen positions for hit testing
 * and back for edits. The interaction runs its steps in a fixed order and carries the selection
 * and the drag from one call to the next in the caller's state. It answers whether the points
 * differ from those at entry, and whether an edit was completed.
 */
#include "interface/kit/widgets/point_curve.hpp"
#include "ui/fonts.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <variant>

namespace brevanto::interface::point_curve {
namespace {

float clamp255(float v) {
  return std::clamp(v, 0.0f, 255.0f);
}

bool finite(Point p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

// Edges included.
bool inside_of(ui::Rect r, ui::Vec2 p) {
  return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y;
}

// Neither the first nor the last point. The callers remove only interior points, so both ends of
// the curve stay.
bool interior(const std::vector<Point>& points, std::size_t i) {
  return points.size() >= 3 && i > 0 && i + 1 < points.size();
}

// A key pressed this frame without the command modifier; whether Shift was held.
struct KeyPress {
  bool pressed = false;
  bool shift = false;
};
KeyPress pressed_key(const ui::InputState& input, ui::Key key) {
  KeyPress k;
  for (const ui::Event& e : input.events)
    if (const auto* ev = std::get_if<ui::event::KeyEv>(&e);
        ev && ev->pressed && ev->key == key && !ev->modifiers.command()) {
      // The loop goes on after a match, so several presses in one frame count as one, with Shift
      // if one of them had it.
      k.pressed = true;
      k.shift = k.shift || ev->modifiers.shift;
    }
  return k;
}

}  // namespace

// Needs a plot of positive width and height, and does not clamp. In a plot from x 10 to 110, a
// pointer at 60 gives 127.5; the top edge gives y 255.
Point to_curve(ui::Rect r, ui::Vec2 p) {
  return {(p.x - r.min.x) / r.width() * 255.0f, (r.max.y - p.y) / r.height() * 255.0f};
}

ui::Vec2 to_screen(ui::Rect r, Point p) {
  return {r.min.x + r.width() * p.x / 255.0f, r.max.y - r.height() * p.y / 255.0f};
}

// The nearest point within reach; of two equally near, the earlier one.
std::optional<std::size_t> hit(const std::vector<Point>& points, ui::Rect plot, ui::Vec2 pos) {
  std::optional<std::size_t> best;
  float best_d = 0.0f;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const float d = (to_screen(plot, points[i]) - pos).length();
    // Written as a negation so that a distance that is not a number is skipped too.
    if (!(d <= hit_distance)) continue;
    if (!best || d < best_d) best = i, best_d = d;
  }
  return best;
}

// Keeps the list ordered by x. A place closer in x than the merge distance to an existing point
// answers that point, unmoved and whatever its y. This is tested before the size limit, so it
// works on a full list too.
std::optional<std::size_t> insert(std::vector<Point>& points, Point at) {
  if (!finite(at)) return std::nullopt;
  at = {clamp255(at.x), clamp255(at.y)};
  for (std::size_t i = 0; i < points.size(); ++i)
    if (std::fabs(points[i].x - at.x) < merge_distance) return i;
  if (points.size() >= max_points) return std::nullopt;
  const auto it = std::find_if(points.begin(), points.end(), [&](const Point& p) { return p.x > at.x; });
  // The index is taken before the insertion, which invalidates the iterator.
  const auto i = static_cast<std::size_t>(it - points.begin());
  points.insert(it, at);
  return i;
}

// Rounds to whole units and stops one unit short of the neighbours, so the order and the index
// hold. Between points at x 10 and 20, a move to 25.3 rounds to 25 and ends at 19.
bool move_to(std::vector<Point>& points, std::size_t i, Point to) {
  if (i >= points.size() || !finite(to) || !finite(points[i])) return false;
  const float lo = i == 0 ? 0.0f : points[i - 1].x + 1.0f;
  float hi = i + 1 == points.size() ? 255.0f : points[i + 1].x - 1.0f;
  // Neighbours at 10 and 11 would give the limits 11 and 10, and std::clamp must not get a lower
  // limit above the upper.
  if (hi < lo) hi = lo;
  const Point p{std::clamp(std::round(to.x), lo, hi), clamp255(std::round(to.y))};
  const bool changed = p != points[i];
  points[i] = p;
  return changed;
}

std::pair<bool, bool> interact(ui::Ui& ui, const ui::Response& plot_response, ui::Rect plot,
                               std::vector<Point>& points, PointCurveState& state) {
  // 1. A plot without a usable rectangle edits nothing.
  if (!plot.is_finite() || !(plot.width() > 0.0f) || !(plot.height() > 0.0f)) {
    state = {};
    return {false, false};
  }
  const std::vector<Point> before = points;
  bool committed = false;
  ui::Context& ctx = ui.ctx();
  const ImGuiIO& io = ImGui::GetIO();
  const bool command = io.KeyCtrl;  // the command modifier on this platform
  // The toolkit's active id is 0 when nothing is active, so a plot without an id must not be
  // compared with it.
  const bool held = plot_response.id.value != 0 && ctx.imgui()->ActiveId == plot_response.id.value &&
                    io.MouseDown[0];
  // 2. Indices the list no longer has.
  if (state.selected && *state.selected >= points.size()) state.selected.reset();
  // A point dragged out is already gone from the list, so its old index is no reason to end the
  // drag; it may still come back.
  if (state.drag != DragPhase::None && state.dragged >= points.size() && state.drag == DragPhase::Dragging)
    state.drag = DragPhase::None;
  const auto remove = [&](std::size_t i) {
    points.erase(points.begin() + static_cast<std::ptrdiff_t>(i));
    committed = true;
  };
  // 3. A secondary click on an interior point removes it.
  if (plot_response.secondary_clicked) {
    if (plot_response.interact_pointer_pos)
      if (auto i = hit(points, plot, *plot_response.interact_pointer_pos); i && interior(points, *i))
        remove(*i);
    // Cleared even when nothing was hit; after a removal the later indices have shifted.
    state.selected.reset();
    state.drag = DragPhase::None;
  }
  // 4. The press.
  // A press and its release reach the toolkit in separate passes: the press is the pass
  // in which the button went down on the plot.
  const bool pressed = io.MouseClicked[0] && (held || plot_response.clicked);
  if (pressed) {
    // The press event's own position: the toolkit floors the one it keeps, and the drag
    // below reads the unfloored pointer, so a point pressed between two pixels would move
    // by that fraction on its release.
    std::optional<ui::Vec2> at;
    for (const ui::Event& e : ctx.input().events)
      if (const auto* b = std::get_if<ui::event::PointerButtonEv>(&e);
          b && b->pressed && b->button == ui::PointerButton::Primary && !at)
        at = b->pos;
    if (!at && io.MouseClickedPos[0].x > -FLT_MAX) at = ui::Vec2{io.MouseClickedPos[0].x, io.MouseClickedPos[0].y};
    if (!at) at = plot_response.interact_pointer_pos;
    // The key handling in the later steps runs only while the plot has the focus, so a press has
    // to ask for it.
    if (plot_response.id.value != 0) ctx.request_focus(plot_response.id);
    if (at) {
      const Point c = to_curve(plot, *at);
      const auto on = hit(points, plot, *at);
      // With the command modifier, a press on an end point removes nothing and only clears the
      // selection.
      if (on && command) {
        if (interior(points, *on)) remove(*on);
        state.selected.reset();
        state.drag = DragPhase::None;
      } else if (on) {
        state.selected = *on;
        state.drag = DragPhase::Dragging;
        state.dragged = *on;
        // Kept for the whole drag so that the point does not jump to the pointer: a point at x 100
        // grabbed at 103 has the offset -3, and a pointer at 113 then puts it at 110.
        state.grab_offset = {points[*on].x - clamp255(c.x), points[*on].y - clamp255(c.y)};
        state.dragged_out = false;
      } else if (inside_of(plot, *at) && !command) {
        if (auto i = insert(points, c)) {
          state.selected = *i;
          state.drag = DragPhase::Dragging;
          state.dragged = *i;
          // Zero even when the insertion answered an existing point close in x, which then follows
          // the pointer itself.
          state.grab_offset = {};
          state.dragged_out = false;
        } else {
          state.selected.reset();
          state.drag = DragPhase::None;
        }
      }
    }
  }
  // 5. Dragging while held, and once more in the frame of the release.
  const bool released = io.MouseReleased[0];
  if (state.drag != DragPhase::None && (held || released) && !pressed) {
    if (const auto p = plot_response.interact_pointer_pos ? plot_response.interact_pointer_pos
                                                          : ctx.input().pointer_pos()) {
      const Point c = to_curve(plot, *p);
      const Point to{clamp255(c.x) + state.grab_offset.x, clamp255(c.y) + state.grab_offset.y};
      const ui::Rect grown{{plot.min.x - drag_out_margin, plot.min.y - drag_out_margin},
                           {plot.max.x + drag_out_margin, plot.max.y + drag_out_margin}};
      const bool inside = inside_of(grown, *p);
      if (state.drag == DragPhase::Dragging) {
        // End points are moved however far the pointer goes, held in range by the clamping; an
        // interior point is removed once the pointer leaves the grown rectangle.
        if (inside || !interior(points, state.dragged)) {
          (void)move_to(points, state.dragged, to);
        } else {
          points.erase(points.begin() + static_cast<std::ptrdiff_t>(state.dragged));
          state.drag = DragPhase::DraggedOut;
          state.dragged_out = true;
          state.selected.reset();
        }
      } else if (inside && state.dragged_out) {
        // Coming back during the same drag inserts the point again with its old offset. When
        // another point is already close in x, the drag takes over that one.
        if (auto i = insert(points, to)) {
          state.selected = *i;
          state.dragged = *i;
          state.drag = DragPhase::Dragging;
        }
      }
    }
  }
  // 6. The end of a drag.
  if (!held && state.drag != DragPhase::None && !pressed) {
    state.drag = DragPhase::None;
    committed = true;
  }
  // 7, 8. Keys while the plot has the keyboard focus: the arrows are its own.
  if (plot_response.has_focus) {
    ui::InputState& input = ctx.input();
    for (ui::Key k : {ui::Key::ArrowLeft, ui::Key::ArrowRight, ui::Key::ArrowUp, ui::Key::ArrowDown})
      input.claim_key(k, plot_response.id);
    if (state.selected) {
      const std::size_t i = *state.selected;
      if (pressed_key(input, ui::Key::Delete).pressed || pressed_key(input, ui::Key::Backspace).pressed) {
        if (interior(points, i)) {
          points.erase(points.begin() + static_cast<std::ptrdiff_t>(i));
          state.selected.reset();
          // Returns at once, so that an arrow pressed in the same frame does not move the point
          // that took over this index.
          return {true, true};
        }
      }
      float dx = 0.0f, dy = 0.0f;
      // Shift makes the step 10 units instead of 1. Left and Right pressed with equal steps in one
      // frame cancel out.
      const auto step = [&](ui::Key k) {
        const KeyPress p = pressed_key(input, k);
        return p.pressed ? (p.shift ? 10.0f : 1.0f) : 0.0f;
      };
      dx = step(ui::Key::ArrowRight) - step(ui::Key::ArrowLeft);
      dy = step(ui::Key::ArrowUp) - step(ui::Key::ArrowDown);
      if ((dx != 0.0f || dy != 0.0f) && i < points.size())
        if (move_to(points, i, {points[i].x + dx, points[i].y + dy})) committed = true;
    }
  }
  return {points != before, committed};
}

}  // namespace brevanto::interface::point_curve
