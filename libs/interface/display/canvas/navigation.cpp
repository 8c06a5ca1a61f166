/*
 * Moves, turns and zooms a document view from the wheel, the trackpad and the view tools. navigate
 * handles one frame: the wheel comes first whatever the tool, then the trackpad's rotation, then
 * the hand, rotate or zoom gesture, and its result says whether a view tool took the gesture.
 * navigate_points rebuilds the same gestures from a list of tool events and passes them through
 * navigate. Drag starts, the wheel latch and the flick are kept in the context's temporary memory
 * between frames, and doc_delta turns screen motion into document motion for all of them.
 */
#include "interface/display/canvas/navigation.hpp"

#include "interface/core/registry/tool_modules.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/rotate_view/rotate_view.hpp"
#include "interface/display/canvas/flick_pan.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/display/canvas/zoom_levels.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas {

// Undoes the view for a motion, not a position: first the flip, then the rotation, then aspect and
// scale. With a rotation of 90, scale 2, aspect 1 and no flip, a screen motion of (10, 0) becomes
// (0, -5) in the document.
std::array<double, 2> doc_delta(const ViewXform& x, double dx, double dy) {
  const double t = double(x.rotation) * 0.017453292519943295;
  const double c = std::cos(t), s = std::sin(t);
  const double fx = x.flip ? -dx : dx;
  // An aspect that is not finite or not positive counts as 1, which keeps the division below
  // defined.
  const double a = std::isfinite(x.aspect) && x.aspect > 0.0f ? x.aspect : 1.0;
  const double sc = x.scale;
  return {(fx * c + dy * s) / a / sc, (dy * c - fx * s) / sc};
}

// Brings an angle into the range above -180 up to and including 180: 270 becomes -90 and -180
// becomes 180. A value that is not finite comes back as it is, so callers must test for it.
float wrap_rotation(float r) {
  if (!std::isfinite(r)) return r;
  float w = std::fmod(r, 360.0f);
  if (w > 180.0f) w -= 360.0f;
  if (w <= -180.0f) w += 360.0f;
  return w;
}

// Zooms so that the document point under p stays under p. It projects that point with the new
// scale and the old centre, then moves the centre by the error. With ppp 1 and no rotation, going
// from 1 to 2 with p 100 points right of the centre puts the point at 200, so the centre moves 50
// document pixels right.
void zoom_about(View& v, const ViewXform& x, float ppp, float zoom, ui::Vec2 p) {
  const float z = limit_zoom(zoom, v.doc_size[0], v.doc_size[1]);
  if (z == v.zoom) return;
  const Point d = x.to_doc({p.x, p.y});
  v.zoom = z;
  ViewXform after = x;
  after.scale = z / guarded(ppp);
  after.center = v.center;
  const auto q = after.to_screen({float(d.x), float(d.y)});
  const auto dd = doc_delta(after, double(p.x) - q[0], double(p.y) - q[1]);
  v.center = {float(v.center[0] - dd[0]), float(v.center[1] - dd[1])};
}

