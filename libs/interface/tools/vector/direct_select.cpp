/*
 * Turns presses, drags and releases on vector paths into selections and path commands, and draws
 * the paths with their anchors and handles over the canvas. A press tests the candidate paths in
 * order and stores an edit or a marquee in app.canvas.popups.direct. Drags only refresh a preview
 * computed from the path as it was at the press, and the release sends a single command, so the
 * document stays unchanged in between. The overlay reads the same state and shows the preview in
 * place of the stored path. Adding and deleting anchors uses the same candidates and hit radius
 * but acts on the press itself.
 */
#include "interface/tools/vector/direct_select.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <variant>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/kit/widgets/canvas_popup.hpp"
#include "interface/display/canvas/drag.hpp"
#include "interface/tools/vector/pen.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "ui/context.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas {

namespace {
namespace direct_select_impl {

using vector::edit::AnchorHit;
using vector::edit::HandleHit;
using vector::edit::HandleRef;
using vector::edit::HandleSide;
using vector::edit::KnotRef;
using vector::edit::SegmentHit;
using Pair = std::array<std::size_t, 2>;

// JSON has no form for NaN or infinity, so such a number is sent as a default-constructed value.
json::Value number(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }
json::Value pair(double x, double y) { return json::Array{number(x), number(y)}; }

std::vector<KnotRef> refs(const std::vector<Pair>& v) {
  std::vector<KnotRef> out;
  for (const Pair& p : v) out.push_back({p[0], p[1]});
  return out;
}
std::vector<Pair> pairs(const std::vector<KnotRef>& v) {
  std::vector<Pair> out;
  for (const KnotRef& k : v) out.push_back({k.subpath, k.knot});
  return out;
}

bool is_dragging_tool(Tool t) { return t == Tool::ConvertPoint || t == Tool::DirectSelection; }

// The path the step gives, from the edit's base and the pointer offset.
std::shared_ptr<const vector::Path> step(const DirectEdit& d, std::array<double, 2> pointer) {
  // Each step works on a fresh copy of the base with the whole offset since the press, so steps do
  // not add up: a pointer going from 10 to 12 and then 15 moves the base by 2 and then by 5, not
  // by 7.
  vector::Path p = *d.base;
  const Point off{pointer[0] - d.start[0], pointer[1] - d.start[1]};
  vector::edit::Result r;
  switch (d.kind) {
    case EditKind::Anchors: r = vector::edit::move_anchors(p, refs(d.anchors), off); break;
    case EditKind::Handle:
      // The offset is added to where the handle was at the press, so a handle grabbed a little off
      // its centre does not jump to the pointer.
      r = vector::edit::move_handle(p, {d.knot[0], d.knot[1]}, d.out ? HandleSide::Out : HandleSide::In,
                                    d.independent, {d.handle[0] + off.x, d.handle[1] + off.y});
      break;
    case EditKind::Bend: r = vector::edit::bend_segment(p, {d.knot[0], d.knot[1]}, off, d.t); break;
    // Conversion takes the pointer's position itself, not the offset from the press.
    case EditKind::Convert: r = vector::edit::convert_point(p, {d.knot[0], d.knot[1]}, Point{pointer[0], pointer[1]}); break;
  }
  // Null tells draw_overlay to keep showing the path stored in the document.
  if (!r) return nullptr;
  return std::make_shared<const vector::Path>(std::move(p));
}

// A filled square marks a selected anchor; an unselected one is white with a coloured edge.
void square(ui::Painter& paint, std::array<float, 2> c, float half, bool filled, ui::Color32 color) {
  const ui::Rect r{{c[0] - half, c[1] - half}, {c[0] + half, c[1] + half}};
  paint.rect_filled(r, 0.0f, filled ? color : ui::Color32::opaque(255, 255, 255));
  paint.rect_stroke(r, 0.0f, 1.0f, color);
}

std::array<float, 2> screen(const ViewXform& x, Point p) { return x.to_screen({float(p.x), float(p.y)}); }

void outline(ui::Painter& paint, const ViewXform& x, const vector::Path& p, ui::Color32 c) {
  for (const vector::Subpath& sp : p.subpaths)
    for (const vector::Segment& seg : sp.segments()) {
      std::array<float, 2> prev = screen(x, seg[0]);
      // Draws the curve as 24 straight pieces, each starting where the last one ended. Dividing by
      // 24.0 keeps the parameter fractional; an integer division would give 0 up to the last step.
      for (int i = 1; i <= 24; ++i) {
        const std::array<float, 2> next = screen(x, vector::edit::eval(seg, i / 24.0));
        paint.line({prev[0], prev[1]}, {next[0], next[1]}, 1.0f, c);
        prev = next;
      }
    }
}

}  // namespace direct_select_impl
}  // namespace

