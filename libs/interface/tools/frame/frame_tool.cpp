/*
 * Turns a drag on the canvas into a "layer.new.frame" command and draws the outline while the drag
 * lasts. The press stores a FrameDrag in the tool's state, drag events update it, and the release
 * takes it out and runs the command. The overlay reads the same record and both go through
 * frame_rect, so the outline and the frame made share their rounding and modifier rules. The
 * document is not changed before the release.
 */
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/tools/frame/frame_tool.hpp"

#include <cmath>
#include <numbers>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/core/command_result.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/tools/frame/frame_geometry.hpp"
#include "interface/tools/frame/frame_state.hpp"
#include "raster/surface.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::frame_tool {

namespace {

// The active layer's id when it is a movable pixel layer whose content overlaps the frame.
std::optional<std::uint64_t> framed_layer(const BrevantoApp& app, const Rect& frame) {
  const DocState* st = app.session->active_state();
  if (st == nullptr || !st->active_layer) return std::nullopt;
  const Layer* l = st->doc->layer(*st->active_layer);
  // A layer locked in position, or wholly locked, is left out of the frame, which is then made
  // without it.
  if (l == nullptr || l->locks.position || l->locks.all) return std::nullopt;
  const Surface* px = l->content.get_if<LayerContent::Raster>();
  if (px == nullptr) return std::nullopt;
  const Rect b = px->content_bounds();
  // A layer without content, or with content wholly outside the frame, does not count as framed.
  if (b.is_empty() || Rect::intersect(b, frame).is_empty()) return std::nullopt;
  return st->active_layer->value;
}

}  // namespace

bool pointer(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods& m) {
  FrameToolState& f = state_of(app.canvas.tools);
  if (app.ui.tool != Tool::Frame) return false;
  const std::array<double, 2> p{e.x, e.y};
  using Kind = canvas::ToolEvent::Kind;
  switch (e.kind) {
    case Kind::Press:
      // Without an open document or a finite point no drag begins, yet the event still counts as
      // handled.
      if (app.session->active_state() != nullptr && std::isfinite(p[0]) && std::isfinite(p[1]))
        f.drag = FrameDrag{p, p, m.shift, m.alt};
      return true;
    case Kind::Drag:
      // A point that is not finite is skipped, so the drag keeps its last good position and
      // modifiers.
      if (f.drag && std::isfinite(p[0]) && std::isfinite(p[1])) {
        f.drag->current = p;
        f.drag->square = m.shift;
        f.drag->from_centre = m.alt;
      }
      return true;
    case Kind::Release: break;
  }
  // The drag is taken out before any of the early returns below, so each release ends it whether
  // or not a frame is made.
  const auto d = std::exchange(f.drag, std::nullopt);
  if (!d || !std::isfinite(p[0]) || !std::isfinite(p[1])) return true;
  // The release supplies the final point, while Shift and Alt are those of the last press or drag
  // event.
  const auto r = frame_rect(d->start, p, d->square, d->from_centre);
  const Session& s = *app.session;
  const double zoom = s.active && *s.active < app.ui.views.size() ? app.ui.views[*s.active].zoom : 1.0;
  // The length is the pointer's own travel scaled by the zoom, not the size of the rectangle: 2
  // document pixels count as 4 at zoom 2 and pass, but as 2 at zoom 1 and do not.
  const double length = std::hypot(p[0] - d->start[0], p[1] - d->start[1]) * (std::isfinite(zoom) ? zoom : 1.0);
  // A long enough drag can still round to nothing: at zoom 16, going from 10.1 to 10.35 travels 4
  // points, but both edges round to 10. The negated comparisons also turn away NaN.
  if (!(r[0] < r[2]) || !(r[1] < r[3]) || !(length >= 3.0)) return true;
  // Within this bound whole doubles are exact and the casts to long long below cannot overflow.
  constexpr double kReach = 9.0e15;
  if (std::fabs(r[0]) > kReach || std::fabs(r[1]) > kReach || r[2] - r[0] > kReach || r[3] - r[1] > kReach) return true;
  json::Object params{{"x", json::Value(static_cast<long long>(r[0]))},
                      {"y", json::Value(static_cast<long long>(r[1]))},
                      {"width", json::Value(static_cast<long long>(r[2] - r[0]))},
                      {"height", json::Value(static_cast<long long>(r[3] - r[1]))},
                      {"shape", json::Value(f.ellipse ? "ellipse" : "rectangle")}};
  // Converting an out-of-range double to a 32-bit integer is undefined, so the corners are clamped
  // first. Only the overlap test uses these values; the command gets the unclamped ones.
  const auto clamp32 = [](double v) { return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0)); };
  if (const auto layer = framed_layer(app, Rect{clamp32(r[0]), clamp32(r[1]), clamp32(r[2]), clamp32(r[3])}))
    params["layer"] = json::Value(*layer);
  const CommandResult done = app.run("layer.new.frame", json::Value(std::move(params)));
  if (!done) {
    app.ui.status = done.error();
    app.ui.status_is_error = true;
  }
  return true;
}

void draw_overlay(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& x, std::size_t slot) {
  const FrameToolState& f = state_of(app.canvas.tools);
  const Session& s = *app.session;
  if (app.ui.tool != Tool::Frame || !f.drag || !s.active || *s.active != slot) return;
  const auto r = frame_rect(f.drag->start, f.drag->current, f.drag->square, f.drag->from_centre);
  std::vector<std::array<double, 2>> pts;
  if (f.ellipse) {
    const double cx = (r[0] + r[2]) / 2.0, cy = (r[1] + r[3]) / 2.0, rx = (r[2] - r[0]) / 2.0, ry = (r[3] - r[1]) / 2.0;
    // Points 0 and 64 fall on the same place, which closes the ellipse although the polyline is
    // drawn open. The rectangle repeats its first corner for the same reason.
    for (int k = 0; k <= 64; ++k) {
      const double a = 2.0 * std::numbers::pi * k / 64.0;
      pts.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
  } else {
    pts = {{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}, {r[0], r[1]}};
  }
  const ui::Color32 c = Tokens::get(ui.ctx()).accent;
  if (c.a == 0) return;
  std::vector<ui::Vec2> screen;
  for (const auto& q : pts) {
    const auto v = x.to_screen({float(q[0]), float(q[1])});
    screen.push_back({v[0], v[1]});
  }
  ui::Painter p = ui.paint();
  p.push_clip(x.screen);
  p.polyline(screen, 1.5f, c, false);
  p.pop_clip();
}

}  // namespace brevanto::interface::frame_tool
