#include "interface/display/canvas_state/drag_preview.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/cursors.hpp"
#include "interface/display/canvas/drag.hpp"
#include "interface/display/canvas/gestures.hpp"
#include "interface/tools/select/marquee.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/kit/widgets/readouts.hpp"
#include "interface/display/canvas/tool_feedback.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/kit/tokens.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas {

std::optional<ui::Color32> trail_tint(Tool t, bool live_stroke, ui::Color32 danger) {
  constexpr ui::Color32 kTrail{60, 60, 60, 60};
  switch (t) {
    case Tool::Brush: case Tool::Pencil: case Tool::ColorReplacement: case Tool::Eraser: case Tool::Healing:
    case Tool::CloneStamp: case Tool::HistoryBrush: case Tool::Blur: case Tool::Sharpen: case Tool::Smudge:
    case Tool::Dodge: case Tool::Burn: case Tool::Sponge:
      if (live_stroke) return std::nullopt;
      return kTrail;
    case Tool::MixerBrush: case Tool::BackgroundEraser: case Tool::PatternStamp: case Tool::SpotHealing:
      return kTrail;
    case Tool::Remove: {
      auto at = [](std::uint8_t c) { return std::uint8_t(std::min(255L, std::lround(double(c) * 0.45))); };
      return ui::Color32{at(danger.r), at(danger.g), at(danger.b), at(danger.a)};
    }
    case Tool::QuickSelection: return ui::Color32{40, 40, 40, 40};
    default: return std::nullopt;
  }
}

std::array<double, 2> rubber_band_end(std::array<double, 2> last, std::array<double, 2> pointer) {
  const double dx = pointer[0] - last[0], dy = pointer[1] - last[1];
  if (!std::isfinite(dx) || !std::isfinite(dy)) return pointer;
  const double L = std::hypot(dx, dy);
  if (L == 0.0) return pointer;
  const double q = std::numbers::pi / 4.0;
  const double a = std::round(std::atan2(dy, dx) / q) * q;
  return {last[0] + L * std::cos(a), last[1] + L * std::sin(a)};
}

namespace {

constexpr ui::Color32 kPreviewWhite{255, 255, 255, 255};
constexpr ui::Color32 kPreviewBlack{0, 0, 0, 255};

ui::Vec2 preview_on_screen(const ViewXform& x, double dx, double dy) {
  const auto p = x.to_screen({float(dx), float(dy)});
  return {p[0], p[1]};
}

// A polyline dashed `on` points, then `off` points, from its first point on.
void dashed_polyline(ui::Painter& p, const std::vector<ui::Vec2>& pts, float on, float off, float width,
                     ui::Color32 c) {
  double along = 0.0;
  const double period = double(on) + double(off);
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    const ui::Vec2 a = pts[i], b = pts[i + 1];
    const double L = std::hypot(double(b.x - a.x), double(b.y - a.y));
    if (L > 0.0 && std::isfinite(L)) {
      const double ux = (b.x - a.x) / L, uy = (b.y - a.y) / L;
      for (double t = -std::fmod(along, period); t < L; t += period) {
        const double from = std::max(t, 0.0), to = std::min(t + on, L);
        if (to > from)
          p.line({float(a.x + ux * from), float(a.y + uy * from)}, {float(a.x + ux * to), float(a.y + uy * to)}, width, c);
      }
      along += L;
    }
  }
}

// The lasso's open ants through the drag points (and the segment's pointer point), each
// coordinate on its pixel centre.
void lasso_ants(ui::Painter& p, ui::Context& ctx, const ViewXform& x, const Drag& d) {
  std::vector<ui::Vec2> pts;
  auto add = [&](double dx, double dy) {
    const ui::Vec2 s = preview_on_screen(x, dx, dy);
    pts.push_back({pixel_centre(s.x), pixel_centre(s.y)});
  };
  for (const auto& q : d.points) add(q[0], q[1]);
  if (d.lasso_pointer) add((*d.lasso_pointer)[0], (*d.lasso_pointer)[1]);
  tool_feedback::draw_ants(p, ctx, pts, false);
}

