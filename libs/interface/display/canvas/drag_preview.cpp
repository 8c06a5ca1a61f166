/*
 * Draws what a gesture shows over a document view before it is committed: lasso lines, the pending
 * frame and the preview of the running drag. draw_drag_preview is the entry, called per view slot,
 * and paints only on the active document's view, inside a clip to its screen rectangle. Points are
 * kept in document coordinates and go through preview_on_screen. A tool's module is asked for its
 * own preview first; otherwise a tinted stroke trail is fed from the drag's points and kept in
 * app.canvas.trail from frame to frame until no drag is left.
 */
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
#include "interface/core/registry/tool_modules.hpp"
#include "interface/display/canvas/cursors.hpp"
#include "interface/display/canvas/drag.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas/tool_feedback.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/kit/tokens.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas {

std::optional<ui::Color32> trail_tint(Tool t, bool live_stroke, ui::Color32 danger) {
  const ui_tools::ToolModule* owner = ui_tools::module_of(t);
  if (owner == nullptr || owner->trail_tint == nullptr) return std::nullopt;
  return owner->trail_tint(t, live_stroke, danger);
}

// Turns the band to the nearest multiple of 45 degrees and keeps its length, so the end need not
// lie under the pointer. From (0, 0) a pointer at (10, 3) has an angle of about 16.7 degrees,
// which rounds to 0, and the end is about (10.44, 0). A zero-length or non-finite band returns the
// pointer as it is.
std::array<double, 2> rubber_band_end(std::array<double, 2> last, std::array<double, 2> pointer) {
  const double dx = pointer[0] - last[0], dy = pointer[1] - last[1];
  if (!std::isfinite(dx) || !std::isfinite(dy)) return pointer;
  const double L = std::hypot(dx, dy);
  if (L == 0.0) return pointer;
  const double q = std::numbers::pi / 4.0;
  const double a = std::round(std::atan2(dy, dx) / q) * q;
  return {last[0] + L * std::cos(a), last[1] + L * std::sin(a)};
}

ui::Vec2 preview_on_screen(const ViewXform& x, double dx, double dy) {
  const auto p = x.to_screen({float(dx), float(dy)});
  return {p[0], p[1]};
}

void dashed_polyline(ui::Painter& p, const std::vector<ui::Vec2>& pts, float on, float off, float width,
                     ui::Color32 c) {
  // The length drawn so far carries the dash phase across corners. With on 4 and off 2, a first
  // segment of 10 gets dashes at 0 to 4 and 6 to 10; the next starts at t = -4, whose dash ends at
  // 0 and is skipped, so its first visible dash runs from 2 to 6, after the full gap.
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

void move_arrow(ui::Painter& p, ui::Vec2 a, ui::Vec2 b, ui::Color32 c) {
  p.line(a, b, 2.0f, c);
  const float L = std::hypot(b.x - a.x, b.y - a.y);
  // Without a length there is no direction to build the head from, and the division below would
  // give NaN.
  if (!(L > 0.0f) || !std::isfinite(L)) return;
  // A head 10 points long, its sides 25 degrees off the shaft.
  const ui::Vec2 u{(b.x - a.x) / L, (b.y - a.y) / L};
  // The head is never longer than the shaft: an arrow of 6 points gets a head of 6.
  const float h = std::min(10.0f, L), cs = std::cos(0.4363323f), sn = std::sin(0.4363323f);
  p.line(b, {b.x - h * (u.x * cs - u.y * sn), b.y - h * (u.y * cs + u.x * sn)}, 2.0f, c);
  p.line(b, {b.x - h * (u.x * cs + u.y * sn), b.y - h * (u.y * cs - u.x * sn)}, 2.0f, c);
}

namespace {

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
    // The angle is locked in document space, where the placed points live, and the result is
    // brought back to the screen; locking screen coordinates could differ in a turned view. Alt
    // held with Shift leaves the band free.
    if (ui_tools::traits(app.ui.tool).angle_band && m.shift && !m.alt) {
      const Point doc = x.to_doc({pointer->x, pointer->y});
      const auto e = rubber_band_end(placed.back(), {doc.x, doc.y});
      end = preview_on_screen(x, e[0], e[1]);
    }
    pts.push_back(end);
  }
  tool_feedback::draw_ants(p, ctx, pts, false);
}

// The stroke trail of a painting drag (created on its first frame with a document).
void stroke_trail_preview(BrevantoApp& app, ui::Context& ctx, ui::Painter& p, const ViewXform& x, const Drag& d,
                          ui::Color32 tint) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return;
  CanvasState& cs = app.canvas;
  // The trail takes the document's size once and is reused on later frames, so it has to be
  // dropped between drags or the next one would start with the old marks.
  if (!cs.trail) cs.trail = stroke_trail::Trail::create(st->doc->width, st->doc->height);
  if (ui_tools::traits(d.tool).healing_trail && cs.drag_hooks.healing_trail)
    cs.drag_hooks.healing_trail(app, *cs.trail, d);
  else
    cs.trail->feed(d.points, d.points.size(), brush_size(app));
  const Rect whole{0, 0, std::int32_t(cs.trail->width), std::int32_t(cs.trail->height)};
  cs.trail->draw(ctx, p, x.doc_rect(whole), x.flip, tint);
}

void drop_trail(BrevantoApp& app, ui::Context& ctx) {
  auto& t = app.canvas.trail;
  if (!t) return;
  // The texture is freed first, because its handle is lost once the trail is reset.
  if (t->texture) (void)ctx.textures().free(*t->texture);
  t.reset();
}

// The drag's own preview (its tool's module's), else the stroke trail of its tint.
void tool_preview(BrevantoApp& app, ui::Ui& ui, ui::Painter& p, const ViewXform& x, const Drag& d, std::size_t slot) {
  ui::Context& ctx = ui.ctx();
  // A preview function that returns false has declined, and the stroke trail below gets its turn.
  if (const ui_tools::ToolModule* owner = ui_tools::module_of(d.tool);
      owner != nullptr && owner->drag_preview != nullptr && owner->drag_preview(app, {ui, ctx, p, x, d, slot}))
    return;
  if (const auto tint = trail_tint(d.tool, app.canvas.live.has_value(), Tokens::get(ctx).danger))
    stroke_trail_preview(app, ctx, p, x, d, *tint);
}

}  // namespace

void draw_drag_preview(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot) {
  const Session& s = *app.session;
  if (!s.active || *s.active != slot || slot >= s.docs.size()) {
    // The trail is shared by all views, so an inactive view may drop it only when no drag is
    // running; otherwise it would wipe the trail the active view is still building.
    if (!app.canvas.tools.drag) drop_trail(app, ui.ctx());
    return;
  }
  ui::Context& ctx = ui.ctx();
  ui::Painter p = ui.paint();
  p.push_clip(x.screen);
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
  // Drags that move the selection's pixels or outline get no tool preview from here.
  if (drag && drag->kind == DragKind::ToolDrag) tool_preview(app, ui, p, x, *drag, slot);
  p.pop_clip();
}

}  // namespace brevanto::interface::canvas
