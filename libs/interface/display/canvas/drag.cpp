/*
 * Decides which tool an event belongs to and what kind of drag a press begins, from the tool
 * traits, the modifiers and the active document's selection, then grows that drag point by point.
 * selection_drag_kind and command_moves_layer both go through live_floating and coverage_at, so
 * they share one test for a press inside the selection. The deciders take the app as const;
 * tool_move is the step that writes, to the drag held in app.canvas.tools.
 */
#include "interface/display/canvas/drag.hpp"

#include <algorithm>
#include <cmath>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/edit/floating.hpp"
#include "engine/session/hidden_target.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/stroke_constraint.hpp"
#include "interface/display/canvas/stylus_feed.hpp"

namespace brevanto::interface::canvas {

// A latched key counts as held on top of the event's own keys. A latched Cmd sets cmd and command
// together, since the deciders below test command.
Mods effective(Mods e, const Latched& l) {
  Mods m = e;
  m.alt = e.alt || l.alt;
  m.shift = e.shift || l.shift;
  if (l.cmd) m.cmd = m.command = true;
  return m;
}

std::array<double, 3> Drag::last() const {
  if (points.empty()) return {start[0], start[1], 1.0};
  return points.back();
}

// Moves the whole path rigidly so that its last point lands on p: with start (10, 10) and last
// point (30, 10), p = (35, 12) moves everything by (5, 2). Without points the start itself goes to
// p, and p becomes the first point.
void Drag::shift_to(std::array<double, 2> p) {
  const auto l = last();
  const double dx = p[0] - l[0], dy = p[1] - l[1];
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  const bool empty = points.empty();
  start[0] += dx;
  start[1] += dy;
  for (auto& q : points) {
    q[0] += dx;
    q[1] += dy;
  }
  if (empty) points.push_back({p[0], p[1], 1.0});
}

namespace {

const DocState* active_state(const BrevantoApp& app) { return app.session->active_state(); }

}  // namespace

bool polygon_in_progress(const BrevantoApp& app) { return !app.canvas.popups.polygon.empty(); }

bool is_stroke_tool(Tool t) { return ui_tools::traits(t).stroke; }

bool is_freehand_tool(Tool t) { return ui_tools::traits(t).freehand || is_stroke_tool(t); }

bool cmd_keeps_tool(const BrevantoApp& app, Tool t) {
  if (app.ui.transform) return true;
  // The tools whose module keeps them under Command (the Move Tool, the selection, type,
  // view, slice, crop and path tools, the clone tools whose Cmd-click sets their source).
  return ui_tools::traits(t).command_keeps;
}

Tool event_tool(const BrevantoApp& app, const Mods& m) {
  // A temporary tool wins before the modifiers are looked at; where no tool has the wanted trait,
  // the current tool stays.
  if (const auto& tmp = app.canvas.tools.temporary) {
    switch (*tmp) {
      case Temporary::Hand: return ui_tools::tool_with(&ui_tools::ToolTraits::pans_view).value_or(app.ui.tool);
      case Temporary::ZoomIn:
      case Temporary::ZoomOut: return ui_tools::tool_with(&ui_tools::ToolTraits::zooms_view).value_or(app.ui.tool);
      case Temporary::Move: return ui_tools::tool_with(&ui_tools::ToolTraits::moves_layers).value_or(app.ui.tool);
    }
  }
  const Tool t = app.ui.tool;
  if (!m.command) return t;
  if (cmd_keeps_tool(app, t)) return t;
  // Command held swaps in the tool that moves the layers.
  return app.ui.menu_facts.editing_text ? t : ui_tools::tool_with(&ui_tools::ToolTraits::moves_layers).value_or(t);
}

float coverage_at(const BrevantoApp& app, double x, double y) {
  const DocState* st = active_state(app);
  if (st == nullptr || !st->doc->selection) return 0.0f;
  // Floor rather than truncation, so that -0.5 belongs to pixel -1. The negated comparisons also
  // turn away NaN, and the 2e9 bound keeps the casts to int32 in range.
  const double fx = std::floor(x), fy = std::floor(y);
  if (!(std::fabs(fx) < 2e9) || !(std::fabs(fy) < 2e9)) return 0.0f;
  std::array<float, 4> v{};
  st->doc->selection->read_pixel(std::int32_t(fx), std::int32_t(fy), v);
  return v[0];
}

std::optional<std::array<std::int32_t, 2>> live_floating(const BrevantoApp& app) {
  const DocState* st = active_state(app);
  if (st == nullptr || !float_cmds::current(*st)) return std::nullopt;
  return st->float_offset;
}

bool command_moves_layer(const BrevantoApp& app, Tool t, const Mods& m, double x, double y) {
  if (!ui_tools::traits(t).command_moves_layer || !m.command) return false;
  // Shift, a polygon under way or a live floating piece each keep the press from moving the layer;
  // after that only a press on selected pixels does.
  if (m.shift || polygon_in_progress(app)) return false;
  if (live_floating(app)) return false;
  const DocState* st = active_state(app);
  if (st == nullptr || !st->doc->selection) return true;
  return !(coverage_at(app, x, y) > 0.0f);
}

std::string_view selection_mode(const BrevantoApp& app, const Mods& m) {
  std::string_view mode = "replace";
  if (m.shift && m.alt)
    mode = "intersect";
  else if (m.shift)
    mode = "add";
  else if (m.alt)
    mode = "subtract";
  else {
    static constexpr std::string_view kModes[4] = {"replace", "add", "subtract", "intersect"};
    mode = kModes[std::min<std::uint8_t>(app.ui.selection_mode, 3)];
  }
  const DocState* st = active_state(app);
  if ((mode == "subtract" || mode == "intersect") && (st == nullptr || !st->doc->selection)) mode = "replace";
  return mode;
}

DragKind selection_drag_kind(const BrevantoApp& app, Tool t, std::array<double, 2> p, const Mods& m) {
  const bool wand_or_polygon = ui_tools::traits(t).click_selection;
  if (!(ui_tools::traits(t).drag_selection || (wand_or_polygon && !polygon_in_progress(app))))
    return DragKind::ToolDrag;
  const DocState* st = active_state(app);
  if (st == nullptr || !st->doc->selection) return DragKind::ToolDrag;
  const bool c = !m.command || m.shift;
  // The coverage is read at the press minus the floating offset: with an offset of (20, 0), a
  // press at x = 120 tests column 100. Inside, a plain or Cmd press carries the pixels, while
  // Shift, or Alt without Cmd, leaves the press to the tool. A click-selection tool carries them
  // only with Cmd.
  if (const auto off = live_floating(app)) {
    const bool inside = coverage_at(app, p[0] - (*off)[0], p[1] - (*off)[1]) > 0.0f;
    if (inside && !m.shift && !(m.alt && !m.command) && !(wand_or_polygon && c)) return DragKind::Pixels;
    return DragKind::ToolDrag;
  }
  if (!(coverage_at(app, p[0], p[1]) > 0.0f)) return DragKind::ToolDrag;
  if (m.command && !m.shift) return DragKind::Pixels;
  if (wand_or_polygon || m.command) return DragKind::ToolDrag;
  return selection_mode(app, m) == "replace" ? DragKind::Outline : DragKind::ToolDrag;
}

std::optional<std::string> hidden_target(const BrevantoApp& app, Tool t) {
  // The command the tool's drag runs on the active layer (its module names it).
  const ui_tools::ToolModule* owner = ui_tools::module_of(t);
  const std::string_view id =
      owner != nullptr && owner->layer_command != nullptr ? owner->layer_command(app, t) : std::string_view();
  if (id.empty()) return std::nullopt;
  return hidden_target::refusal(*app.session, id, json::Value(json::Object{}));
}

double view_scale(const BrevantoApp& app) {
  const Session& s = *app.session;
  double zoom = 1.0;
  if (s.active && *s.active < app.ui.views.size()) zoom = app.ui.views[*s.active].zoom;
  const double ppp = app.canvas.ppp;
  // Zoom 2 at 2 pixels per point gives 1. A ppp that is zero, negative, NaN, infinite or subnormal
  // counts as 1.
  return zoom / (std::isnormal(ppp) && ppp > 0.0 ? ppp : 1.0);
}

void tool_move(BrevantoApp& app, const Mods& m, double x, double y, float pressure) {
  ToolInput& ti = app.canvas.tools;
  // Pen, curvature pen and type tools follow the pointer in their own modules.
  if (!ti.drag) return;
  Drag& d = *ti.drag;
  d.current = m;
  if (!m.alt) d.released[0] = 1;
  if (!m.shift) d.released[2] = 1;
  // While this mark is set the path is carried along instead of extended, and the constraint is
  // not applied.
  if (d.released[5] != 0) {
    d.shift_to({x, y});
    return;
  }
  const auto last = d.last();
  const auto c = constrain(d.tool, d.lock, d.start, {last[0], last[1]}, {x, y}, m.shift, view_scale(app));
  const double cx = c[0], cy = c[1];
  // The distance is |dx| + |dy| after the constraint: a step of (0.1, 0.1) sums to 0.2 and is
  // dropped, one of (0.2, 0.1) is kept. The first point is taken whatever its distance.
  if (d.points.empty() || std::fabs(last[0] - cx) + std::fabs(last[1] - cy) > 0.25) {
    d.points.push_back({cx, cy, double(pressure)});
    if (is_stroke_tool(d.tool) && app.canvas.pen) app.canvas.pen->record_point();
  }
}

json::Value point_param(double a, double b) {
  json::Array out;
  out.reserve(2);
  out.emplace_back(a);
  out.emplace_back(b);
  return out;
}

}  // namespace brevanto::interface::canvas
