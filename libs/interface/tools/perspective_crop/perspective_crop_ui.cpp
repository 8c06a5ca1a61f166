/*
 * Turns pointer events and keys into one pending quadrilateral, shows it over the canvas and sends
 * it to the engine as a crop. A press in pointer() makes a drag, follow() applies the moves to it,
 * and the release leaves a quadrilateral or one more clicked corner in the shared PerspCropState.
 * draw_overlay() reads that state without changing it, while keys() hands over to commit() or
 * clear(). bind() has to run before an event or a commit uses the state, because it drops what was
 * drawn on another document. Coordinates stay in document pixels until draw_overlay() maps them to
 * the screen.
 */
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/tools/perspective_crop/perspective_crop_state.hpp"
#include "interface/tools/perspective_crop/perspective_crop_ui.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "doc/model/document.hpp"
#include "engine/prefs/paths.hpp"
#include "engine/session/session.hpp"
#include "geom/homography.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/tools/crop/crop_geometry.hpp"
#include "interface/tools/crop/crop_size.hpp"
#include "interface/tools/perspective_crop/perspective_geometry.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::perspective_crop_ui {

namespace {

// The qualified name is needed: inside this function the plain one finds this overload, which
// hides those taking a ToolInput.
PerspCropState& state_of(BrevantoApp& app) { return perspective_crop_ui::state_of(app.canvas.tools); }

// The document id does not count: bind() sets it even when nothing has been drawn.
bool pending(const PerspCropState& c) { return c.quad || c.drag || !c.clicks.empty(); }

// A quadrilateral drawn on another document is dropped; the state then belongs to the
// active document.
void bind(BrevantoApp& app, bool committing) {
  PerspCropState& c = state_of(app);
  const DocState* st = app.session->active_state();
  const std::optional<std::uint64_t> active = st ? std::optional(st->doc->id.value) : std::nullopt;
  // Having no active document also differs from a stored id, so closing the last one drops the
  // shape too. Example: corners clicked on document 7 are cleared once document 9 is active, and
  // the state then carries 9.
  if (c.doc && (active != c.doc || (committing && !active)) && pending(c)) {
    c.quad.reset();
    c.drag.reset();
    c.clicks.clear();
  }
  c.doc = active;
}

double tolerance(const BrevantoApp& app) {
  const Session& s = *app.session;
  // The index is checked against the views before use; without a view for the active document the
  // tolerance is that of zoom 1.
  const double zoom = s.active && *s.active < app.ui.views.size() ? app.ui.views[*s.active].zoom : 1.0;
  return crop_ui::tolerance_at(zoom, app.canvas.ppp);
}

bool finite_quad(const Quad& q) {
  return std::all_of(q.begin(), q.end(), [](const auto& p) { return std::isfinite(p[0]) && std::isfinite(p[1]); });
}

// Needs a drag in progress, since it dereferences c.drag unchecked. Corner and Move also check the
// quadrilateral and do nothing without one.
void follow(PerspCropState& c, Point p) {
  PerspCropDrag& d = *c.drag;
  switch (d.kind) {
    case PerspCropDragKind::Draw: d.current = p; break;
    case PerspCropDragKind::Corner:
      // Subtracting the offset keeps the corner from jumping to the pointer. A corner at (100,
      // 100) pressed at (103, 98) has the offset (3, -2), so a pointer at (110, 98) puts it at
      // (107, 100).
      if (c.quad) (*c.quad)[std::size_t(d.corner)] = {p[0] - d.offset[0], p[1] - d.offset[1]};
      break;
    case PerspCropDragKind::Move:
      // The shift is taken from the corners at the press, not from the last event, so rounding
      // does not add up over a long drag.
      if (c.quad)
        for (std::size_t i = 0; i < 4; ++i)
          (*c.quad)[i] = {d.corners[i][0] + p[0] - d.start[0], d.corners[i][1] + p[1] - d.start[1]};
      break;
  }
}

}  // namespace