// The polygon lasso's rubber band (step 3), over the points the Polygonal Lasso placed
// (polygon_lasso.hpp).
void polygon_band(BrevantoApp& app, ui::Painter& p, ui::Context& ctx, const ViewXform& x, std::optional<ui::Vec2> pointer) {
  const auto& placed = app.canvas.popups.polygon;
  if (placed.empty()) return;
  std::vector<ui::Vec2> pts;
  for (const auto& q : placed) pts.push_back(preview_on_screen(x, q[0], q[1]));
  if (pointer) {
    const ui::Modifiers& m = ctx.input().modifiers;
    ui::Vec2 end = *pointer;
    if (app.ui.tool == Tool::PolygonLasso && m.shift && !m.alt) {
      const Point doc = x.to_doc({pointer->x, pointer->y});
      const auto e = rubber_band_end(placed.back(), {doc.x, doc.y});
      end = preview_on_screen(x, e[0], e[1]);
    }
    pts.push_back(end);
  }
  tool_feedback::draw_ants(p, ctx, pts, false);
}

void move_arrow(ui::Painter& p, ui::Vec2 a, ui::Vec2 b, ui::Color32 c) {
  p.line(a, b, 2.0f, c);
  const float L = std::hypot(b.x - a.x, b.y - a.y);
  if (!(L > 0.0f) || !std::isfinite(L)) return;
  // A head 10 points long, its sides 25 degrees off the shaft.
  const ui::Vec2 u{(b.x - a.x) / L, (b.y - a.y) / L};
  const float h = std::min(10.0f, L), cs = std::cos(0.4363323f), sn = std::sin(0.4363323f);
  p.line(b, {b.x - h * (u.x * cs - u.y * sn), b.y - h * (u.y * cs + u.x * sn)}, 2.0f, c);
  p.line(b, {b.x - h * (u.x * cs + u.y * sn), b.y - h * (u.y * cs - u.x * sn)}, 2.0f, c);
}

// The stroke trail of a painting drag (created on its first frame with a document).
void stroke_trail_preview(BrevantoApp& app, ui::Context& ctx, ui::Painter& p, const ViewXform& x, const Drag& d,
                          ui::Color32 tint) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return;
  CanvasState& cs = app.canvas;
  if (!cs.trail) cs.trail = stroke_trail::Trail::create(st->doc->width, st->doc->height);
  if (d.tool == Tool::SpotHealing && cs.drag_hooks.healing_trail)
    cs.drag_hooks.healing_trail(app, *cs.trail, d);
  else
    cs.trail->feed(d.points, d.points.size(), brush_size(app));
  const Rect whole{0, 0, std::int32_t(cs.trail->width), std::int32_t(cs.trail->height)};
  cs.trail->draw(ctx, p, x.doc_rect(whole), x.flip, tint);
}

void drop_trail(BrevantoApp& app, ui::Context& ctx) {
  auto& t = app.canvas.trail;
  if (!t) return;
  if (t->texture) (void)ctx.textures().free(*t->texture);
  t.reset();
}