WheelNav wheel_read(const std::vector<ui::Event>& events, bool wheel_zooms, float line_points, float page_points,
                    bool& latch) {
  const float line = std::isfinite(line_points) && line_points > 0.0f ? line_points : 40.0f;
  std::vector<const ui::event::MouseWheel*> wheels;
  for (const ui::Event& e : events)
    if (const auto* w = std::get_if<ui::event::MouseWheel>(&e)) wheels.push_back(w);
  if (!wheels.empty()) {
    const ui::Modifiers& m = wheels.back()->modifiers;
    // The last wheel event of the frame sets the latch. Frames without wheel events leave it
    // alone, so a caller must keep it between calls.
    latch = m.alt && !m.ctrl && !m.super_;
  }
  ui::Vec2 sum{0.0f, 0.0f};
  for (const auto* w : wheels) {
    const ui::Modifiers& m = w->modifiers;
    // While latched only events with Alt count, otherwise only those with no modifier, so a frame
    // that mixes both does not add them together.
    const bool counts = latch ? (m.alt && !m.ctrl && !m.super_) : !m.any();
    if (!counts) continue;
    const float unit = w->unit == ui::event::WheelUnit::Point  ? 1.0f
                       : w->unit == ui::event::WheelUnit::Line ? line
                                                               : page_points;
    sum.x += w->delta.x * unit;
    sum.y += w->delta.y * unit;
  }
  WheelNav out;
  auto zoom = [&](float exponent) {
    // One line of wheel is a factor of 1.1: 80 points with a line of 40 give 1.1 squared, or 1.21.
    // A factor of exactly 1 or one that is not finite reports no navigation.
    const float f = std::pow(1.1f, exponent);
    if (std::isfinite(f) && f > 0.0f && f != 1.0f) {
      out.kind = WheelNav::Kind::Zoom;
      out.factor = f;
    }
    return out;
  };
  // Alt swaps the wheel's role: it zooms when the plain wheel pans and pans when the plain wheel
  // zooms. Both axes are added here, so a turn that arrives as sideways motion still zooms.
  if (latch && !wheel_zooms) return zoom((sum.x + sum.y) / line);
  if (!latch && wheel_zooms) {
    // The plain zooming wheel uses the vertical axis alone; a purely sideways turn does nothing.
    if (sum.y != 0.0f) return zoom(sum.y / line);
    return out;
  }
  if (!std::isfinite(sum.x) || !std::isfinite(sum.y) || (sum.x == 0.0f && sum.y == 0.0f)) return out;
  out.kind = WheelNav::Kind::Pan;
  // A wheel turned away from the user scrolls the content down: the view moves up.
  out.pan = {-sum.x, -sum.y};
  return out;
}

// The angle in degrees, growing clockwise on a screen whose y runs down: (0, 10) gives 90. Within
// 0.0001 points of the centre the direction means nothing and 0 is returned.
float screen_angle(double dx, double dy) {
  if (!std::isfinite(dx) || !std::isfinite(dy) || dx * dx + dy * dy < 1e-8) return 0.0f;
  return float(std::atan2(dy, dx) * 57.29578);
}

// Works from the values at the press, not from the last frame, so rounding errors do not add up.
// Wrapping the difference carries the drag across the 180 seam: from 170 to -170 is -340, which
// wraps to 20. With Shift the result goes to the nearest 15 degrees, so 20 becomes 15.
float rotate_drag_angle(const RotateDrag& d, ui::Vec2 p, bool shift) {
  const float a = screen_angle(double(p.x) - d.cx, double(p.y) - d.cy);
  float diff = wrap_rotation(a - d.start_angle);
  if (!std::isfinite(diff)) diff = 0.0f;
  float r = d.start_rotation + diff;
  if (!std::isfinite(r)) r = d.start_rotation;
  if (shift) {
    const float q = std::round(r / 15.0f) * 15.0f;
    r = std::isfinite(q) ? wrap_rotation(q) : 0.0f;
  }
  return wrap_rotation(r);
}

namespace {

// What a zoom drag keeps from its press: the screen point, the document point under it, and the
// zoom that later frames scale from.
struct ZoomDrag {
  ui::Vec2 start;
  Point anchor;
  float start_zoom = 1.0f;
};

}  // namespace