bool pointer(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods&) {
  PerspCropState& c = state_of(app);
  // Leaving the tool ends the drag but keeps the quadrilateral and the clicks, which are there
  // again when the tool returns.
  if (app.ui.tool != Tool::PerspectiveCrop) {
    c.drag.reset();
    return false;
  }
  const Session& s = *app.session;
  const Point p{e.x, e.y};
  // Such an event is taken but changes nothing; it must not get further, as a coordinate that is
  // not finite would end up in the corners.
  if (s.active_state() == nullptr || !s.active || *s.active >= s.docs.size() || !std::isfinite(p[0]) ||
      !std::isfinite(p[1]))
    return true;
  bind(app, false);
  const double t = tolerance(app);
  using Kind = canvas::ToolEvent::Kind;
  switch (e.kind) {
    case Kind::Press: {
      PerspCropDrag d;
      d.start = d.current = p;
      // A new shape can start only while there is no quadrilateral. Corners are tested before the
      // inside, because the area around a corner reaches into the shape and a press there would
      // otherwise move the whole.
      if (!c.quad) {
        d.kind = PerspCropDragKind::Draw;
      } else if (const auto i = corner_at(*c.quad, p, t)) {
        d.kind = PerspCropDragKind::Corner;
        d.corner = *i;
        d.offset = {p[0] - (*c.quad)[std::size_t(*i)][0], p[1] - (*c.quad)[std::size_t(*i)][1]};
      } else if (inside(*c.quad, p)) {
        d.kind = PerspCropDragKind::Move;
        d.corners = *c.quad;
      } else {
        return true;  // a press outside the quadrilateral starts nothing
      }
      c.drag = d;
      return true;
    }
    case Kind::Drag:
      if (c.drag) follow(c, p);
      return true;
    case Kind::Release: {
      if (!c.drag) return true;
      const PerspCropDrag d = *std::exchange(c.drag, std::nullopt);
      // The exchange above has emptied c.drag, but follow() works on it, so the drag is put back
      // for the last position and then ended.
      if (d.kind != PerspCropDragKind::Draw) {
        c.drag = d;
        follow(c, p);
        c.drag.reset();
        return true;
      }
      // A release this close to the press on both axes is a click, otherwise a rectangle. With t =
      // 8 the limit is 3 pixels: 3 across and 2 down still clicks. The press point is stored, not
      // the release.
      if (std::fabs(p[0] - d.start[0]) <= 0.375 * t && std::fabs(p[1] - d.start[1]) <= 0.375 * t) {
        c.clicks.push_back(d.start);
        // The fourth click completes the shape, and ordered() lets the corners be clicked in any
        // sequence. Clearing the list keeps it at three or fewer between events.
        if (c.clicks.size() == 4) {
          c.quad = ordered(Quad{{c.clicks[0], c.clicks[1], c.clicks[2], c.clicks[3]}});
          c.clicks.clear();
        }
      } else {
        c.quad = spanned(d.start, p);
        c.clicks.clear();
      }
      return true;
    }
  }
  return true;
}

void draw_overlay(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& x, std::size_t slot) {
  const PerspCropState& c = state_of(app);
  const Session& s = *app.session;
  // The overlay is asked for by document slot, and only the active one shows the shape.
  if (app.ui.tool != Tool::PerspectiveCrop || !s.active || *s.active != slot) return;
  if (c.doc && *c.doc != s.docs[slot].doc->id.value) return;
  const Tokens tk = Tokens::get(ui.ctx());
  std::optional<Quad> shape;
  const bool drawing = c.drag && c.drag->kind == PerspCropDragKind::Draw;
  if (drawing) {
    const Quad r = spanned(c.drag->start, c.drag->current);
    // A rectangle without width or height is not drawn, so a plain press shows no outline.
    if (r[1][0] > r[0][0] && r[2][1] > r[1][1]) shape = r;
  } else if (c.quad) {
    shape = *c.quad;
  }
  if (shape && !finite_quad(*shape)) shape.reset();
  ui::Painter p = ui.paint();
  p.push_clip(x.screen);
  auto screen = [&](const Point& q) {
    const auto v = x.to_screen({float(q[0]), float(q[1])});
    return ui::Vec2{v[0], v[1]};
  };
  const ui::Color32 accent = tk.accent;
  if (shape) {
    const bool convex = convex_quad(*shape);
    const ui::Color32 outline = convex ? accent : ui::Color32{229, 62, 62, 255};
    std::array<ui::Vec2, 4> sq;
    for (std::size_t i = 0; i < 4; ++i) sq[i] = screen((*shape)[i]);
    // The grid is left out for a shape that is not convex, and also when no homography comes back
    // for its corners.
    if (convex && app.ui.tool_options.perspective_crop_grid)
      if (const auto h = Homography::rect_to_quad(0.0, 0.0, 1.0, 1.0, *shape)) {
        auto len = [](ui::Vec2 a, ui::Vec2 b) { return double(std::hypot(b.x - a.x, b.y - a.y)); };
        // The lengths are measured on screen, so zooming in makes the grid finer.
        const int n = grid_divisions(std::max({len(sq[0], sq[1]), len(sq[1], sq[2]), len(sq[2], sq[3])}));
        const ui::Color32 grid{150, 150, 150, 150};
        // Starts at 1 and stops before n because the outline covers the borders: n = 4 gives lines
        // at 0.25, 0.5 and 0.75 each way. Mapping the two ends is enough, since a homography keeps
        // straight lines straight.
        for (int i = 1; i < n; ++i) {
          const double u = double(i) / n;
          const auto a = h->map(u, 0.0), b = h->map(u, 1.0), l = h->map(0.0, u), r = h->map(1.0, u);
          p.line(screen(a), screen(b), 0.75f, grid);
          p.line(screen(l), screen(r), 0.75f, grid);
        }
      }
    p.polyline(sq, 1.5f, outline, true);
    // The handles wait until the rectangle is released, as there are no corners to take hold of
    // before that.
    if (!drawing)
      for (const ui::Vec2 q : sq) {
        const ui::Rect r{{q.x - 4.0f, q.y - 4.0f}, {q.x + 4.0f, q.y + 4.0f}};
        p.rect_filled(r, 0.0f, ui::Color32{255, 255, 255, 255});
        p.rect_stroke(r, 0.0f, 1.25f, outline);
      }
  }
  if (!c.clicks.empty()) {
    std::vector<ui::Vec2> pts;
    for (const auto& q : c.clicks) pts.push_back(screen(q));
    if (pts.size() > 1) p.polyline(pts, 1.5f, accent, false);
    for (const ui::Vec2 q : pts) {
      p.circle_filled(q, 4.0f, ui::Color32{255, 255, 255, 255});
      p.circle_stroke(q, 4.0f, 1.25f, accent);
    }
  }
  p.pop_clip();
}