void tool_preview(BrevantoApp& app, ui::Context& ctx, ui::Painter& p, const ViewXform& x, const Drag& d,
                  const std::optional<std::array<double, 4>>& marquee, const Tokens& tk, std::size_t slot) {
  const auto cur = d.last();
  const ui::Vec2 a = preview_on_screen(x, d.start[0], d.start[1]), b = preview_on_screen(x, cur[0], cur[1]);
  const DragHooks& hooks = app.canvas.drag_hooks;
  switch (d.tool) {
    case Tool::Move: {
      const PreviewFn& moving = app.canvas.slots.previews[std::size_t(Preview::Move)];
      if (!(moving && moving(app, slot))) move_arrow(p, a, b, tk.accent);
      return;
    }
    case Tool::RectMarquee:
    case Tool::EllipseMarquee:
      if (marquee)
        tool_feedback::draw_ants(
            p, ctx, marquee_ants(x, d.tool, {(*marquee)[0], (*marquee)[1]}, {(*marquee)[2], (*marquee)[3]}), true);
      return;
    case Tool::ObjectSelection:
      tool_feedback::draw_ants(p, ctx, marquee_ants(x, d.tool, d.start, {cur[0], cur[1]}), true);
      return;
    case Tool::SingleRowMarquee:
    case Tool::SingleColumnMarquee:
      if (const auto r = single_line_drag_px(app, d))
        tool_feedback::draw_ants(p, ctx, marquee_ants(x, d.tool, {(*r)[0], (*r)[1]}, {(*r)[2], (*r)[3]}), true);
      return;
    case Tool::Patch:
    case Tool::ContentAwareMove:
      if (hooks.patch_drags_selection && hooks.patch_drags_selection(app, d.start, d.press)) {
        const auto& outline = app.canvas.outline;
        const DocState* st = app.session->active_state();
        if (!outline || !outline->segments || st == nullptr || outline->doc != st->doc->id.value) return;
        const auto off = hooks.patch_offset ? hooks.patch_offset(app, d.start, {cur[0], cur[1]})
                                            : std::array<std::int32_t, 2>{0, 0};
        std::vector<Segment> moved = *outline->segments;
        for (Segment& s : moved) s = {s[0] + off[0], s[1] + off[1], s[2] + off[0], s[3] + off[1]};
        const auto lines = ants_lines(x, moved, ctx.input().time, p.clip());
        for (const AntLine& l : lines) p.line(l.a, l.b, 1.0f, l.white ? kPreviewWhite : kPreviewBlack);
        return;
      }
      lasso_ants(p, ctx, x, d);
      return;
    case Tool::Lasso: lasso_ants(p, ctx, x, d); return;
    case Tool::Gradient:
      p.line(a, b, 3.0f, {0, 0, 0, 140});
      p.line(a, b, 1.0f, kPreviewWhite);
      p.circle_filled(a, 3.0f, kPreviewWhite);
      p.circle_filled(b, 3.0f, kPreviewWhite);
      return;
    case Tool::Type:
    case Tool::VerticalType:
    case Tool::HorizontalTypeMask:
    case Tool::VerticalTypeMask: {
      const float l = std::fmin(a.x, b.x), t = std::fmin(a.y, b.y), r = std::fmax(a.x, b.x), bo = std::fmax(a.y, b.y);
      const std::vector<ui::Vec2> box{{l, t}, {r, t}, {r, bo}, {l, bo}, {l, t}};
      for (std::size_t i = 0; i + 1 < box.size(); ++i) p.line(box[i], box[i + 1], 1.0f, kPreviewWhite);
      dashed_polyline(p, box, 3.0f, 3.0f, 1.0f, kPreviewBlack);
      return;
    }
    case Tool::FreeformPen:
      for (std::size_t i = 0; i + 1 < d.points.size(); ++i)
        p.line(preview_on_screen(x, d.points[i][0], d.points[i][1]), preview_on_screen(x, d.points[i + 1][0], d.points[i + 1][1]), 1.5f,
               tk.accent);
      return;
    case Tool::Rectangle:
    case Tool::EllipseShape:
    case Tool::Triangle:
    case Tool::Polygon:
    case Tool::Line:
    case Tool::CustomShape:
      if (hooks.shape_preview) hooks.shape_preview(app, p, ctx, x, d.tool, d.start, {cur[0], cur[1]}, d.current, tk.accent);
      return;
    default:
      if (const auto tint = trail_tint(d.tool, app.canvas.live.has_value(), tk.danger))
        stroke_trail_preview(app, ctx, p, x, d, *tint);
      return;
  }
}

}  // namespace

void draw_drag_preview(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot) {
  const Session& s = *app.session;
  if (!s.active || *s.active != slot || slot >= s.docs.size()) {
    if (!app.canvas.tools.drag) drop_trail(app, ui.ctx());
    return;
  }
  ui::Context& ctx = ui.ctx();
  ui::Painter p = ui.paint();
  p.push_clip(x.screen);
  const Tokens tk = Tokens::get(ctx);
  // 1, 2. The pointer, and the magnetic lasso's own path.
  const std::optional<ui::Vec2> pointer = ctx.input().pointer_pos();
  if (app.canvas.drag_hooks.magnetic_lasso) app.canvas.drag_hooks.magnetic_lasso(app, p, ctx, x, pointer);
  // 3. The polygon lasso's rubber band.
  polygon_band(app, p, ctx, x, pointer);
  // 4. What a tool keeps pending on this view (the crop frame).
  if (app.canvas.drag_hooks.pending_frame) app.canvas.drag_hooks.pending_frame(app, ui, p, x, slot, pointer);
  // 5. The drag in progress.
  const std::optional<Drag>& drag = app.canvas.tools.drag;
  if (!drag) drop_trail(app, ctx);
  if (drag && drag->kind == DragKind::ToolDrag) {
    const auto marquee = marquee_preview_px(app.ui.tool_options, *drag, view_scale(app));
    if (marquee && s.prefs->tools.show_transformation_values) {
      const auto [w, h] = size_readout(app, *marquee);
      const auto cur = drag->last();
      static constexpr std::string_view kLabels[] = {"W:", "H:"};
      const std::string values[] = {w, h};
      draw_readout(ui, "marquee-readout", kLabels, values, preview_on_screen(x, cur[0], cur[1]));
    }
    tool_preview(app, ctx, p, x, *drag, marquee, tk, slot);
  }
  p.pop_clip();
}

}  // namespace brevanto::interface::canvas