bool navigate(BrevantoApp& app, ui::Context& ctx, View& v, const ViewXform& x, std::size_t slot, bool primary,
              Tool tool, const NavGesture& g, const Mods& mods) {
  const prefs::Preferences& p = *app.session->prefs;
  const float ppp = guarded(ctx.input().pixels_per_point);
  bool took = false;
  // 1. Wheel and trackpad over the canvas.
  {
    const ui::Id latch_id = view_id(app.canvas, "qv-wheel-alt", slot);
    bool latch = false;
    if (bool* stored = ctx.memory().get_temp<bool>(latch_id)) latch = *stored;
    const WheelNav w = wheel_read(ctx.input().events, p.general.zoom_with_scroll_wheel, ctx.wheel_line_points(),
                                  x.screen.height(), latch);
    // The latch is stored for each view slot and even when the pointer is not over the canvas, so
    // the next frame reads the state the last wheel event left.
    ctx.memory().insert_temp(latch_id, latch);
    if (g.hovered && w.kind == WheelNav::Kind::Zoom && g.pointer) {
      const float before = v.zoom;
      float z = before * w.factor;
      if (!std::isfinite(z)) z = 1.0f;
      zoom_about(v, x, ppp, z, *g.pointer);
      if (v.zoom != before) ctx.request_repaint();
    } else if (g.hovered && w.kind == WheelNav::Kind::Pan) {
      const auto d = doc_delta(x, w.pan.x, w.pan.y);
      if (std::isfinite(d[0]) && std::isfinite(d[1])) {
        // Moving the content one way moves the centre the other way, hence the subtraction; the
        // same holds for each pan below.
        v.center = {float(v.center[0] - d[0]), float(v.center[1] - d[1])};
        ctx.request_repaint();
      }
    }
  }
  // 2. The trackpad's rotate gesture (touch devices that report multi-finger gestures)
  // turns the active document's view.
  const bool active_view = primary && app.session->active && *app.session->active == slot;
  // The turn applies only in the primary view of the active document, so a second view of it does
  // not add the same turn again.
  if (const auto turn = rotate_view::trackpad_delta(ctx.input().gesture_rotation,
                                                    p.enhanced_controls.rotate_view_with_trackpad);
      turn && active_view) {
    const float turned = v.rotation + *turn;
    if (std::isfinite(turned)) {
      v.rotation = rotate_view::wrap(turned);
      ctx.request_repaint();
    }
  }
  // 3. The Hand Tool (chosen, held, or the middle button), with its flick.
  const bool hand = ui_tools::traits(tool).pans_view || g.middle;
  // The primary flag is part of the id, so gestures replayed by navigate_points do not share the
  // window's flick.
  const ui::Id flick_id = view_id(app.canvas, "qv-flick", slot).with(std::uint64_t(primary));
  // The flick records the drag while the button is held, also in frames without motion,
  // and glides only after the release.
  const bool panning = hand && (g.holding || g.dragged);
  // The flick is called on frames without a pan too, with no motion, because that is when it can
  // glide.
  if (const auto off = flick_pan::frame(ctx, flick_id, panning, p.tools.enable_flick_panning,
                                        panning ? g.delta.x : 0.0f, panning ? g.delta.y : 0.0f);
      off || panning) {
    const ui::Vec2 d = off ? ui::Vec2{(*off)[0], (*off)[1]} : g.delta;
    const auto dd = doc_delta(x, d.x, d.y);
    if (std::isfinite(dd[0]) && std::isfinite(dd[1])) {
      v.center = {float(v.center[0] - dd[0]), float(v.center[1] - dd[1])};
      // Without overscroll the view is held to its limits, and a clamp that took effect also ends
      // the glide, which would otherwise keep pushing against the edge.
      if (!p.tools.overscroll &&
          clamp_view(v, x.screen.width() / (x.aspect > 0.0f ? x.aspect : 1.0f), x.screen.height(), ppp)) {
        ctx.request_repaint();
        flick_pan::stop(ctx, flick_id);
      }
    }
  }
  if (hand) {
    ctx.set_cursor_icon(g.dragged ? ui::CursorIcon::Grabbing : ui::CursorIcon::Grab);
    // Only a pointer gesture counts as taken; a glide that merely continues leaves the frame free.
    return g.started || g.dragged || g.stopped || g.clicked;
  }
  // 4. The Rotate View Tool.
  if (ui_tools::traits(tool).rotates_view) {
    const ui::Id id = ui::Id::from_salt("rotate-view-drag");
    // Escape (no modifiers) and a double or triple click with the chosen tool turn the
    // view back to 0.
    if (ui_tools::traits(app.ui.tool).rotates_view) {
      const bool escape = ctx.input().count_and_consume_key(ui::Modifiers::none(), ui::Key::Escape) > 0;
      if ((escape && v.rotation != 0.0f) || (g.clicked && g.double_clicked)) {
        v.rotation = 0.0f;
        ctx.memory().remove_temp<RotateDrag>(id);
        ctx.request_repaint();
        return true;
      }
    }
    if (g.started) {
      // A press origin outside the canvas rectangle is replaced by the current pointer as the
      // start of the turn.
      const bool inside = g.origin && g.origin->x >= x.screen.min.x && g.origin->x <= x.screen.max.x &&
                          g.origin->y >= x.screen.min.y && g.origin->y <= x.screen.max.y;
      const std::optional<ui::Vec2> o = inside ? g.origin : g.pointer;
      if (o) {
        const ui::Vec2 c = x.screen.center();
        ctx.memory().insert_temp(id, RotateDrag{c.x, c.y, screen_angle(double(o->x) - c.x, double(o->y) - c.y),
                                                v.rotation});
      }
    }
    if (RotateDrag* d = ctx.memory().get_temp<RotateDrag>(id)) {
      const float before = v.rotation;
      // The release frame is applied as well, so the last bit of motion is not lost; the stored
      // drag is removed only afterwards.
      if (g.pointer && (g.dragged || g.stopped)) v.rotation = rotate_drag_angle(*d, *g.pointer, mods.shift);
      if (g.stopped) ctx.memory().remove_temp<RotateDrag>(id);
      // The turned view shows in the next pass; a held button over a resting pointer turns
      // nothing and asks for no pass.
      if (!(v.rotation == before) || g.started || g.stopped) ctx.request_repaint();
      took = true;
    }
    ctx.set_cursor_icon(g.dragged ? ui::CursorIcon::Grabbing : ui::CursorIcon::Grab);
    return took || g.started || g.dragged || g.stopped || g.clicked;
  }
  // 5, 6. The Zoom Tool: a click steps the zoom, a drag zooms continuously.
  if (ui_tools::traits(tool).zooms_view) {
    const ToolInput& ti = app.canvas.tools;
    const ui::Id id = ui::Id::from_salt("zoom-tool-drag");
    if (g.started && g.origin) ctx.memory().insert_temp(id, ZoomDrag{*g.origin, x.to_doc({g.origin->x, g.origin->y}), v.zoom});
    if (ZoomDrag* d = ctx.memory().get_temp<ZoomDrag>(id)) {
      if (g.pointer && (g.dragged || g.stopped)) {
        const float zoom_before = v.zoom;
        const std::array<float, 2> centre_before = v.center;
        const float dx = g.pointer->x - d->start.x;
        if (std::isfinite(dx)) {
          // Every 100 points to the right double the zoom and every 100 to the left halve it: from
          // 1, a drag of 150 gives about 2.83 before the limits. The exponent is clamped so that a
          // very long drag stays finite.
          const float z = limit_zoom(d->start_zoom * std::exp2(std::clamp(dx / 100.0f, -40.0f, 40.0f)),
                                     v.doc_size[0], v.doc_size[1]);
          v.zoom = z;
          ViewXform after = x;
          after.scale = z / ppp;
          after.center = v.center;
          const auto q = after.to_screen({float(d->anchor.x), float(d->anchor.y)});
          // The anchor is held at the place of the press, not under the moving pointer, so the
          // picture grows and shrinks around the point first pressed.
          const auto dd = doc_delta(after, double(d->start.x) - q[0], double(d->start.y) - q[1]);
          v.center = {float(v.center[0] - dd[0]), float(v.center[1] - dd[1])};
          // Only a drag that changed the view asks for the pass that shows it: a held button
          // over a resting pointer zooms nothing.
          if (!(v.zoom == zoom_before) || !(v.center[0] == centre_before[0]) || !(v.center[1] == centre_before[1]) ||
              g.stopped)
            ctx.request_repaint();
        }
      }
      if (g.stopped) ctx.memory().remove_temp<ZoomDrag>(id);
      took = true;
    }
    if (g.clicked && g.origin) {
      int dir = 1;
      // A held zoom tool fixes the direction by itself; Alt reverses the click only when the
      // zoom-in tool is not the held one.
      if (ti.temporary == Temporary::ZoomOut)
        dir = -1;
      else if (ti.temporary != Temporary::ZoomIn && mods.alt)
        dir = -1;
      const Point d = x.to_doc({g.origin->x, g.origin->y});
      const float z = zoom_levels::step(dir, v.doc_size, v.zoom);
      // Either the clicked point becomes the centre of the view, or it stays under the pointer.
      if (p.tools.zoom_clicked_point_to_center) {
        v.zoom = z;
        v.center = {float(d.x), float(d.y)};
      } else {
        zoom_about(v, x, ppp, z, *g.origin);
        v.zoom = z;
      }
      // A click sets the zoom outright, so a fit or fill still waiting is dropped.
      v.fit_pending = v.fill_pending = false;
      ctx.request_repaint();
      took = true;
    }
    return took || g.started || g.dragged || g.stopped;
  }
  return false;
}

