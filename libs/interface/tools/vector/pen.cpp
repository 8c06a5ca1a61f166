/*
 * Turns presses, drags and keys into a Bezier path held in app.canvas.popups.pen, and then into
 * one app.run command. pointer routes events by tool: Pen events shape the newest anchor, while
 * Curvature Pen events place or move points whose handles curvature_refresh derives again. Both
 * tools share that one slot, told apart by the curvature flag, so frame has to run before the
 * events to commit a path the current tool does not draw. A commit empties the slot first, then
 * commit_path picks the command from the vector mode and target, and a refusal may put the path
 * back.
 */
#include "interface/tools/vector/pen.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/path_forms.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/kit/widgets/canvas_popup.hpp"
#include "interface/tools/vector/direct_select.hpp"
#include "interface/display/canvas/gesture_keys.hpp"
#include "interface/tools/vector/shape_tools.hpp"
#include "ui/context.hpp"
#include "vector/trace.hpp"

namespace brevanto::interface::canvas::pen_tool {

namespace {

using Pt = std::array<double, 2>;

double dist(Pt a, Pt b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// Keeps each index in the list once, so that a later single erase is enough to make the anchor
// smooth again.
void add_corner(PenPath& p, std::size_t i) {
  if (std::find(p.corners.begin(), p.corners.end(), i) == p.corners.end()) p.corners.push_back(i);
}

// The comparison is exact: a handle counts as absent when it has the very coordinates of its
// anchor, which is how new and retracted handles are stored.
bool has_handle(const PenAnchor& a) { return a.in != a.anchor || a.out != a.anchor; }

json::Value point(Pt p) { return json::Value(json::Array{json::Value(p[0]), json::Value(p[1])}); }

// Has to follow each change in the number of anchors, since the menus read this copy and not the
// path. No path counts as 0, and the size is clamped before the narrowing cast so that it cannot
// wrap.
void sync(BrevantoApp& app) {
  const auto& pen = app.canvas.popups.pen;
  app.ui.menu_facts.pen_points = pen ? static_cast<std::uint32_t>(std::min<std::size_t>(pen->anchors.size(), UINT32_MAX)) : 0;
}

// The tool that draws the path.
Tool tool_of(const PenPath& p) { return p.curvature ? Tool::CurvaturePen : Tool::Pen; }

}  // namespace

// Reads just the anchor positions and corner indices and overwrites the handles, so a handle set
// by hand on a curvature path does not last. Corner indices past the last point are ignored. Pass
// closed as the path will be committed, because it is handed on to the knot computation.
void curvature_refresh(PenPath& path, bool closed) {
  std::vector<Point> points;
  points.reserve(path.anchors.size());
  for (const PenAnchor& a : path.anchors) points.push_back({a.anchor[0], a.anchor[1]});
  std::vector<bool> corner(points.size(), false);
  for (const std::size_t i : path.corners)
    if (i < corner.size()) corner[i] = true;
  const std::vector<vector::edit::CurvatureKnot> knots = vector::edit::curvature_knots(points, corner, closed);
  for (std::size_t i = 0; i < knots.size() && i < path.anchors.size(); ++i)
    path.anchors[i] = PenAnchor{{knots[i].anchor.x, knots[i].anchor.y}, {knots[i].in.x, knots[i].in.y},
                                {knots[i].out.x, knots[i].out.y}};
}

std::optional<std::size_t> curvature_hit(const BrevantoApp& app, double x, double y) {
  const std::optional<PenPath>& pen = app.canvas.popups.pen;
  if (!pen || !pen->curvature) return std::nullopt;
  const double r = direct_select::hit_radius(app);
  std::optional<std::size_t> best;
  double best_d = 0.0;
  for (std::size_t i = 0; i < pen->anchors.size(); ++i) {
    const double d = dist(pen->anchors[i].anchor, {x, y});
    // The strict comparison with best_d keeps the earlier of two equally near points, so the first
    // point wins a tie and the path can still be closed there.
    if (d < r && (!best || d < best_d)) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

void curvature_down(BrevantoApp& app, double x, double y) {
  std::optional<PenPath>& pen = app.canvas.popups.pen;
  // A Pen path left in progress is committed open first.
  if (pen && !pen->curvature) pen_commit(app, false);
  const std::optional<std::size_t> h = curvature_hit(app, x, y);
  // An empty h compares unequal to 0, so a miss does not close the path. With fewer than three
  // points a press on the first one falls through and picks it up to move.
  if (h == std::size_t{0} && pen && pen->anchors.size() >= 3) {
    // The path is moved out and the slot emptied before the commit, because keep_refused gives a
    // refused path back only to an empty slot.
    PenPath path = std::move(*pen);
    pen.reset();
    sync(app);
    path.active.reset();
    curvature_refresh(path, true);
    commit_path(app, std::move(path), true);
    return;
  }
  if (!pen) {
    pen = PenPath{};
    pen->curvature = true;
  }
  // h can be set only when a curvature path was already there, so the index is valid here and
  // never refers to the path just created.
  if (h) {
    pen->active = *h;
  } else {
    pen->anchors.push_back(PenAnchor{{x, y}, {x, y}, {x, y}});
    pen->active = pen->anchors.size() - 1;
  }
  curvature_refresh(*pen, false);
  sync(app);
}

// The corner list is a plain set of indices: a listed point is removed, another is added. The
// handles are then derived again as for an open path; the number of points stays the same, so no
// sync is needed.
void curvature_toggle(BrevantoApp& app, std::array<double, 2> p) {
  std::optional<PenPath>& pen = app.canvas.popups.pen;
  const std::optional<std::size_t> h = curvature_hit(app, p[0], p[1]);
  if (!h || !pen) return;
  if (const auto it = std::find(pen->corners.begin(), pen->corners.end(), *h); it != pen->corners.end())
    pen->corners.erase(it);
  else
    pen->corners.push_back(*h);
  curvature_refresh(*pen, false);
}

void freeform_finish(BrevantoApp& app, const std::vector<std::array<double, 3>>& positions) {
  if (positions.empty()) return;
  const double r = direct_select::hit_radius(app);
  std::vector<Point> pts;
  pts.reserve(positions.size());
  double length = 0.0;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    pts.push_back({positions[i][0], positions[i][1]});
    if (i > 0) {
      const double step = std::hypot(positions[i][0] - positions[i - 1][0], positions[i][1] - positions[i - 1][1]);
      // One NaN step would turn the whole length into NaN, and the length test below would then
      // fail for any drag.
      if (std::isfinite(step)) length += step;
    }
  }
  // The length test keeps a short dab from closing just because its ends are near. With r = 6,
  // ends 5 apart close after a drag of length 30 (over 24) but not after one of 20.
  const bool closes = dist({positions.front()[0], positions.front()[1]}, {positions.back()[0], positions.back()[1]}) < r &&
                      length > 4.0 * r;
  const std::optional<vector::Subpath> fit =
      trace::fit_trace(pts, closes, double(app.ui.tool_options.curve_fit));
  if (!fit) return;
  PenPath path;
  for (std::size_t i = 0; i < fit->knots.size(); ++i) {
    const vector::Knot& k = fit->knots[i];
    path.anchors.push_back(PenAnchor{{k.anchor.x, k.anchor.y}, {k.in_ctrl.x, k.in_ctrl.y}, {k.out_ctrl.x, k.out_ctrl.y}});
    // The corner list is what carries the fitted knot's smooth flag on, since subpath_json works
    // out "smooth" from that list and the handles.
    if (!k.smooth) path.corners.push_back(i);
  }
  commit_path(app, std::move(path), fit->closed);
}

void pen_down(BrevantoApp& app, double x, double y) {
  std::optional<PenPath>& pen = app.canvas.popups.pen;
  const Pt p{x, y};
  if (!pen) {
    pen = PenPath{};
  } else {
    const double r = direct_select::hit_radius(app);
    const std::size_t n = pen->anchors.size();
    // The first anchor is tested before the newest one, so closing wins when the press is near
    // both.
    if (n >= 2 && dist(pen->anchors[0].anchor, p) < r) {
      const Pt first = pen->anchors[0].anchor;
      // Closing adds an exact copy of the first anchor and leaves the commit to pen_up, so that a
      // drag in between can still pull handles for the closing point.
      pen->anchors.push_back(PenAnchor{first, first, first});
      pen->dragging = true;
      pen->handle_only = false;
      sync(app);
      return;
    }
    if (n >= 1 && dist(pen->anchors.back().anchor, p) < r) {
      PenAnchor& a = pen->anchors.back();
      // Only the outgoing handle is retracted; the incoming one keeps the curve already drawn. The
      // anchor becomes a corner, and with handle_only set a drag pulls a new outgoing handle
      // without mirroring it.
      a.out = a.anchor;
      add_corner(*pen, n - 1);
      pen->dragging = true;
      pen->handle_only = true;
      return;
    }
  }
  pen->anchors.push_back(PenAnchor{p, p, p});
  pen->dragging = true;
  pen->handle_only = false;
  sync(app);
}

bool pen_grab_handle(BrevantoApp& app, double x, double y) {
  std::optional<PenPath>& pen = app.canvas.popups.pen;
  if (!pen || pen->anchors.empty() || pen->anchors.back().out == pen->anchors.back().anchor) return false;
  const PenAnchor& a = pen->anchors.back();
  const double d = dist(a.out, {x, y}), e = dist(a.anchor, {x, y});
  // With the anchor at (0, 0), its handle at (4, 0) and a radius of 6, a press at (3, 0) is 1 from
  // the handle and 3 from the anchor, so it grabs. A press at (1, 0) is nearer the anchor and is
  // refused; pointer then calls pen_down, which retracts the handle.
  if (!(d < direct_select::hit_radius(app) && d < e)) return false;
  add_corner(*pen, pen->anchors.size() - 1);
  pen->dragging = true;
  pen->handle_only = true;
  return true;
}

void pen_break_handle(BrevantoApp& app) {
  std::optional<PenPath>& pen = app.canvas.popups.pen;
  // The handle_only test makes repeated calls during one drag harmless. The break lasts until
  // pen_up clears the flag, even if Alt is let go earlier.
  if (!pen || !pen->dragging || pen->handle_only || pen->anchors.empty()) return;
  add_corner(*pen, pen->anchors.size() - 1);
  pen->handle_only = true;
}

void pen_drag(BrevantoApp& app, double x, double y) {
  std::optional<PenPath>& pen = app.canvas.popups.pen;
  // Non-finite positions are dropped here, so the handles keep their last good place.
  if (!pen || !pen->dragging || pen->anchors.empty() || !std::isfinite(x) || !std::isfinite(y)) return;
  PenAnchor& a = pen->anchors.back();
  a.out = {x, y};
  // Mirrors the pointer through the anchor: with the anchor at (10, 10) and the pointer at (14,
  // 12), the incoming handle lands at (6, 8).
  if (!pen->handle_only) a.in = {2.0 * a.anchor[0] - x, 2.0 * a.anchor[1] - y};
}

void pen_up(BrevantoApp& app) {
  std::optional<PenPath>& pen = app.canvas.popups.pen;
  if (!pen) return;
  pen->dragging = false;
  pen->handle_only = false;
  const std::size_t n = pen->anchors.size();
  // Exact equality works because pen_down stores a copy of the first anchor. Two drawn anchors
  // plus that copy already make the three needed.
  if (n >= 3 && pen->anchors.back().anchor == pen->anchors.front().anchor) {
    PenAnchor& last = pen->anchors.back();
    // A drag shorter than a third of the hit radius counts as a click. Collapsing both handles
    // makes has_handle false, so the fold in subpath_json leaves the first anchor's own handles
    // alone.
    if (dist(last.out, last.anchor) < direct_select::hit_radius(app) / 3.0) last.in = last.out = last.anchor;
    PenPath path = std::move(*pen);
    pen.reset();
    sync(app);
    commit_path(app, std::move(path), true);
  }
}

bool pen_undo_last_point(BrevantoApp& app) {
  std::optional<PenPath>& pen = app.canvas.popups.pen;
  if (!pen || pen->anchors.empty()) return false;
  pen->anchors.pop_back();
  const std::size_t n = pen->anchors.size();
  // A stale index would turn the next anchor added at that position into a corner.
  std::erase_if(pen->corners, [n](std::size_t i) { return i >= n; });
  // Without this, a drag still under way would go on to bend the anchor before the one removed.
  pen->dragging = false;
  if (pen->curvature) {
    pen->active.reset();
    curvature_refresh(*pen, false);
  }
  // An emptied path leaves no record behind, so the next press starts afresh and keys stops taking
  // presses for it.
  if (n == 0) pen.reset();
  sync(app);
  return true;
}

void pen_commit(BrevantoApp& app, bool closed) {
  std::optional<PenPath>& pen = app.canvas.popups.pen;
  if (!pen) return;
  PenPath path = std::move(*pen);
  pen.reset();
  sync(app);
  if (path.curvature) {
    path.active.reset();
    // The handles on screen were computed for an open curve, so they are derived again for the way
    // the path is committed.
    curvature_refresh(path, closed);
  }
  commit_path(app, std::move(path), closed);
}

json::Value subpath_json(const PenPath& in, bool closed) {
  PenPath p = in;
  const std::size_t n = p.anchors.size();
  // The drawn path may end on a copy of its first anchor, which must not become a knot of its own.
  // A, B, C, A is sent as the three knots A, B, C, closed whatever the caller passed.
  if (n > 2 && p.anchors.back().anchor == p.anchors.front().anchor) {
    const PenAnchor removed = p.anchors.back();
    // Has to be read before the pop, because the next lines drop this index from the corner list.
    const bool removed_corner = std::find(p.corners.begin(), p.corners.end(), n - 1) != p.corners.end();
    p.anchors.pop_back();
    std::erase_if(p.corners, [&](std::size_t i) { return i >= n - 1; });
    // Handles pulled while closing replace both of the first anchor's handles, and its corner
    // state then comes from the removed copy too. A copy without handles changes neither.
    if (has_handle(removed)) {
      p.anchors.front().in = removed.in;
      p.anchors.front().out = removed.out;
      std::erase(p.corners, std::size_t{0});
      if (removed_corner) p.corners.push_back(0);
    }
    closed = true;
  }
  json::Array knots;
  for (std::size_t i = 0; i < p.anchors.size(); ++i) {
    const PenAnchor& a = p.anchors[i];
    const bool corner = std::find(p.corners.begin(), p.corners.end(), i) != p.corners.end();
    knots.push_back(json::Object{{"anchor", point(a.anchor)},
                                 {"in", point(a.in)},
                                 {"out", point(a.out)},
                                 {"smooth", !corner && has_handle(a)}});
  }
  return json::Object{{"closed", closed}, {"knots", std::move(knots)}};
}

namespace {

// The active layer's id and vector mask path while the vector mask is targeted and the
// layer is no shape layer. The mask counts as targeted by the interface's flag or by the
// document's edit target (a channel view aimed at the vector mask, which the flag follows
// only once the targets are next synchronised).
std::optional<std::pair<std::uint64_t, vector::Path>> targeted_vector_mask(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr || !st->active_layer) return std::nullopt;
  // Either sign of targeting is enough; the path goes elsewhere only when both are missing.
  if (!app.ui.vector_mask_targeted && st->channel_view.target != ChannelView::Target::VectorMask) return std::nullopt;
  const Layer* l = st->doc->layer(*st->active_layer);
  if (l == nullptr || !l->vector_mask || l->content.get_if<LayerContent::Shape>() != nullptr) return std::nullopt;
  return std::pair{l->id.value, l->vector_mask->path};
}

// A refused commit gives the path back to the tool that draws it, so that the user can
// correct what the engine refused and commit again. A path left by changing tools is not
// given back (it would be committed again in every frame); the status line says why it went.
void keep_refused(BrevantoApp& app, PenPath path) {
  std::optional<PenPath>& pen = app.canvas.popups.pen;
  // A path already in the slot is not overwritten.
  if (pen || app.ui.tool != tool_of(path)) return;
  // The button is no longer part of this path's gesture, so the path returns idle and the next
  // drag event cannot bend it.
  path.dragging = path.handle_only = false;
  path.active.reset();
  pen = std::move(path);
  sync(app);
}

}  // namespace

void commit_path(BrevantoApp& app, PenPath path, bool closed) {
  if (path.anchors.size() < 2) {
    // One anchor makes no path, and says so.
    if (!path.anchors.empty()) {
      app.ui.status = std::string(label(Tool::Pen)) + ": a path needs two anchor points or more";
      // The single anchor is dropped with a plain note; no command runs, so there is no refusal
      // and nothing is given back.
      app.ui.status_is_error = false;
    }
    return;
  }
  // Built from a copy, so path stays whole and can be given back if the command is refused.
  json::Value sub = subpath_json(path, closed);
  CommandResult r;
  // Shape mode is tested first, so it wins over a targeted vector mask.
  if (app.ui.tool_options.vector_mode == "shape") {
    // A closed path is filled (when the options say so) and stroked as the options say; an
    // open one is always stroked in the foreground colour, so that it shows as a line.
    const ToolOptions& o = app.ui.tool_options;
    json::Value fill, stroke;
    if (closed) {
      fill = shape_tools::fill_param(app);
      stroke = shape_tools::stroke_param(app);
    } else {
      const Rgba fg = app.session->tool.foreground;
      // Widths below 1 are raised to 1, so 0.3 becomes 1. std::max returns a NaN first argument
      // unchanged and infinity passes too, hence the isfinite test on the next lines.
      const float w = std::max(o.stroke_width, 1.0f);
      stroke = o.shape_stroke.params();
      // The tool's stroke settings are taken over and just the width and colour replaced. This
      // needs params() to give a JSON object.
      stroke.if_object()->insert_or_assign("width", std::isfinite(w) ? json::Value(double(w)) : json::Value());
      stroke.if_object()->insert_or_assign(
          "color", json::Array{json::Value(double(fg[0])), json::Value(double(fg[1])), json::Value(double(fg[2])),
                               json::Value(double(fg[3]))});
    }
    r = app.run("shape.create", json::Object{{"kind", "path"},
                                              {"path", json::Object{{"subpaths", json::Array{std::move(sub)}}}},
                                              {"fill", std::move(fill)},
                                              {"stroke", std::move(stroke)}});
  } else if (const auto mask = targeted_vector_mask(app)) {
    // The targeted vector mask gets the path as one more subpath; what it held stays.
    json::Value path = vector_cmds::path_json(mask->second);
    // path is the mask's JSON here and hides the PenPath parameter, so moving it into the command
    // leaves the drawn path intact for keep_refused.
    if (json::Object* obj = path.if_object()) {
      json::Value& subs = (*obj)["subpaths"];
      if (subs.if_array() == nullptr) subs = json::Array{};
      subs.if_array()->push_back(std::move(sub));
    }
    r = app.run("layer.vectorMask.edit", json::Object{{"layer", json::Value(mask->first)}, {"path", std::move(path)}});
  } else {
    r = app.run("path.set",
                json::Object{{"name", "work"}, {"path", json::Object{{"subpaths", json::Array{std::move(sub)}}}}});
    // Selects the Work Path row only after success, so a refusal leaves the current selection as
    // it was.
    if (r) app.ui.paths_selection = "work";
  }
  // The drawn path is moved away only here, after its last other use.
  if (!canvas_popup::report(app, r)) keep_refused(app, std::move(path));
}

// True means the event is taken, even when a non-finite position made it do nothing; for other
// tools false leaves it to the caller.
bool pointer(BrevantoApp& app, const ToolEvent& e, const Mods& m) {
  if (app.ui.tool == Tool::CurvaturePen) {
    std::optional<PenPath>& pen = app.canvas.popups.pen;
    switch (e.kind) {
      case ToolEvent::Kind::Press:
        if (std::isfinite(e.x) && std::isfinite(e.y)) curvature_down(app, e.x, e.y);
        return true;
      case ToolEvent::Kind::Drag:
        // The pressed point follows the pointer.
        if (pen && pen->curvature && pen->active && *pen->active < pen->anchors.size() && std::isfinite(e.x) &&
            std::isfinite(e.y)) {
          pen->anchors[*pen->active].anchor = {e.x, e.y};
          curvature_refresh(*pen, false);
        }
        return true;
      case ToolEvent::Kind::Release:
        // Ends the move only. The curvature path stays in progress until it is closed, committed
        // by a key or left by a tool change.
        if (pen) pen->active.reset();
        return true;
    }
    return true;
  }
  if (app.ui.tool != Tool::Pen) return false;
  switch (e.kind) {
    case ToolEvent::Kind::Press:
      if (!std::isfinite(e.x) || !std::isfinite(e.y)) return true;
      // An Alt press that misses the handle acts as an ordinary press.
      if (!(m.alt && pen_grab_handle(app, e.x, e.y))) pen_down(app, e.x, e.y);
      return true;
    case ToolEvent::Kind::Drag:
      // The break comes before the move, so the incoming handle already stays put for this very
      // event.
      if (m.alt) pen_break_handle(app);
      pen_drag(app, e.x, e.y);
      return true;
    case ToolEvent::Kind::Release:
      pen_up(app);
      return true;
  }
  return true;
}

void frame(BrevantoApp& app, ui::Context& ctx) {
  std::optional<PenPath>& pen = app.canvas.popups.pen;
  if (pen && app.ui.tool != tool_of(*pen)) {
    // The current tool no longer matches, so keep_refused will not restore the path and this
    // commit cannot repeat in the next frame.
    pen_commit(app, false);
    return;
  }
  sync(app);
  keys(app, ctx);
}

void keys(BrevantoApp& app, ui::Context& ctx) {
  const std::optional<PenPath>& pen = app.canvas.popups.pen;
  // While a text field has the focus, Enter and Backspace belong to it and are left untaken.
  if (!pen || app.ui.tool != tool_of(*pen) || ctx.text_field_focused()) return;
  if (take_plain_presses(ctx, ui::Key::Enter) > 0) {
    pen_commit(app, false);
    return;
  }
  // Presses gathered in one frame each drop a point. Three presses on two anchors remove both, and
  // the third finds no path and ends the loop.
  for (std::size_t n = take_back_presses(ctx); n > 0; --n)
    if (!pen_undo_last_point(app)) break;
}

std::optional<vector::Path> shown(const BrevantoApp& app) {
  const std::optional<PenPath>& pen = app.canvas.popups.pen;
  if (!pen || pen->anchors.empty()) return std::nullopt;
  vector::Path out;
  vector::Subpath sp;
  // Stays open even while a closing drag is under way; the copied first anchor at the end already
  // draws the last segment back to the start.
  sp.closed = false;
  for (const PenAnchor& a : pen->anchors)
    sp.knots.push_back(vector::Knot{{a.anchor[0], a.anchor[1]}, {a.in[0], a.in[1]}, {a.out[0], a.out[1]}, false});
  out.subpaths.push_back(std::move(sp));
  return out;
}

}  // namespace brevanto::interface::canvas::pen_tool
