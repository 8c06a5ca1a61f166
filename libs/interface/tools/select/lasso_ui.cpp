/*
 * Builds a lasso outline from pointer events and hands it to finish_gesture. A gesture fills two
 * slots at once: the tool input's drag, which holds the points, and popups.lasso, which holds the
 * document, the last pointer position and the button and straight-edge flags. Both pointer() and
 * frame() pass the modifiers through modifiers(), which can itself end the gesture, so each checks
 * in_progress() again before touching the slots. Every finish goes through end(), which checks
 * tool and document once more.
 */
#include "interface/tools/select/lasso_ui.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/drag.hpp"
#include "interface/display/canvas/gestures.hpp"
#include "interface/tools/select/polygon_lasso.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "ui/context.hpp"
#include "ui/events.hpp"
#include "ui/input.hpp"

namespace brevanto::interface::canvas::lasso_ui {
namespace {

// Nullopt stands for no active document; belongs() compares the result with the value stored when
// the lasso began.
std::optional<std::uint64_t> active_doc(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  return st ? std::optional(st->doc->id.value) : std::nullopt;
}

bool belongs(const BrevantoApp& app) {
  const auto& seg = app.canvas.popups.lasso;
  return seg && seg->document == active_doc(app);
}

// Whether the frame's events hold the window losing the keyboard focus.
bool loses_focus(const std::vector<ui::Event>& events) {
  return std::ranges::any_of(events, [](const ui::Event& e) {
    const auto* f = std::get_if<ui::event::WindowFocused>(&e);
    return f != nullptr && !f->focused;
  });
}

// Both slots are cleared together, since in_progress() needs both and a leftover drag would look
// like a gesture of its own. The drag goes whatever its tool, so callers first make sure that a
// lasso is there.
void discard(BrevantoApp& app) {
  app.canvas.tools.drag.reset();
  app.canvas.popups.lasso.reset();
}

// Hands the gesture to finish_gesture, or discards it when the tool or document changed.
void end(BrevantoApp& app) {
  if (app.ui.tool != Tool::Lasso || !belongs(app)) {
    discard(app);
    return;
  }
  // Both slots are emptied before finish_gesture runs, so no lasso is in progress while it works
  // on the moved drag.
  std::optional<Drag> d = std::exchange(app.canvas.tools.drag, std::nullopt);
  app.canvas.popups.lasso.reset();
  if (d && d->tool == Tool::Lasso) finish_gesture(app, std::move(*d));
}

}  // namespace

bool in_progress(const BrevantoApp& app) { return app.canvas.tools.drag && app.canvas.popups.lasso; }

void drop_stale(BrevantoApp& app) {
  if (in_progress(app) && (app.ui.tool != Tool::Lasso || !belongs(app))) discard(app);
}

// Only an exact repeat of the last point is dropped, such as a release at the place of the last
// move.
void append(Drag& d, std::array<double, 2> p) {
  if (!d.points.empty() && d.points.back()[0] == p[0] && d.points.back()[1] == p[1]) return;
  d.points.push_back({p[0], p[1], 1.0});
}

void modifiers(BrevantoApp& app, const Mods& m) {
  ToolInput& ti = app.canvas.tools;
  if (!ti.drag || ti.drag->tool != Tool::Lasso) return;
  Drag& d = *ti.drag;
  d.current = m;
  // These marks are set once and stay set for the rest of the gesture: they record that the key
  // has been up at least once since the press.
  if (!m.shift) d.released[2] = 1;
  if (!m.alt) d.released[0] = 1;
  auto& seg = app.canvas.popups.lasso;
  if (!seg) return;
  // Alt held at the press does not ask for straight edges until it has been let go once. With
  // press.alt set, Alt still down gives false; Alt up and down again gives true.
  const bool wanted = m.alt && (!d.press.alt || d.released[0]);
  const bool was = seg->straight;
  if (was && !wanted && seg->pointer_down) {
    append(d, seg->last);  // Alt let go during a drag: freehand on from a vertex here
    seg->straight = wanted;
    return;
  }
  seg->straight = wanted;
  // With the button up there is no drag to carry on freehand, so leaving straight mode closes the
  // lasso here. Callers must not use the drag or the segment afterwards without checking.
  if (was && !wanted && !seg->pointer_down) end(app);
}

// False leaves the event to the caller; true means it was consumed, even where nothing changed.
bool pointer(BrevantoApp& app, const ToolEvent& e, const Mods& m) {
  ToolInput& ti = app.canvas.tools;
  auto& seg = app.canvas.popups.lasso;
  drop_stale(app);
  if (app.ui.tool != Tool::Lasso || ti.guide.state == 1 || ti.gesture_blocked) return false;
  // A drag without a lasso segment that moves a layer or is some other kind of Lasso drag is not
  // this gesture, so its events are passed on.
  if (ti.drag && !seg && (ti.drag->tool == Tool::Move || (ti.drag->tool == Tool::Lasso && ti.drag->kind != DragKind::ToolDrag)))
    return false;
  const std::array<double, 2> p{e.x, e.y};
  if (e.kind == ToolEvent::Kind::Press && !in_progress(app) &&
      (selection_drag_kind(app, Tool::Lasso, p, m) != DragKind::ToolDrag || command_moves_layer(app, Tool::Lasso, m, e.x, e.y)))
    return false;
  if (!std::isfinite(e.x) || !std::isfinite(e.y)) return true;
  // Alt let go since the last event can end the lasso right here, in which case the press below
  // starts a new one.
  modifiers(app, m);
  if (e.kind == ToolEvent::Kind::Press) {
    if (!in_progress(app)) {
      const DocState* st = app.session->active_state();
      // Straight edges can start with the first press only if there is no selection; otherwise Alt
      // stays recorded in press.alt.
      const bool straight = m.alt && (st == nullptr || !st->doc->selection);
      Drag d;
      d.points = {{e.x, e.y, 1.0}};
      d.start = p;
      d.press = d.current = m;
      // If press.alt stayed set, the next modifiers() call would find Alt not yet released and
      // switch straight off again.
      if (straight) d.press.alt = d.current.alt = false;
      d.kind = DragKind::ToolDrag;
      d.tool = Tool::Lasso;
      ti.drag = std::move(d);
      seg = LassoSegment{active_doc(app), p, true, straight};
      return true;
    }
    // The closing distance is 8 screen units turned into document units: 4 at scale 2, 16 at scale
    // 0.5. The floor of 0.01 keeps the division finite.
    const double r = 8.0 / std::max(view_scale(app), 0.01);
    Drag& d = *ti.drag;
    const auto last = d.points.empty() ? std::array<double, 3>{d.start[0], d.start[1], 1.0} : d.points.back();
    // With fewer than three points a click near the first or last point does not close.
    if (d.points.size() >= 3 && (std::hypot(e.x - d.start[0], e.y - d.start[1]) <= r ||
                                 std::hypot(e.x - last[0], e.y - last[1]) <= r)) {
      commit(app);
      return true;
    }
    append(d, p);
    seg->last = p;
    seg->pointer_down = true;
    return true;
  }
  if (!in_progress(app)) return true;
  const bool release = e.kind == ToolEvent::Kind::Release;
  // Moves with the button up shift just the loose end; no vertex is added until the next press.
  if (!seg->pointer_down) {
    seg->last = p;
    return true;
  }
  append(*ti.drag, p);
  seg->last = p;
  if (release) {
    seg->pointer_down = false;
    // In straight mode the lasso stays open after the release and waits for the next click.
    if (!seg->straight) end(app);
  }
  return true;
}

void commit(BrevantoApp& app) {
  if (in_progress(app)) end(app);
}

bool undo_last_vertex(BrevantoApp& app) {
  if (!in_progress(app)) return false;
  if (app.ui.tool != Tool::Lasso || !belongs(app)) {
    discard(app);
    return false;
  }
  Drag& d = *app.canvas.tools.drag;
  if (d.tool != Tool::Lasso || app.canvas.popups.lasso->pointer_down) return false;
  // Taking back the only point ends the gesture, since a drag without points has nothing left to
  // extend.
  if (d.points.size() <= 1)
    discard(app);
  else
    d.points.pop_back();
  return true;
}

bool waiting_for_vertex(const BrevantoApp& app) {
  return app.ui.tool == Tool::Lasso && in_progress(app) && app.canvas.tools.drag->tool == Tool::Lasso &&
         !app.canvas.popups.lasso->pointer_down && belongs(app);
}

void frame(BrevantoApp& app, ui::Context& ctx, const Mods& m, bool double_clicked) {
  if (!in_progress(app)) return;
  // The window losing the keyboard focus during the lasso drops it; a window that lacks the
  // focus all along (no window manager gives it back after a file dialog closes) still
  // takes the pointer, and the lasso drawn with it completes as in a focused window.
  if (loses_focus(ctx.input().events)) {
    discard(app);
    return;
  }
  // Alt let go with the button up ends the lasso even when no pointer event arrives, hence the
  // second check.
  modifiers(app, m);
  if (!in_progress(app)) return;
  if (double_clicked) {
    end(app);
    return;
  }
  keys(app, ctx);
}

void keys(BrevantoApp& app, ui::Context& ctx) {
  if (ctx.text_field_focused() || !waiting_for_vertex(app)) return;
  // The keys are tried in order, so when Escape was pressed, Enter and Backspace presses of the
  // same frame are not taken.
  if (take_plain_presses(ctx, ui::Key::Escape) > 0) {
    discard(app);
  } else if (take_plain_presses(ctx, ui::Key::Enter) > 0) {
    commit(app);
  } else {
    // Each press takes one vertex; the loop stops early once the first point has gone and the
    // lasso with it.
    for (std::size_t n = take_back_presses(ctx); n > 0; --n)
      if (!undo_last_vertex(app)) break;
  }
}

}  // namespace brevanto::interface::canvas::lasso_ui