bool navigate_points(BrevantoApp& app, ui::Context& ctx, Tool tool, std::span<const ToolEvent> events,
                     const Mods& mods) {
  if (!ui_tools::traits(tool).pans_view && !ui_tools::traits(tool).zooms_view &&
      !ui_tools::traits(tool).rotates_view)
    return false;
  const std::optional<std::size_t> slot = app.session->active;
  // The transform is taken once for the whole list. The events carry document positions, and
  // mapping them through a view that the earlier events had already moved would feed each pan back
  // into the next delta.
  const std::optional<ViewXform> x = ViewXform::active(app);
  if (!slot || *slot >= app.ui.views.size() || !x) return false;
  View& v = app.ui.views[*slot];
  // The gesture as the canvas's pointer reading makes it: a press, a drag once the pointer
  // has moved past the threshold, and a release that ends the drag or is a click.
  std::optional<ui::Vec2> origin;
  ui::Vec2 last{0.0f, 0.0f};
  bool dragging = false;
  for (const ToolEvent& e : events) {
    const std::array<float, 2> s = x->to_screen({static_cast<float>(e.x), static_cast<float>(e.y)});
    // A point that cannot be placed on the screen is skipped and leaves the press, the drag state
    // and the last position as they were.
    if (!std::isfinite(s[0]) || !std::isfinite(s[1])) continue;
    const ui::Vec2 p{s[0], s[1]};
    NavGesture g;
    g.pointer = p;
    if (e.kind == ToolEvent::Kind::Press) {
      origin = p;
      last = p;
      dragging = false;
    } else if (!origin) {
      continue;  // moves and a release without a press move nothing, as with a mouse
    } else if (e.kind == ToolEvent::Kind::Drag) {
      // Motion below the threshold keeps the press a possible click, so its release zooms a step
      // instead of ending a drag.
      if (!dragging && std::hypot(p.x - origin->x, p.y - origin->y) >= kDragThreshold) dragging = g.started = true;
      g.dragged = dragging;
    } else if (dragging) {
      g.stopped = true;
    } else {
      g.clicked = true;
    }
    g.origin = origin;
    g.holding = dragging && e.kind != ToolEvent::Kind::Release;
    // The delta runs from the previous event, not from the press, because navigate adds it to a
    // centre that has already moved.
    if (g.dragged || g.stopped) g.delta = {p.x - last.x, p.y - last.y};
    last = p;
    // Not the primary view's frame: the wheel, the trackpad's rotation and the flick's
    // glide stay the window's own.
    (void)navigate(app, ctx, v, *x, *slot, false, tool, g, mods);
    if (e.kind == ToolEvent::Kind::Release) origin.reset();
  }
  ctx.request_repaint();
  // With a view tool and an active view the list counts as handled even when no event changed
  // anything.
  return true;
}

}  // namespace brevanto::interface::canvas
