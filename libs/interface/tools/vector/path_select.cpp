/*
 * Finds the one path a Path Selection drag acts on, turns the drag into a whole-pixel offset and
 * sends that offset as a command when the drag ends. The preview and the release both go through
 * target_path and drag_move, so the outline on screen shows the offset that the command will
 * carry. Nothing here writes to the document directly: the drawing code works on copies, and edits
 * go through app.run.
 */
#include "interface/tools/vector/path_select.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/path_forms.hpp"
#include "engine/session/session.hpp"
#include "geom/geom.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/core/state/tool.hpp"
#include "interface/core/ui_state.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"
#include "vector/edit.hpp"

namespace brevanto::interface::canvas::path_select {

std::optional<PathTarget> target_path(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::nullopt;
  const Document& doc = *st->doc;
  if (const Layer* l = st->active_layer ? doc.layer(*st->active_layer) : nullptr) {
    const ShapeLayer* shape = l->content.get_if<LayerContent::Shape>();
    // The vector mask is targeted by the interface's flag or by the document's edit target.
    const bool mask_targeted =
        app.ui.vector_mask_targeted || st->channel_view.target == ChannelView::Target::VectorMask;
    // A shape layer skips this case even when the mask flag is set, because its own path comes
    // first. A targeted layer without a vector mask falls through to the work path.
    if (mask_targeted && shape == nullptr && l->vector_mask)
      return VectorMaskTarget{l->id, l->vector_mask->path};
    if (shape != nullptr) return ShapeTarget{l->id, shape->path};
  }
  if (doc.work_path) return WorkTarget{*doc.work_path};
  return std::nullopt;
}

std::optional<std::array<double, 2>> drag_move(std::array<double, 2> start, std::array<double, 2> end) {
  const double dx = end[0] - start[0], dy = end[1] - start[1];
  // The finite test has to come first: a NaN would pass the 0.5 comparison and also survive the
  // clamp. The threshold looks at the unrounded deltas, so (0.4, -2.6) counts as 3.0 and becomes
  // the move (0, -3).
  if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(dx) + std::fabs(dy) < 0.5) return std::nullopt;
  const auto whole = [](double v) { return std::round(std::clamp(v, -10'000'000.0, 10'000'000.0)); };
  return std::array<double, 2>{whole(dx), whole(dy)};
}

void path_selection_finish(BrevantoApp& app, std::array<double, 2> start, std::array<double, 2> end) {
  const std::optional<std::array<double, 2>> move = drag_move(start, end);
  // Checked before the target, so that a plain click without any path ends silently instead of
  // posting the hint below.
  if (!move) return;
  std::optional<PathTarget> target = target_path(app);
  if (!target) {
    // Nothing to move: said, so that the drag does not end without a word.
    app.ui.post_tool_hint(app.ui.tool, std::string(label(Tool::PathSelection)) +
                                                   ": no path to move (draw one with the Pen tool or select a shape layer)");
    return;
  }
  const auto [mx, my] = *move;
  const Affine shift = Affine::translate(mx, my);
  CommandResult r;
  // A shape takes just the offset, while the mask and the work path are sent as complete, already
  // shifted paths.
  if (const auto* s = std::get_if<ShapeTarget>(&*target)) {
    r = app.run("shape.edit", json::Object{{"layer", json::Value(static_cast<unsigned long long>(s->layer.value))},
                                           {"move", json::Array{json::Value(mx), json::Value(my)}}});
  } else if (const auto* m = std::get_if<VectorMaskTarget>(&*target)) {
    r = app.run("layer.vectorMask.edit",
                json::Object{{"layer", json::Value(static_cast<unsigned long long>(m->layer.value))},
                             {"path", vector_cmds::path_json(m->path.transform(shift))}});
  } else {
    // The two branches above have ruled out the other alternatives. A fourth type in PathTarget
    // would land here and make std::get throw, so it needs its own branch first.
    const auto& w = std::get<WorkTarget>(*target);
    r = app.run("path.set", json::Object{{"name", "work"}, {"path", vector_cmds::path_json(w.path.transform(shift))}});
  }
  if (!r) {
    app.ui.status = r.error();
    app.ui.status_is_error = true;
  }
}

std::optional<vector::Path> shown_path(const BrevantoApp& app) {
  const std::optional<PathTarget> target = target_path(app);
  if (!target) return std::nullopt;
  // The generic lambda compiles for each alternative because all three structs name their member
  // `path`; a new alternative must do the same.
  vector::Path path = std::visit([](const auto& t) { return t.path; }, *target);
  const ToolInput& ti = app.canvas.tools;
  if (ti.drag && ti.drag->tool == Tool::PathSelection && ti.drag->kind == DragKind::ToolDrag) {
    const auto last = ti.drag->last();
    if (const auto move = drag_move(ti.drag->start, {last[0], last[1]}))
      path = path.transform(Affine::translate((*move)[0], (*move)[1]));
  }
  return path;
}

void draw_overlay(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot) {
  const Session& s = *app.session;
  if (app.ui.tool != Tool::PathSelection || !s.active || *s.active != slot) return;
  const std::optional<vector::Path> path = shown_path(app);
  if (!path) return;
  const ui::Color32 accent = Tokens::get(ui.ctx()).accent, white = ui::Color32::opaque(255, 255, 255);
  ui::Painter paint = ui.paint();
  const auto screen = [&](Point p) {
    const auto q = x.to_screen({float(p.x), float(p.y)});
    return ui::Vec2{q[0], q[1]};
  };
  for (const vector::Subpath& sp : path->subpaths) {
    for (const vector::Segment& seg : sp.segments()) {
      ui::Vec2 prev = screen(seg[0]);
      // Each curve becomes 24 straight chords. Points are evaluated in document space and then
      // converted, and i = 24 gives t = 1 exactly, so the last chord ends on the segment's end.
      for (int i = 1; i <= 24; ++i) {
        const ui::Vec2 next = screen(vector::edit::eval(seg, i / 24.0));
        paint.line(prev, next, 1.0f, accent);
        prev = next;
      }
    }
    // Drawn after this subpath's lines so that the markers cover them. The 3-point half size is
    // added after the conversion to the screen, which keeps markers the same size at every zoom.
    for (const vector::Knot& k : sp.knots) {
      const ui::Vec2 c = screen(k.anchor);
      const ui::Rect r{{c.x - 3.0f, c.y - 3.0f}, {c.x + 3.0f, c.y + 3.0f}};
      paint.rect_filled(r, 0.0f, white);
      paint.rect_stroke(r, 0.0f, 1.0f, accent);
    }
  }
}

}  // namespace brevanto::interface::canvas::path_select