void clear(BrevantoApp& app) {
  PerspCropState& c = state_of(app);
  c.quad.reset();
  c.drag.reset();
  c.clicks.clear();
}

bool keys(BrevantoApp& app, ui::Context& ctx) {
  const Session& s = *app.session;
  // Keys are consumed only while something is pending; otherwise Enter and Escape stay in the
  // input for others.
  if (app.ui.tool != Tool::PerspectiveCrop || s.active_state() == nullptr || !pending(state_of(app))) return false;
  ui::InputState& in = ctx.input();
  if (in.consume_key(ui::Modifiers::none(), ui::Key::Enter)) {
    commit(app);
    return true;
  }
  if (in.consume_key(ui::Modifiers::none(), ui::Key::Escape)) {
    clear(app);
    return true;
  }
  return false;
}

void commit(BrevantoApp& app) {
  bind(app, true);
  PerspCropState& c = state_of(app);
  // Fewer than four clicked corners make no quadrilateral, so Enter then sends nothing and the
  // clicks stay.
  if (!c.quad) return;
  json::Array corners;
  for (const auto& q : *c.quad) {
    json::Array pt;
    pt.emplace_back(q[0]);
    pt.emplace_back(q[1]);
    corners.emplace_back(std::move(pt));
  }
  json::Object params{{"corners", json::Value(std::move(corners))}};
  const DocState* st = app.session->active_state();
  // The document's own resolution is handed over as the fallback for when none is typed.
  size_params(app.ui.tool_options, st != nullptr ? std::optional(double(st->doc->resolution)) : std::nullopt, params);
  // The crop as the engine gets it, so that a run can be replayed from the log.
  logging::log(logging::Level::Info, "brevanto_ui::tools",
               "tool runs image.perspectiveCrop " + json::write_compact(json::Value(params)));
  // The crop is waited for, even where it runs as a background job: the view is fitted to
  // the cropped canvas as soon as the command returns.
  const bool background = std::exchange(app.background_jobs, false);
  const CommandResult r = app.run("image.perspectiveCrop", json::Value(std::move(params)));
  app.background_jobs = background;
  if (!r) {
    // The corners stay, so that they can be corrected; the engine says what is wrong.
    app.ui.status = r.error();
    app.ui.status_is_error = true;
    return;
  }
  c.quad.reset();
  c.drag.reset();
  c.clicks.clear();
  const Session& s = *app.session;
  // Fitting is only requested here, and only after a successful crop.
  if (s.active && *s.active < app.ui.views.size()) app.ui.views[*s.active].fit_pending = true;
}

void front_image(BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return;
  ToolOptions& o = app.ui.tool_options;
  o.crop_width = crop_size::format_length(crop_size::Unit::Pixels, st->doc->width);
  o.crop_height = crop_size::format_length(crop_size::Unit::Pixels, st->doc->height);
  const double ppi = st->doc->resolution;
  // Resolution is held in pixels per inch, so the px/cm field gets it divided by 2.54: 300 becomes
  // 118.11.
  o.crop_resolution = prefs::fmt_decimals(2, o.crop_resolution_unit == "px/cm" ? ppi / 2.54 : ppi);
}

}  // namespace brevanto::interface::perspective_crop_ui
