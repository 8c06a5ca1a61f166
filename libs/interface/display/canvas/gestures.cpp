#include "interface/display/canvas/gestures.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "color/blend.hpp"
#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/drag.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/live_stroke.hpp"
#include "interface/tools/select/marquee.hpp"
#include "interface/tools/select/smart_select.hpp"
#include "interface/tools/move/move_ui.hpp"
#include "interface/tools/vector/path_select.hpp"
#include "interface/tools/vector/pen.hpp"
#include "interface/core/not_built.hpp"
#include "interface/tools/type/pointer.hpp"
#include "interface/tools/eraser/eraser_ui.hpp"
#include "interface/tools/retouch/retouch_ui.hpp"
#include "interface/tools/vector/shape_tools.hpp"
#include "shell/logging/logging.hpp"

namespace brevanto::interface::canvas {

json::Value rounded(double v) {
  const double r = std::round(v);
  if (!std::isfinite(r) || std::fabs(r) > 9.0e15) return json::Value();
  return json::Value(static_cast<long long>(r));
}

namespace {

void show_failure(BrevantoApp& app, const CommandResult& r) {
  if (!r) {
    app.ui.status = r.error();
    app.ui.status_is_error = true;
  }
}

void deselect_when_enabled(BrevantoApp& app) {
  if (app.session->is_enabled("select.deselect")) (void)app.run("select.deselect", json::Object{});
}

// [a, b] built element by element (g++ 12 misreads the two-element initialiser list).
json::Value pair_of(double a, double b) {
  json::Array out;
  out.reserve(2);
  out.emplace_back(a);
  out.emplace_back(b);
  return out;
}

json::Value pairs(const Drag& d) {
  json::Array out;
  for (const auto& p : d.points) out.push_back(pair_of(p[0], p[1]));
  return out;
}

}  // namespace

void finish_selection_drag(BrevantoApp& app, bool pixels, double sx, double sy, double ex, double ey) {
  const json::Value dx = rounded(ex - sx), dy = rounded(ey - sy);
  const bool click = dx == json::Value(0) && dy == json::Value(0);
  if (!pixels) {
    if (click) {
      if (!app.session->disabled_reason_with("select.deselect", json::Object{}))
        show_failure(app, app.run("select.deselect", json::Object{}));
    } else {
      show_failure(app, app.run("select.transformSelection", json::Object{{"dx", dx}, {"dy", dy}}));
    }
    return;
  }
  if (click) {
    const auto f = live_floating(app);
    if (f && (*f)[0] == 0 && (*f)[1] == 0) show_failure(app, app.run("select.drop", json::Object{}));
    return;
  }
  show_failure(app, app.run("select.float", json::Object{{"dx", dx}, {"dy", dy}}));
}

std::optional<std::array<double, 4>> single_line_drag_px(const BrevantoApp& app, const Drag& d) {
  const DocState* st = app.session->active_state();
  if (st == nullptr || st->doc->width == 0 || st->doc->height == 0) return std::nullopt;
  const auto l = d.last();
  if (!std::isfinite(l[0]) || !std::isfinite(l[1])) return std::nullopt;
  const double w = st->doc->width, h = st->doc->height;
  if (d.tool == Tool::SingleColumnMarquee) {
    const double c = std::min(std::max(std::floor(l[0]), 0.0), w - 1.0);
    return std::array<double, 4>{c, 0.0, c + 1.0, h};
  }
  if (d.tool == Tool::SingleRowMarquee) {
    const double r = std::min(std::max(std::floor(l[1]), 0.0), h - 1.0);
    return std::array<double, 4>{0.0, r, w, r + 1.0};
  }
  return std::nullopt;
}

void finish_gesture(BrevantoApp& app, Drag drag) {
  ToolInput& ti = app.canvas.tools;
  const ToolOptions& o = app.ui.tool_options;
  const auto last = drag.last();
  const double sx = drag.start[0], sy = drag.start[1], lx = last[0], ly = last[1];
  if (drag.kind != DragKind::ToolDrag) {
    finish_selection_drag(app, drag.kind == DragKind::Pixels, sx, sy, lx, ly);
    return;
  }
  const DocState* st = app.session->active_state();
  if (is_stroke_tool(drag.tool) && st != nullptr) ti.last_stroke_end = StrokeEnd{st->doc->id.value, lx, ly, last[2]};
  if (drag.tool != Tool::Brush && drag.tool != Tool::Pencil && drag.tool != Tool::Eraser &&
      drag.tool != Tool::ColorReplacement) {
    app.canvas.live.reset();
    app.canvas.slots.logs.live_stroke.reset();
  }
  // A tool whose strokes finish in a module of its own that is not built (the retouching,
  // shape and patch tools refuse the press already) reaches the last branch, which says
  // so: no gesture ends without a word.
  switch (drag.tool) {
    case Tool::RectMarquee:
    case Tool::EllipseMarquee: {
      if (const auto r = marquee_preview_px(o, drag, view_scale(app))) {
        (void)app.run("select.rect", json::Object{{"x", (*r)[0]},
                                                  {"y", (*r)[1]},
                                                  {"width", (*r)[2] - (*r)[0]},
                                                  {"height", (*r)[3] - (*r)[1]},
                                                  {"mode", selection_mode(app, drag.press)},
                                                  {"ellipse", drag.tool == Tool::EllipseMarquee},
                                                  {"antiAlias", o.anti_alias},
                                                  {"feather", double(o.feather)}});
      } else {
        deselect_when_enabled(app);
      }
      break;
    }
    case Tool::SingleRowMarquee:
    case Tool::SingleColumnMarquee:
      if (const auto r = single_line_drag_px(app, drag))
        (void)app.run("select.rect", json::Object{{"x", (*r)[0]},
                                                  {"y", (*r)[1]},
                                                  {"width", (*r)[2] - (*r)[0]},
                                                  {"height", (*r)[3] - (*r)[1]},
                                                  {"mode", selection_mode(app, drag.press)},
                                                  {"line", drag.tool == Tool::SingleRowMarquee ? "row" : "column"},
                                                  {"antiAlias", false},
                                                  {"feather", double(o.feather)}});
      break;
    case Tool::Brush:
    case Tool::Pencil:
    case Tool::MixerBrush:
    case Tool::ColorReplacement:
    case Tool::Eraser:
      commit_brush_stroke(app, drag);
      break;
    case Tool::BackgroundEraser:
      (void)eraser_ui::finish_stroke(app, drag.tool, drag.points);
      break;
    case Tool::Move:
      move_ui::finish(app, std::round(lx - sx), std::round(ly - sy));
      break;
    case Tool::Gradient:
      if (std::fabs(lx - sx) + std::fabs(ly - sy) >= 2.0) {
        json::Value params = json::Object{{"from", pair_of(sx, sy)},
                                          {"to", pair_of(lx, ly)},
                                          {"style", o.gradient_style},
                                          {"reverse", o.gradient_reverse},
                                          {"dither", o.gradient_dither},
                                          {"opacity", double(o.fill_opacity)},
                                          {"mode", label(o.gradient_blend_mode)},
                                          {"target", paint_target(app)}};
        // The gradient as the engine gets it, so that a run can be replayed from the log.
        logging::log(logging::Level::Info, "brevanto_ui::tools",
                     "tool runs paint.gradient " + json::write_compact(params));
        (void)app.run("paint.gradient", std::move(params));
      }
      break;
    case Tool::Lasso:
    case Tool::Patch:
    case Tool::ContentAwareMove:
      // A plain drag that starts inside the selection patches or moves it; any other drag
      // makes or edits the selection.
      if (drag.tool != Tool::Lasso && retouch_ui::patch_drags_selection(app, drag.start, drag.press)) {
        if (drag.tool == Tool::Patch)
          retouch_ui::finish_patch(app, drag.start, {lx, ly});
        else
          retouch_ui::finish_content_aware_move(app, drag.start, {lx, ly});
        break;
      }
      if (drag.points.size() < 3) {
        // A Patch or Content-Aware Move drag too short for an outline, with nothing to
        // deselect, says why nothing happened.
        if (drag.tool != Tool::Lasso && !app.session->is_enabled("select.deselect")) {
          app.ui.status = std::string(label(drag.tool)) + ": a selection needs three points or more";
          app.ui.status_is_error = false;
        }
        deselect_when_enabled(app);
      } else {
        json::Value params = json::Object{{"points", pairs(drag)},
                                          {"mode", selection_mode(app, drag.press)},
                                          {"antiAlias", o.anti_alias},
                                          {"feather", drag.tool == Tool::Lasso ? double(o.feather) : 0.0}};
        // The outline as the engine gets it, so that a selection can be replayed from the log.
        logging::log(logging::Level::Info, "brevanto_ui::tools", "tool runs select.lasso " + json::write_compact(params));
        const CommandResult r = app.run("select.lasso", std::move(params));
        if (r && drag.tool != Tool::Lasso) retouch_ui::patch_hint(app);
      }
      break;
    case Tool::Rectangle:
    case Tool::EllipseShape:
    case Tool::Triangle:
    case Tool::Polygon:
    case Tool::Line:
    case Tool::CustomShape:
      // One new shape layer, or the Create Shape dialog for a click (tools/vector/).
      shape_tools::finish_gesture(app, drag);
      break;
    case Tool::PathSelection:
      // The drag moves the active shape's path, the targeted vector mask or the Work Path.
      path_select::path_selection_finish(app, drag.start, {lx, ly});
      break;
    case Tool::FreeformPen:
      // The drag fitted into one path.
      pen_tool::freeform_finish(app, drag.points);
      break;
    case Tool::QuickSelection:
      smart_select::finish_stroke(app, drag.points, drag.press);
      break;
    case Tool::ObjectSelection:
      retouch_ui::finish_object_selection(app, drag.start, {lx, ly}, drag.press);
      break;
    case Tool::Type:
    case Tool::VerticalType:
    case Tool::HorizontalTypeMask:
    case Tool::VerticalTypeMask:
      // A press the type tool did not take makes new text from the gesture's two ends.
      type_tool::pointer_up(app, drag.start, {lx, ly});
      break;
    default:
      // The retouching tools: one command for the whole stroke, which computes it afresh.
      if (retouch_ui::finish_stroke(app, drag.tool, drag.points)) break;
      app.ui.status = not_built(label(drag.tool));
      app.ui.status_is_error = true;
      break;
  }
}



}  // namespace brevanto::interface::canvas
