/*
 * Turns a pointer drag on the canvas into a "slice.new" command and draws the slices over the
 * document. The module's install hook puts the pointer handler in the canvas's handler table;
 * press and drag events keep the gesture in the shared slice_drag state, which the overlay reads
 * to draw the moving rectangle. Release clears that state, rounds the drag to whole units and runs
 * the command, whose failure goes to the status line.
 */
#include "interface/slice_ui/slice_tool.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "doc/annex/slices.hpp"
#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/app.hpp"
#include "interface/canvas_state/canvas_state.hpp"
#include "interface/canvas_state/tool_state.hpp"
#include "interface/canvas_state/view_xform.hpp"
#include "interface/registry/tool_modules.hpp"
#include "ui/painter.hpp"

namespace brevanto::interface::slice_ui {

namespace {

void install(canvas::CanvasState& cs) { cs.tools.handlers[std::size_t(canvas::Handler::Slice)] = pointer; }

void slice_line(ui::Painter& p, const canvas::ViewXform& x, std::array<double, 2> a, std::array<double, 2> b,
                ui::Color32 c) {
  const auto s = x.to_screen({static_cast<float>(a[0]), static_cast<float>(a[1])});
  const auto e = x.to_screen({static_cast<float>(b[0]), static_cast<float>(b[1])});
  p.line({s[0], s[1]}, {e[0], e[1]}, 1.0f, c);
}

void slice_box(ui::Painter& p, const canvas::ViewXform& x, double x0, double y0, double x1, double y1, ui::Color32 c) {
  slice_line(p, x, {x0, y0}, {x1, y0}, c);
  slice_line(p, x, {x1, y0}, {x1, y1}, c);
  slice_line(p, x, {x1, y1}, {x0, y1}, c);
  slice_line(p, x, {x0, y1}, {x0, y0}, c);
}

// The stored slices with their numbers, and the rectangle being dragged.
void overlay(BrevantoApp& app, ui::Painter& p, const canvas::ViewXform& x) {
  if (app.ui.tool != Tool::Slice) return;
  const DocState* st = app.session->active_state();
  if (st == nullptr) return;
  const ui::Color32 blue = ui::Color32::from_straight(40, 120, 255, 230);
  for (const slices::ResolvedSlice& r : slices::resolve(*st->doc)) {
    // Entries without an id are left undrawn. The label is the resolved number, not a count of the
    // boxes drawn.
    if (!r.id) continue;
    slice_box(p, x, r.rect.x0, r.rect.y0, r.rect.x1, r.rect.y1, blue);
    const auto at = x.to_screen({static_cast<float>(r.rect.x0), static_cast<float>(r.rect.y0)});
    p.text({at[0] + 3.0f, at[1] + 2.0f}, std::to_string(r.number), 11.0f, blue);
  }
  if (const auto& d = app.canvas.tools.slice_drag)
    slice_box(p, x, d->start[0], d->start[1], d->current[0], d->current[1], ui::Color32::from_straight(255, 255, 255, 230));
}

}  // namespace

// Grows the drag outwards to whole units and returns x, y, width and height, whichever way it was
// drawn. From (10.2, 5.5) to (3.7, 8.1) the edges become 3, 5, 11 and 9, giving {3, 5, 8, 4}.
std::optional<std::array<long long, 4>> drag_rect(std::array<double, 2> a, std::array<double, 2> b) {
  constexpr double kReach = 2147483647.0;
  // Must come before the casts below: converting a NaN or an out-of-range double to an integer is
  // undefined.
  for (double v : {a[0], a[1], b[0], b[1]})
    if (!std::isfinite(v) || std::fabs(v) > kReach) return std::nullopt;
  const double x0 = std::floor(std::min(a[0], b[0])), y0 = std::floor(std::min(a[1], b[1]));
  const double x1 = std::ceil(std::max(a[0], b[0])), y1 = std::ceil(std::max(a[1], b[1]));
  // Empty only when both ends share one whole coordinate; a flat drag at y 5.5 still spans 5 to 6.
  if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
  return std::array<long long, 4>{static_cast<long long>(x0), static_cast<long long>(y0), static_cast<long long>(x1 - x0),
                                  static_cast<long long>(y1 - y0)};
}

bool pointer(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods&) {
  if (app.ui.tool != Tool::Slice) return false;
  std::optional<canvas::SliceDrag>& drag = app.canvas.tools.slice_drag;
  const std::array<double, 2> p{e.x, e.y};
  using Kind = canvas::ToolEvent::Kind;
  switch (e.kind) {
    case Kind::Press:
      // With no document open no drag starts, yet the event still counts as handled.
      if (app.session->active_state() != nullptr && std::isfinite(p[0]) && std::isfinite(p[1])) drag = canvas::SliceDrag{p, p};
      return true;
    case Kind::Drag:
      if (drag && std::isfinite(p[0]) && std::isfinite(p[1])) drag->current = p;
      return true;
    case Kind::Release: break;
  }
  // Emptied before any early return, so the overlay's rectangle goes away even when no slice is
  // made.
  const auto d = std::exchange(drag, std::nullopt);
  if (!d) return true;
  const Session& s = *app.session;
  const double zoom = s.active && *s.active < app.ui.views.size() ? app.ui.views[*s.active].zoom : 1.0;
  // Document distance times zoom gives the length on screen: 4 units at zoom 0.5 count as 2 and
  // are dropped as a click, while at zoom 1 they make a slice.
  const double length = std::hypot(p[0] - d->start[0], p[1] - d->start[1]) * (std::isfinite(zoom) ? zoom : 1.0);
  const auto r = drag_rect(d->start, p);
  // Written as a negated >= so that a NaN length is rejected too.
  if (!r || !(length >= 3.0)) return true;
  const CommandResult done = app.run("slice.new", json::Value(json::Object{{"x", json::Value((*r)[0])},
                                                                          {"y", json::Value((*r)[1])},
                                                                          {"width", json::Value((*r)[2])},
                                                                          {"height", json::Value((*r)[3])}}));
  if (!done) {
    app.ui.status = done.error();
    app.ui.status_is_error = true;
  }
  return true;
}

const ui_tools::ToolModule& tool_module() {
  static constexpr ui_tools::ToolModule kModule{
      .name = "slice_ui",
      .install = install,
      .overlay = overlay,
  };
  return kModule;
}

}  // namespace brevanto::interface::slice_ui