namespace direct_select {

using namespace direct_select_impl;

// The order is a rule: hit tests stop at the first path hit, so the active layer's path wins over
// a work path lying under the same point. The paths are copies, which stay valid when a command
// changes the document.
std::vector<std::pair<PathRef, vector::Path>> candidates(const BrevantoApp& app) {
  std::vector<std::pair<PathRef, vector::Path>> out;
  const DocState* st = app.session->active_state();
  if (st == nullptr) return out;
  if (st->active_layer)
    if (const Layer* l = st->doc->layer(*st->active_layer)) {
      // A shape layer always offers its shape, even with a vector mask targeted; another layer
      // offers its vector mask only while that mask is targeted.
      const auto* shape = l->content.get_if<LayerContent::Shape>();
      if (!shape && l->vector_mask && app.ui.vector_mask_targeted)
        out.emplace_back(PathRef{l->id.value}, l->vector_mask->path);
      else if (shape)
        out.emplace_back(PathRef{l->id.value}, shape->path);
    }
  if (st->doc->work_path) out.emplace_back(PathRef{}, *st->doc->work_path);
  return out;
}

// Lists the handles of the selected anchors or segment. The same list serves drawing and hit
// testing, so a handle can be grabbed exactly when it is shown.
std::vector<HandleRef> shown_handles(const DirectSelection& sel, const vector::Path& p) {
  std::vector<HandleRef> out;
  auto add = [&](std::size_t s, std::size_t k, bool outgoing) {
    // The selection holds plain indices, which can outlast the knots they named when the path
    // changes, for instance after an undo; such entries are skipped.
    if (s >= p.subpaths.size() || k >= p.subpaths[s].knots.size()) return;
    const vector::Knot& n = p.subpaths[s].knots[k];
    const Point h = outgoing ? n.out_ctrl : n.in_ctrl;
    // A control point lying on its anchor is no handle: drawn, it would cover the anchor's square.
    if (std::fabs(h.x - n.anchor.x) <= 1e-9 && std::fabs(h.y - n.anchor.y) <= 1e-9) return;
    out.push_back({s, k, outgoing ? HandleSide::Out : HandleSide::In});
  };
  for (const Pair& a : sel.anchors) {
    add(a[0], a[1], false);
    add(a[0], a[1], true);
  }
  // Segment k runs from knot k to the next one, so its curve is shaped by the outgoing handle of
  // the first and the incoming handle of the second.
  if (sel.segment) {
    const auto [s, k] = *sel.segment;
    add(s, k, true);
    if (s < p.subpaths.size()) {
      const vector::Subpath& sp = p.subpaths[s];
      const std::size_t n = sp.knots.size();
      // In a closed subpath of 4 knots, segment 3 ends at knot 0. In an open one no segment starts
      // at the last knot, so no second handle is added.
      if (k + 1 < n)
        add(s, k + 1, false);
      else if (k + 1 == n && sp.closed && n > 1)
        add(s, 0, false);
    }
  }
  return out;
}

json::Object params(const PathRef& r) {
  // A reference without a layer stands for the document's work path.
  if (!r.layer) return json::Object{{"name", "work"}};
  return json::Object{{"name", "layer"}, {"layer", json::Value(*r.layer)}};
}

// Six screen pixels in document units: 3 at scale 2, 12 at scale 0.5. The lower limit on the scale
// keeps the division from reaching zero and caps the radius at 600.
double hit_radius(const BrevantoApp& app) { return 6.0 / std::max(view_scale(app), 0.01); }

// Returns whether the event was taken. A press decides what the gesture does and stores it in
// sel.drag; modifiers are read only then, so changing them during a drag has no effect.
bool pointer(BrevantoApp& app, const ToolEvent& e, const Mods& m) {
  DirectSelection& sel = app.canvas.popups.direct;
  const Tool tool = app.ui.tool;
  const std::array<double, 2> at{e.x, e.y};
  if (e.kind == ToolEvent::Kind::Press) {
    bool acts = false, convert = false;
    if (m.command) {
      // With Command the path tools all act as Direct Selection; convert stays false even for
      // Convert Point.
      acts = tool == Tool::Pen || tool == Tool::AddAnchorPoint || tool == Tool::DeleteAnchorPoint ||
             tool == Tool::ConvertPoint || tool == Tool::DirectSelection;
    } else if (tool == Tool::DirectSelection) {
      acts = true;
    } else if (tool == Tool::ConvertPoint) {
      acts = convert = true;
    } else if (tool == Tool::Pen && m.alt && app.ui.menu_facts.pen_points == 0) {
      // Alt lets the pen convert points only while it has no path in progress; otherwise the press
      // is left to another handler.
      acts = convert = true;
    }
    if (!acts) return false;
    const auto cands = candidates(app);
    const double r = hit_radius(app);
    for (const auto& [ref, path] : cands) {
      const bool current = sel.path && *sel.path == ref;
      // Handles are offered for hitting on the current path alone, as draw_overlay shows them on
      // no other.
      const auto h = vector::edit::hit(path, current ? shown_handles(sel, path) : std::vector<HandleRef>{}, {e.x, e.y}, r);
      if (!h) continue;
      // Anchors and segment are indices into the former path and would name unrelated knots in
      // this one.
      if (!current) {
        sel.anchors.clear();
        sel.segment.reset();
        sel.drag.reset();
        sel.path = ref;
      }
      DirectEdit d;
      d.path = ref;
      // Keeps the path as pressed for the whole gesture; cands ends with this call.
      d.base = std::make_shared<const vector::Path>(path);
      d.start = d.current = at;
      if (const auto* hh = std::get_if<HandleHit>(&*h)) {
        const vector::Knot& k = path.subpaths[hh->handle.subpath].knots[hh->handle.knot];
        d.kind = EditKind::Handle;
        d.knot = {hh->handle.subpath, hh->handle.knot};
        d.out = hh->handle.side == HandleSide::Out;
        const Point hp = d.out ? k.out_ctrl : k.in_ctrl;
        d.handle = {hp.x, hp.y};
        // Settled at the press, for the preview and the final command alike.
        d.independent = convert || m.alt;
      } else if (const auto* sh = std::get_if<SegmentHit>(&*h)) {
        // A segment has no point to convert, so the press is taken without an edit, though its
        // path may have become the current one above.
        if (convert) return true;
        // A plain press selects the segment and bends it at t, the place where it was grabbed.
        // With Alt the whole subpath is selected and moved instead.
        if (!m.alt) {
          sel.segment = Pair{sh->subpath, sh->segment};
          sel.anchors.clear();
          d.kind = EditKind::Bend;
          d.knot = {sh->subpath, sh->segment};
          d.t = sh->t;
        } else {
          sel.anchors = pairs(vector::edit::subpath_anchors(path, sh->subpath));
          sel.segment.reset();
          d.kind = EditKind::Anchors;
          d.anchors = sel.anchors;
        }
      } else {
        const KnotRef k = std::get<AnchorHit>(*h).knot;
        const Pair kp{k.subpath, k.knot};
        if (convert) {
          // The pen's Alt conversion leaves the selected anchors and segment alone when the path
          // is already current.
          if (tool == Tool::ConvertPoint) {
            sel.anchors = {kp};
            sel.segment.reset();
          }
          d.kind = EditKind::Convert;
          d.knot = kp;
          const Point o = path.subpaths[k.subpath].knots[k.knot].out_ctrl;
          d.handle = {o.x, o.y};
        } else {
          sel.segment.reset();
          const auto it = std::find(sel.anchors.begin(), sel.anchors.end(), kp);
          // Alt takes the whole subpath, Shift toggles one anchor, and a plain press on an
          // unselected anchor selects just that one. A plain press on a selected anchor changes
          // nothing, so that several can be dragged together: with knots 1 and 2 selected,
          // pressing 2 moves both.
          if (m.alt) {
            sel.anchors = pairs(vector::edit::subpath_anchors(path, k.subpath));
          } else if (m.shift) {
            if (it != sel.anchors.end()) {
              // Taking an anchor out returns before an edit is stored, so the press does not start
              // a move of the others.
              sel.anchors.erase(it);
              return true;
            }
            sel.anchors.push_back(kp);
          } else if (it == sel.anchors.end()) {
            sel.anchors = {kp};
          }
          d.kind = EditKind::Anchors;
          d.anchors = sel.anchors;
        }
      }
      sel.drag = std::move(d);
      return true;
    }
    // The pen's press is handed back when it hits nothing, so that another handler can use it.
    if (convert) {
      // The Convert Point Tool beside every path says what it wanted under the pointer.
      if (tool != Tool::ConvertPoint) return false;
      app.ui.status = std::string(label(tool)) + ": no anchor point under the pointer";
      app.ui.status_is_error = false;
      return true;
    }
    // A press beside every path leaves the selection as it is; the release decides whether to
    // replace, extend or clear it.
    sel.drag = DirectMarquee{at, at, m.shift};
    return true;
  }
  // Without a stored gesture, Direct Selection and Convert Point still swallow the drag and
  // release of a press that did nothing, while for other tools the events pass on.
  if (!sel.drag) return is_dragging_tool(tool);
  if (e.kind == ToolEvent::Kind::Drag) {
    if (auto* mq = std::get_if<DirectMarquee>(&*sel.drag)) {
      mq->current = at;
    } else {
      DirectEdit& d = std::get<DirectEdit>(*sel.drag);
      d.current = at;
      d.preview = step(d, at);
    }
    return true;
  }
  // Release.
  auto drag = std::move(*sel.drag);
  // Moving the gesture out leaves the optional engaged, so this reset is what ends it, before any
  // command runs.
  sel.drag.reset();
  if (auto* mq = std::get_if<DirectMarquee>(&drag)) {
    // The selection belongs to one path, so the box takes anchors from the first path that has
    // some inside it and ignores the rest.
    for (const auto& [ref, path] : candidates(app)) {
      const auto found = vector::edit::anchors_in(path, {mq->start[0], mq->start[1]}, {e.x, e.y});
      if (found.empty()) continue;
      // Shift adds only within the current path; anchors found on another path replace the
      // selection, since their indices cannot be mixed.
      if (!mq->additive || !sel.path || !(*sel.path == ref)) {
        sel.anchors = pairs(found);
        sel.path = ref;
      } else {
        for (const Pair& p : pairs(found))
          if (std::find(sel.anchors.begin(), sel.anchors.end(), p) == sel.anchors.end()) sel.anchors.push_back(p);
      }
      sel.segment.reset();
      return true;
    }
    // An empty box clears the selection, unless Shift asked to add to it.
    if (!mq->additive) {
      sel.anchors.clear();
      sel.segment.reset();
    }
    // A box that took in no anchor point says so.
    app.ui.status = std::string(label(app.ui.tool)) + ": no anchor points in the box";
    app.ui.status_is_error = false;
    return true;
  }
  const DirectEdit& d = std::get<DirectEdit>(drag);
  const double dx = e.x - d.start[0], dy = e.y - d.start[1];
  // Measured in screen pixels, so a shaky click does not move anything: at scale 4 a quarter of a
  // document unit is enough, at scale 0.5 it takes 2 units.
  const bool moved = std::hypot(dx, dy) * view_scale(app) >= 1.0;
  json::Object p;
  std::string id;
  switch (d.kind) {
    case EditKind::Convert:
      id = "path.convertPoint";
      p = {{"subpath", json::Value(d.knot[0])}, {"knot", json::Value(d.knot[1])}};
      // A click sends no "out", while a drag sends the pointer's position as the outgoing handle.
      // Conversion is therefore the one edit that also runs without movement.
      if (moved) p.emplace("out", pair(e.x, e.y));
      break;
    case EditKind::Handle:
      if (!moved) break;
      id = "path.moveHandle";
      // Built from the position at the press plus the whole offset, as in step, so that the
      // command asks for what the preview showed.
      p = {{"subpath", json::Value(d.knot[0])},
           {"knot", json::Value(d.knot[1])},
           {"handle", d.out ? "out" : "in"},
           {"to", pair(d.handle[0] + dx, d.handle[1] + dy)},
           {"independent", d.independent}};
      break;
    case EditKind::Bend:
      if (!moved) break;
      id = "path.bendSegment";
      p = {{"subpath", json::Value(d.knot[0])}, {"knot", json::Value(d.knot[1])}, {"t", number(d.t)}, {"move", pair(dx, dy)}};
      break;
    case EditKind::Anchors: {
      if (!moved) break;
      id = "path.moveAnchors";
      json::Array list;
      for (const Pair& a : d.anchors) list.push_back(json::Array{json::Value(a[0]), json::Value(a[1])});
      p = {{"anchors", std::move(list)}, {"move", pair(dx, dy)}};
      break;
    }
  }
  // The id stays empty when a move, handle or bend edit travelled less than a pixel; the release
  // is still taken.
  if (id.empty()) return true;
  for (auto& [k, v] : params(d.path)) p.insert_or_assign(k, v);
  (void)canvas_popup::report(app, app.run(id, std::move(p)));
  return true;
}

void draw_overlay(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot) {
  const Session& s = *app.session;
  // The overlay is called with a document slot, while selection and candidates belong to the
  // active document, so other slots draw nothing.
  if (!s.active || *s.active != slot) return;
  const Tool t = app.ui.tool;
  if (t != Tool::DirectSelection && t != Tool::ConvertPoint && t != Tool::AddAnchorPoint &&
      t != Tool::DeleteAnchorPoint && t != Tool::Pen)
    return;
  const DirectSelection& sel = app.canvas.popups.direct;
  ui::Painter paint = ui.paint();
  const ui::Color32 c = ui::Color32::opaque(0, 120, 255);
  for (const auto& [ref, base] : candidates(app)) {
    const vector::Path* shown = &base;
    // While an edit runs on this path its preview stands in for the stored one, so outline,
    // handles and anchors follow the pointer together.
    if (sel.drag)
      if (const auto* d = std::get_if<DirectEdit>(&*sel.drag); d && d->path == ref && d->preview) shown = &*d->preview;
    outline(paint, x, *shown, c);
    const bool current = sel.path && *sel.path == ref;
    if (current)
      for (const HandleRef& h : shown_handles(sel, *shown)) {
        const vector::Knot& k = shown->subpaths[h.subpath].knots[h.knot];
        const auto a = screen(x, k.anchor), hp = screen(x, h.side == HandleSide::Out ? k.out_ctrl : k.in_ctrl);
        paint.line({a[0], a[1]}, {hp[0], hp[1]}, 1.0f, c);
        paint.circle_filled({hp[0], hp[1]}, 3.0f, c);
      }
    // Anchors are drawn on all candidates, but filled only on the current path, as the selected
    // indices mean nothing for another.
    for (std::size_t si = 0; si < shown->subpaths.size(); ++si)
      for (std::size_t ki = 0; ki < shown->subpaths[si].knots.size(); ++ki) {
        const bool selected =
            current && std::find(sel.anchors.begin(), sel.anchors.end(), Pair{si, ki}) != sel.anchors.end();
        square(paint, screen(x, shown->subpaths[si].knots[ki].anchor), 3.0f, selected, c);
      }
  }
  // The Pen Tool's path being drawn: its outline, anchors and the newest anchor's handles.
  if (const std::optional<vector::Path> pen = pen_tool::shown(app)) {
    outline(paint, x, *pen, c);
    // Relies on pen_tool::shown giving a path whose first subpath has at least one knot.
    const vector::Knot& last = pen->subpaths[0].knots.back();
    const auto a = screen(x, last.anchor);
    for (const Point h : {last.in_ctrl, last.out_ctrl})
      if (h != last.anchor) {
        const auto hp = screen(x, h);
        paint.line({a[0], a[1]}, {hp[0], hp[1]}, 1.0f, c);
        paint.circle_filled({hp[0], hp[1]}, 3.0f, c);
      }
    // Compares addresses, not values, so only the newest knot is filled even when another has the
    // same coordinates; this needs the loop to go by reference.
    for (const vector::Knot& k : pen->subpaths[0].knots) square(paint, screen(x, k.anchor), 3.0f, &k == &last, c);
  }
  // The anchor tools' hover: what a click would act on, while Cmd is up.
  const ui::InputState& in = ui.ctx().input();
  if ((t == Tool::AddAnchorPoint || t == Tool::DeleteAnchorPoint) && !in.modifiers.ctrl)
    if (const auto ptr = in.pointer_pos(); ptr && ptr->x >= x.screen.min.x && ptr->x <= x.screen.max.x &&
                                           ptr->y >= x.screen.min.y && ptr->y <= x.screen.max.y) {
      const Point d = x.to_doc({ptr->x, ptr->y});
      // Asks the same function as the click does, with the same Alt rule, so the highlight and the
      // click agree on the segment or anchor.
      if (const auto target = anchor_tools::target(app, anchor_tools::adds(t, in.modifiers.alt), d.x, d.y)) {
        if (const auto* sh = std::get_if<SegmentHit>(&target->hit)) {
          const vector::Segment seg = target->shape.subpaths[sh->subpath].segments()[sh->segment];
          std::array<float, 2> prev = screen(x, seg[0]);
          for (int i = 1; i <= 48; ++i) {
            const std::array<float, 2> next = screen(x, vector::edit::eval(seg, i / 48.0));
            paint.line({prev[0], prev[1]}, {next[0], next[1]}, 2.5f, c);
            prev = next;
          }
          // The hollow square sits at the parameter t that a click would send, where the new
          // anchor would go.
          square(paint, screen(x, vector::edit::eval(seg, sh->t)), 3.0f, false, c);
        } else {
          const KnotRef k = std::get<AnchorHit>(target->hit).knot;
          const auto a = screen(x, target->shape.subpaths[k.subpath].knots[k.knot].anchor);
          paint.rect_stroke({{a[0] - 5.5f, a[1] - 5.5f}, {a[0] + 5.5f, a[1] + 5.5f}}, 0.0f, 1.5f, c);
          square(paint, a, 3.0f, true, c);
        }
      }
    }
  if (sel.drag)
    if (const auto* mq = std::get_if<DirectMarquee>(&*sel.drag)) {
      const std::array<std::array<double, 2>, 4> corners{
          {{mq->start[0], mq->start[1]}, {mq->current[0], mq->start[1]}, {mq->current[0], mq->current[1]}, {mq->start[0], mq->current[1]}}};
      // The modulo joins the fourth corner back to the first and closes the frame.
      for (std::size_t i = 0; i < 4; ++i) {
        const auto a = screen(x, {corners[i][0], corners[i][1]}), b = screen(x, {corners[(i + 1) % 4][0], corners[(i + 1) % 4][1]});
        paint.line({a[0], a[1]}, {b[0], b[1]}, 1.0f, ui::Color32::opaque(255, 255, 255));
      }
    }
}

}  // namespace direct_select

