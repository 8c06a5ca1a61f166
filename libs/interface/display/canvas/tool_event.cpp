#include "interface/display/canvas/tool_event.hpp"

#include <cmath>
#include <utility>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/dialog_doors.hpp"
#include "interface/display/canvas/cursors.hpp"
#include "interface/display/canvas/drag.hpp"
#include "interface/display/canvas/gestures.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/live_stroke.hpp"
#include "interface/display/canvas/snap_ui.hpp"
#include "interface/display/canvas_state/stroke_constraint.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/core/ui_state.hpp"
#include "interface/display/canvas/stylus_feed.hpp"

namespace brevanto::interface::canvas {

namespace {

using Kind = ToolEvent::Kind;

bool take(BrevantoApp& app, Handler h, const ToolEvent& e, const Mods& m) {
  const ToolHandler& fn = app.canvas.tools.handlers[std::size_t(h)];
  return fn && fn(app, e, m);
}

// An error of a command whose failure the gesture shows: the status message; true on
// success.
bool shown(BrevantoApp& app, const CommandResult& r) {
  if (r) return true;
  app.ui.status = r.error();
  app.ui.status_is_error = true;
  return false;
}

// The tool whose press moves layers (the Move Tool), for a Command drag of another tool that
// moves layers as it does.
std::optional<Tool> layer_move_tool() { return ui_tools::tool_with(&ui_tools::ToolTraits::moves_layers); }

bool moves_layers(Tool tool) { return ui_tools::traits(tool).moves_layers; }

// An existing guide follows the pointer from the press on.
void start_guide_drag(BrevantoApp& app, const GuideHit& hit, const ToolEvent& e) {
  GuideDrag& g = app.canvas.tools.guide;
  g.state = 1;
  g.orientation = std::uint8_t(hit[0]);
  g.index = hit[1];
  g.position = hit[0] == 1 ? e.x : e.y;
}

void start_drag(BrevantoApp& app, DragKind kind, Tool tool, const ToolEvent& e, const Mods& m) {
  Drag d;
  d.points = {{e.x, e.y, double(e.pressure)}};
  d.start = {e.x, e.y};
  d.press = d.current = m;
  d.kind = kind;
  d.tool = tool;
  app.canvas.tools.drag = std::move(d);
}

void on_drag(BrevantoApp& app, const ToolEvent& e, const Mods& m) {
  ToolInput& ti = app.canvas.tools;
  if (ti.gesture_blocked) {
    ti.gesture_blocked = false;
    if (!std::exchange(ti.gesture_explained, false) && ti.moves.prompt) ti.moves.prompt(app);
    return;
  }
  if (ti.guide.state == 1) {
    ti.guide.position = ti.guide.orientation == 1 ? e.x : e.y;
    return;
  }
  tool_move(app, m, e.x, e.y, e.pressure);
  feed_live_stroke(app);
}

void on_release(BrevantoApp& app, const ToolEvent& raw, const ToolEvent& e, const Mods& m) {
  ToolInput& ti = app.canvas.tools;
  if (ti.gesture_blocked) {
    ti.gesture_blocked = ti.gesture_explained = false;
    return;
  }
  if (ti.guide.state == 1) {
    const GuideDrag done = ti.guide;
    ti.guide.state = 2;
    rulers::finish_drag(app, done);
    return;
  }
  if (!ti.drag) return;
  Drag d = std::move(*ti.drag);
  ti.drag.reset();
  d.current = m;
  if (!m.alt) d.released[0] = 1;
  if (!m.shift) d.released[2] = 1;
  if (d.released[5] != 0) d.shift_to({e.x, e.y});
  const auto before = d.last();
  const auto c = constrain(d.tool, d.lock, d.start, {before[0], before[1]}, {e.x, e.y}, m.shift, view_scale(app));
  const double cx = c[0], cy = c[1];
  if (moves_layers(d.tool) && d.points.size() < 2 && raw.x == d.start[0] && raw.y == d.start[1]) {
    // (An Alt click keeps its copy as the plain duplicate it is: nothing moved to fold.)
    if (ti.moves.end_click) ti.moves.end_click(app);
    if (d.kind != DragKind::ToolDrag) finish_selection_drag(app, true, d.start[0], d.start[1], d.start[0], d.start[1]);
    return;
  }
  const auto last = d.last();
  if (cx != last[0] || cy != last[1]) {
    d.points.push_back({cx, cy, d.points.empty() ? 1.0 : last[2]});
    if (is_stroke_tool(d.tool) && app.canvas.pen) app.canvas.pen->record_point();
  }
  finish_gesture(app, std::move(d));
  if (ti.moves.end_gesture) ti.moves.end_gesture(app);
}

void stroke_press(BrevantoApp& app, Tool tool, const ToolEvent& e, const Mods& m) {
  ToolInput& ti = app.canvas.tools;
  // A stroke of the secondary button erases (the module's stroke knows its own erasing).
  const bool erase = std::exchange(ti.pending_erase, false);
  Drag d;
  const DocState* st = app.session->active_state();
  if (ti.last_stroke_end && st != nullptr && ti.last_stroke_end->doc == st->doc->id.value && m.shift &&
      is_stroke_tool(tool)) {
    const StrokeEnd& end = *ti.last_stroke_end;
    d.points = {{end.x, end.y, end.pressure}, {e.x, e.y, double(e.pressure)}};
    d.start = {end.x, end.y};
  } else {
    d.points = {{e.x, e.y, double(e.pressure)}};
    d.start = {e.x, e.y};
  }
  // The tool the stroke paints with (Alt swaps Dodge and Burn).
  const ui_tools::ToolModule* owner = ui_tools::module_of(tool);
  if (owner != nullptr && owner->stroke_tool != nullptr) tool = owner->stroke_tool(tool, m);
  d.kind = DragKind::ToolDrag;
  d.tool = tool;
  d.erase = erase;
  d.press = d.current = m;
  // The pen values of the stroke's first points (the Shift line's two).
  if (app.canvas.pen) {
    app.canvas.pen->begin_stroke();
    if (d.points.size() == 2) app.canvas.pen->record_point();
  }
  ti.drag = std::move(d);
  // The stroke is shown live when its tool's module gives it a live form.
  start_live_stroke(app);
}

void on_press(BrevantoApp& app, Tool tool, const ToolEvent& e, const Mods& m) {
  ToolInput& ti = app.canvas.tools;
  // A press that sets what the tool's strokes sample (the clone source) paints nothing.
  if (const ui_tools::ToolModule* owner = ui_tools::module_of(tool);
      owner != nullptr && owner->source_press != nullptr && owner->source_press(app, tool, e, m))
    return;
  // The move lock refuses a press that would move locked content; the gesture's first
  // movement then explains why.
  const MoveHooks& mv = ti.moves;
  const bool mover = moves_layers(tool);
  const auto blocked = [&] { return mv.blocked && mv.blocked(app, tool, {e.x, e.y}, m); };
  if (!mover && !app.ui.transform && blocked()) {
    ti.gesture_blocked = true;
    return;
  }
  if (mover) {
    if (const auto hit = rulers::guide_at(app, e.x, e.y)) {
      start_guide_drag(app, *hit, e);
      return;
    }
    if (mv.pick_press && mv.pick_press(app, e, m)) return;
    if (blocked()) {
      ti.gesture_blocked = true;
      return;
    }
    if (mv.moves_selected_pixels_with && mv.moves_selected_pixels_with(app, tool)) {
      if (mv.float_selected && mv.float_selected(app, m.alt, 0.0, 0.0)) start_drag(app, DragKind::Pixels, tool, e, m);
      return;
    }
  }
  if (auto refusal = hidden_target(app, tool)) {
    app.ui.status = std::move(*refusal);
    app.ui.status_is_error = true;
    return;
  }
  // A pixel tool on a text, shape, smart-object or fill layer asks to rasterize it first.
  if (dialog_doors::rasterize_first(app, tool, e.x, e.y, e.pressure)) {
    ti.gesture_blocked = ti.gesture_explained = true;
    return;
  }
  if (mover || command_moves_layer(app, tool, m, e.x, e.y)) {
    // The copy is made at the press; the end of the gesture folds it and its move into
    // one history step.
    if (m.alt && !(mv.duplicate && mv.duplicate(app))) return;
    start_drag(app, DragKind::ToolDrag, layer_move_tool().value_or(tool), e, m);
    return;
  }
  switch (selection_drag_kind(app, tool, {e.x, e.y}, m)) {
    case DragKind::Outline:
      start_drag(app, DragKind::Outline, tool, e, m);
      return;
    case DragKind::Pixels:
      if (m.alt && m.command && live_floating(app) && !shown(app, app.run("select.drop", json::Object{}))) return;
      if (!live_floating(app) &&
          !shown(app, app.run("select.float", json::Object{{"dx", 0}, {"dy", 0}, {"copy", m.alt}})))
        return;
      start_drag(app, DragKind::Pixels, tool, e, m);
      return;
    case DragKind::ToolDrag:
      break;
  }
  // The click tools' commands (the fill, the erasers' and the retouching tools' clicks).
  if (const ui_tools::ToolModule* owner = ui_tools::module_of(tool);
      owner != nullptr && owner->press != nullptr && owner->press(app, tool, e, m))
    return;
  stroke_press(app, tool, e, m);
}

}  // namespace

void tool_event(BrevantoApp& app, const ToolEvent& raw, const Mods& event_mods) {
  // A tool's hint ends with the gesture that follows it.
  if (raw.kind == Kind::Press || raw.kind == Kind::Release) app.ui.tool_hint_gesture(raw.kind == Kind::Press);
  // What the event writes on the status line is the tool's text, gone with its tool.
  const ToolStatus said(app.ui, app.ui.tool);
  ToolInput& ti = app.canvas.tools;
  const Mods m = effective(event_mods, ti.latched);
  ToolEvent e = raw;
  if (take(app, Handler::Symmetry, e, m)) return;
  ti.brush_resize_secondary = std::exchange(ti.pending_brush_resize, false);
  // The Move Tool's rubber band that selects layers.
  if (ti.moves.box_event && ti.moves.box_event(app, e)) return;
  // A floating selection is dropped by a press that does not move it.
  if (e.kind == Kind::Press && live_floating(app) &&
      !(ti.moves.moves_selected_pixels_with && ti.moves.moves_selected_pixels_with(app, event_tool(app, m))) &&
      selection_drag_kind(app, app.ui.tool, {e.x, e.y}, m) != DragKind::Pixels)
    (void)app.run("select.drop", json::Object{});
  // Snapping; a press reaches the transform tool as it came, and so does every event of a
  // warp (its mesh points follow the pointer).
  const ToolEvent unsnapped = e;
  snap_ui::filter_event(app, e, m);
  const bool warping = app.ui.transform && app.ui.transform->warp;
  if (take(app, Handler::TransformBox, e.kind == Kind::Press || warping ? unsnapped : e, m)) return;
  // The other gestures that cut across the tools, in their order.
  for (const Handler h : {Handler::WarpWorkspace, Handler::QuickPick, Handler::BrushResize, Handler::AltEyedropper})
    if (take(app, h, e, m)) return;
  if (ti.moves.filter_event) ti.moves.filter_event(app, e, m);
  // Cmd with a selection tool drags the guide under the press.
  // (The hold-key tools are no selection tools, so a held one drags no guide.)
  if (e.kind == Kind::Press && !ti.temporary) {
    if (const auto hit = command_guide_at(app, app.ui.tool, m, e.x, e.y)) {
      start_guide_drag(app, *hit, e);
      snap_ui::begin_guide(app, {e.x, e.y});
      return;
    }
  }
  // The current tool's module; what it leaves goes to the canvas's own press, drag and release.
  if (const ui_tools::ToolModule* owner = ui_tools::module_of(app.ui.tool);
      owner != nullptr && owner->pointer != nullptr && owner->pointer(app, e, m))
    return;
  const Tool tool = event_tool(app, m);
  switch (e.kind) {
    case Kind::Drag:
      on_drag(app, e, m);
      return;
    case Kind::Release:
      on_release(app, raw, e, m);
      return;
    case Kind::Press:
      ti.gesture_blocked = ti.gesture_explained = false;
      on_press(app, tool, e, m);
      return;
  }
}

}  // namespace brevanto::interface::canvas