namespace anchor_tools {

using namespace direct_select_impl;

// Alt swaps the two tools: Add with Alt deletes, Delete with Alt adds.
bool adds(Tool current, bool alt) { return current == Tool::AddAnchorPoint ? !alt : alt; }

std::optional<Target> target(const BrevantoApp& app, bool add, double x, double y) {
  const double r = direct_select::hit_radius(app);
  for (auto& [ref, path] : direct_select::candidates(app)) {
    // No handles are passed, so the test concerns anchors and segments and a handle drawn there
    // does not get in the way.
    const auto h = vector::edit::hit(path, {}, {x, y}, r);
    if (!h) continue;
    // Ensures that the hit is a segment when adding and an anchor when deleting; callers rely on
    // this when they read the other alternative without a check.
    const bool ok = add ? std::holds_alternative<SegmentHit>(*h) : std::holds_alternative<AnchorHit>(*h);
    // The first path hit decides: a hit of the wrong kind ends the search instead of reaching for
    // a path below it.
    if (!ok) return std::nullopt;
    return Target{ref, std::move(path), *h};
  }
  return std::nullopt;
}

// Acts on the press and swallows the drag and release after it. Command is not looked at here, so
// direct_select::pointer has to be offered the press first for Command to select.
bool pointer(BrevantoApp& app, const ToolEvent& e, const Mods& m) {
  const Tool tool = app.ui.tool;
  if (tool != Tool::AddAnchorPoint && tool != Tool::DeleteAnchorPoint) return false;
  if (e.kind != ToolEvent::Kind::Press) return true;
  const bool add = adds(tool, m.alt);
  const auto t = target(app, add, e.x, e.y);
  if (!t) {
    // A press beside every path says what the tool wanted under the pointer.
    app.ui.status = std::string(label(tool)) +
                    (add ? ": no path segment under the pointer" : ": no anchor point under the pointer");
    app.ui.status_is_error = false;
    return true;
  }
  json::Object p;
  std::string id;
  if (const auto* sh = std::get_if<SegmentHit>(&t->hit)) {
    id = "path.addAnchor";
    // The segment's index doubles as the index of the knot it starts from, and t tells how far
    // along it the new anchor goes.
    p = {{"subpath", json::Value(sh->subpath)}, {"knot", json::Value(sh->segment)}, {"t", number(sh->t)}};
  } else {
    const KnotRef k = std::get<AnchorHit>(t->hit).knot;
    id = "path.deleteAnchor";
    p = {{"subpath", json::Value(k.subpath)}, {"knot", json::Value(k.knot)}};
  }
  for (auto& [k, v] : direct_select::params(t->path)) p.insert_or_assign(k, v);
  // When the command fails the path has not gained or lost a knot, so the selection is kept.
  if (!canvas_popup::report(app, app.run(id, std::move(p)))) return true;
  DirectSelection& sel = app.canvas.popups.direct;
  // Adding or deleting a knot shifts the indices after it: with knot 1 of 4 gone, the former knot
  // 2 is knot 1. The selection on this path is dropped rather than renumbered; one on another path
  // stays.
  if (sel.path && *sel.path == t->path) {
    sel.anchors.clear();
    sel.segment.reset();
    sel.drag.reset();
  }
  return true;
}

}  // namespace anchor_tools

}  // namespace brevanto::interface::canvas
