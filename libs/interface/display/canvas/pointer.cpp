#include "interface/display/canvas/pointer.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <variant>

#include "doc/model/document.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/kit/widgets/canvas_popup.hpp"
#include "interface/display/canvas/cursors.hpp"
#include "interface/display/canvas/drag.hpp"
#include "interface/display/canvas/gestures.hpp"
#include "interface/display/canvas/hold_keys.hpp"
#include "interface/display/canvas_state/live_stroke.hpp"
#include "interface/display/canvas/navigation.hpp"
#include "interface/display/canvas/tool_event.hpp"
#include "interface/display/canvas/tool_menu.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/display/canvas/stylus_feed.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/ui_state.hpp"
#include "ui/memory.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas {

namespace {

// The gesture of the primary button on a view, from its press to its release.
struct Press {
  ui::Vec2 origin;
  Mods mods;
  bool sent = false;     // the press event went to tool_event
  bool dragging = false; // past the drag threshold
  bool middle = false;
  bool secondary = false;  // the secondary button's Alt drag of the brush resize
};

struct AltWatch {
  bool armed = false;
  ui::Vec2 pos;
  bool pending = false;
};

// Super is the platform Cmd key here; the command bit is Ctrl.
Mods mods_of(const ui::Modifiers& m) { return {m.alt, m.ctrl, m.shift, m.super_, m.ctrl}; }

bool inside(const ui::Rect& r, ui::Vec2 p) { return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y; }
// Whether another layer of the interface lies over the point, above the window this view
// is drawn in: an extra document window, a canvas popup or menu, a floating window or the
// palette's backdrop takes presses there, not the canvas's tools.
// The canvas's own menus count only while open: the toolkit still reports a menu closed in
// the previous pass (by its row's click) at its place for one pass.
bool pointer_covered(const ui::Context& ctx, const CanvasState& cs, ui::Vec2 p) {
  const std::optional<ui::LayerId> top = ctx.layer_at(p);
  const ImGuiWindow* here = ImGui::GetCurrentWindow();
  if (!top || here == nullptr || here->RootWindow == nullptr || top->id == ui::Id{here->RootWindow->ID}) return false;
  if (top->id == canvas_popup::tool_menu_id()) return cs.popups.menu.has_value();
  if (top->id == canvas_popup::layer_menu_id()) return cs.popups.layer_menu.has_value();
  return true;
}

// The press that closes the Stroke Options popup from the canvas, and the rest of its drag
// up to the release of every button, never reach a tool: true while the canvas must leave
// this pass's pointer input alone. The popup is closed here when it is still open, or was
// closed earlier in this pass by the same press (its button draws before the canvas).
struct StrokePopupDismissal {
  std::optional<std::uint64_t> pass;
  bool held = false;
};

bool stroke_popup_dismissal(BrevantoApp& app, ui::Context& ctx, bool over_view) {
  constexpr ui::PointerButton kButtons[] = {ui::PointerButton::Primary, ui::PointerButton::Secondary,
                                            ui::PointerButton::Middle};
  bool pressed = false, held = false;
  for (const ui::PointerButton b : kButtons) {
    pressed = pressed || ctx.input().pointer_pressed(b);
    held = held || ctx.input().pointer_down(b);
  }
  const std::uint64_t pass = ctx.pass_number();
  bool dismissing = false;
  if (app.ui.stroke_editor && pressed && over_view) {
    app.ui.stroke_editor.reset();
    ctx.request_repaint();
    dismissing = true;
  } else if (!app.ui.stroke_editor && pressed && over_view) {
    const auto* open = ctx.memory().get_temp<std::uint64_t>(stroke_editor_open_pass_id());
    dismissing = open != nullptr && *open == pass;
  }
  const ui::Id id = ui::Id::from_salt("stroke-popup-canvas-dismissal");
  StrokePopupDismissal d = ctx.memory().get_temp<StrokePopupDismissal>(id) ? *ctx.memory().get_temp<StrokePopupDismissal>(id)
                                                                         : StrokePopupDismissal{};
  if (dismissing) d.held = true;
  bool out = false;
  if (d.held) {
    d.held = held;
    d.pass = pass;
    out = true;
  } else {
    out = d.pass == pass;
  }
  ctx.memory().insert_temp(id, d);
  return out;
}

// The tool that a drag of the middle button works as (the Hand), or `tool` when no tool's
// traits name one.
Tool middle_drag_tool(Tool tool) { return ui_tools::tool_with(&ui_tools::ToolTraits::middle_drag).value_or(tool); }

Tool frame_tool(const BrevantoApp& app, const Mods& m) { return event_tool(app, m); }

void alt_click_watch(BrevantoApp& app, ui::Context& ctx, const ui::Rect& area, std::size_t slot, Tool tool) {
  const ui::InputState& in = ctx.input();
  if (ctx.toolkit_button_down(ui::PointerButton::Primary) || ctx.toolkit_button_down(ui::PointerButton::Secondary) ||
      ctx.toolkit_button_down(ui::PointerButton::Middle))
    return;
  AltWatch& w = ctx.memory().temp_or_default<AltWatch>(view_id(app.canvas, "qv-alt-grab", slot));
  bool left = false;
  for (const ui::Event& e : in.events)
    if (std::holds_alternative<ui::event::PointerGone>(e)) left = true;
  const std::optional<ui::Vec2> p = left ? std::nullopt : in.pointer_pos();
  w.pending = w.pending || (w.armed && left);
  const bool dialogs = !app.ui.dialogs.empty();
  if (w.pending && p && inside(area, *p)) {
    w.pending = false;
    if (!dialogs && in.focused) {
      app.ui.status = std::string(i18n::t(kAltClickMessage));
      app.ui.status_is_error = true;
    }
  }
  const ui::Modifiers m = in.modifiers;
  const ui::Rect shrunk{{area.min.x + 8.0f, area.min.y + 8.0f}, {area.max.x - 8.0f, area.max.y - 8.0f}};
  const bool alt_tool = ui_tools::traits(tool).alt_click;
  const bool alt_alone = (m.alt || app.canvas.tools.latched.alt) && !m.ctrl && !m.super_;
  if (!left && !dialogs && p && inside(shrunk, *p) && alt_alone && alt_tool) {
    w.armed = true;
    w.pos = *p;
  } else {
    w.armed = false;
  }
}

ToolEvent event_at(const ViewXform& x, ToolEvent::Kind k, ui::Vec2 p) {
  const Point d = x.to_doc({p.x, p.y});
  return {k, d.x, d.y, 1.0f};
}

bool finite(const ToolEvent& e) { return std::isfinite(e.x) && std::isfinite(e.y); }

// A secondary click first takes back the last point the tool placed (a polygon's, with the
// lassos); true when it removed one.
bool pointer_secondary_undo(BrevantoApp& app, Tool tool) {
  if (app.ui.transform && !app.ui.transform->warp) return false;  // the transform's menu
  const ui_tools::ToolModule* owner = ui_tools::module_of(tool);
  return owner != nullptr && owner->secondary_undo != nullptr && owner->secondary_undo(app, tool);
}

// What a double (or triple) click of the primary button finishes or edits, at document
// point `p`. The Lasso's own double click is handled by its frame.
void pointer_multi_click(BrevantoApp& app, Tool tool, std::array<double, 2> p) {
  const ClickHooks& h = app.canvas.tools.clicks;
  if (app.ui.transform) {
    if (h.transform_commit) h.transform_commit(app);
    return;
  }
  // What the tool's module finishes (the Crop tool commits its pending crop, the lassos
  // close their outline).
  if (const ui_tools::ToolModule* owner = ui_tools::module_of(tool); owner != nullptr && owner->double_click)
    owner->double_click(app, tool, p);
}

}  // namespace

bool secondary_button_erases(const BrevantoApp& app, Tool tool, bool command) {
  return !command && ui_tools::traits(tool).secondary_erase &&
         app.session->prefs->tools.right_click_with_painting_tools == prefs::RightClickPaint::Erase;
}

void tool_input(BrevantoApp& app, ui::Ui& ui, View& v, const ViewXform& x, std::size_t slot, bool primary) {
  ui::Context& ctx = ui.ctx();
  Session& s = *app.session;
  CanvasState& cs = app.canvas;
  ToolInput& ti = cs.tools;
  const bool active = s.active && *s.active == slot;
  // An armed dialog eyedropper takes the primary view's presses.
  const PointerHooks& hooks = ti.pointer;
  if (primary && active && hooks.dialog_sampler && hooks.dialog_sampler(app, ctx, x)) return;
  // A workspace on top that owns the canvas's pointer (Select and Mask: its brush records
  // strokes) leaves no tool to edit the document meanwhile.
  if (hooks.dialog_owns_pointer && hooks.dialog_owns_pointer(app)) return;
  // What the tool's keys, clicks and events write on the status line is the tool's text,
  // gone with its tool.
  const ToolStatus said(app.ui, app.ui.tool);
  const ui::InputState& in = ctx.input();
  const ui::Rect area = x.screen;
  if (primary && active) {
    const std::optional<ui::Vec2> at = in.pointer_pos();
    if (stroke_popup_dismissal(app, ctx, at && inside(area, *at) && !pointer_covered(ctx, cs, *at))) return;
  }
  // The temporary tool of the hold keys, for the primary view. A marquee, lasso or shape
  // drag keeps its tool.
  if (primary) {
    const bool keep = ti.drag && ti.drag->kind == DragKind::ToolDrag &&
                      ui_tools::traits(ti.drag->tool).hold_keeps;
    ti.temporary = hold_keys::for_frame(app, ctx, keep);
    if (ti.drag && keep) ti.drag->released[5] = hold_keys::reposition_held(app, ctx) ? 1 : 0;
  }
  const Mods frame_mods = effective(mods_of(in.modifiers), ti.latched);
  const Tool tool = frame_tool(app, frame_mods);
  const ui::Id press_id = view_id(app.canvas, "qv-canvas-press", slot);
  Press* press = ctx.memory().get_temp<Press>(press_id);
  const std::optional<ui::Vec2> pointer = in.pointer_pos();

  // The frame's gesture from the raw events, in order.
  // Over the scrollbars (as the previous frame found) the wheel still navigates, and the
  // tools leave presses alone.
  const bool* bars_flag = ctx.memory().get_temp<bool>(view_id(app.canvas, "qv-canvas-bars-hover", slot));
  const bool over_bars = bars_flag != nullptr && *bars_flag;
  NavGesture g;
  const bool over_view = pointer && inside(area, *pointer) && !pointer_covered(ctx, cs, *pointer);
  g.hovered = over_view || over_bars;
  g.pointer = pointer;
  if (primary && active) {
    cs.pointer_doc.reset();
    if (over_view) {
      const Point d = x.to_doc({pointer->x, pointer->y});
      cs.pointer_doc = std::array<double, 2>{d.x, d.y};
    }
    // A readout the dock made this pass from another place (compared by bits, so that a
    // NaN place cannot ask for passes without end) is drawn again at once.
    auto bits = [](const std::optional<std::array<double, 2>>& p) {
      return p ? std::optional(std::array{std::bit_cast<std::uint64_t>((*p)[0]), std::bit_cast<std::uint64_t>((*p)[1])})
               : std::nullopt;
    };
    if (cs.info_read && bits(cs.info_pointer) != bits(cs.pointer_doc)) ctx.request_repaint();
    cs.info_read = false;
  }
  std::vector<ToolEvent> events;  // the tool events of this frame
  std::vector<Mods> event_mods;
  // The pointer's moves without a button: the magnetic lasso's live segment follows them.
  std::vector<ToolEvent> hover_moves;
  auto send = [&](ToolEvent e, const Mods& m) {
    if (!finite(e)) return;
    events.push_back(e);
    event_mods.push_back(m);
  };
  Tool press_tool = tool;
  bool moved_after_press = false;
  // A release acts with the keys held when the button went up, also when a key was let go
  // later in the same frame.
  std::optional<Mods> release_mods;
  for (const ui::Event& ev : in.events) {
    // Presses on a layer over the view (an open canvas popup among them) are that layer's.
    if (const auto* b = std::get_if<ui::event::PointerButtonEv>(&ev); b && b->pressed && !press && pointer_covered(ctx, cs, b->pos))
      continue;
    if (const auto* b = std::get_if<ui::event::PointerButtonEv>(&ev);
        b && b->pressed && b->button == ui::PointerButton::Secondary && active && !press && inside(area, b->pos) &&
        !over_bars) {
      const Mods m = effective(mods_of(b->modifiers), ti.latched);
      // With Alt and a brush-type tool the secondary button drags the brush's size and
      // hardness (the on-canvas resize) instead of opening the menu.
      if (m.alt && hooks.brush_resize_for && hooks.brush_resize_for(frame_tool(app, m)) && !cs.live) {
        ti.pending_brush_resize = true;
        press_tool = frame_tool(app, m);
        ctx.memory().insert_temp(press_id, Press{b->pos, m, true, false, false, true});
        press = ctx.memory().get_temp<Press>(press_id);
        send(event_at(x, ToolEvent::Kind::Press, b->pos), m);
        continue;
      }
      // With "tools.rightClickWithPaintingTools" set to erase, the secondary button paints
      // an erasing stroke with the Brush or the Eraser (Command keeps the picker away).
      const Tool erasing = frame_tool(app, m);
      if (secondary_button_erases(app, erasing, m.command) && !cs.live) {
        ti.pending_erase = true;
        press_tool = erasing;
        ctx.memory().insert_temp(press_id, Press{b->pos, m, true, false, false, true});
        press = ctx.memory().get_temp<Press>(press_id);
        send(event_at(x, ToolEvent::Kind::Press, b->pos), m);
        continue;
      }
      // A context-menu press: the menu suited to the tool and the place.
      if (pointer_secondary_undo(app, frame_tool(app, m))) continue;
      const Point d = x.to_doc({b->pos.x, b->pos.y});
      canvas_tool_menu::secondary_press(app, ctx, frame_tool(app, m), m.command, {b->pos.x, b->pos.y}, {d.x, d.y});
      continue;
    }
    if (const auto* b = std::get_if<ui::event::PointerButtonEv>(&ev)) {
      const bool nav_button = b->button == ui::PointerButton::Primary || b->button == ui::PointerButton::Middle;
      const bool resize_release = !b->pressed && press && press->secondary && b->button == ui::PointerButton::Secondary;
      if (press && press->secondary && b->button != ui::PointerButton::Secondary) continue;
      if (!nav_button && !resize_release) continue;
      if (b->pressed && !press && inside(area, b->pos) && !over_bars) {
        // A press in a view whose document is not active only makes it active (the
        // document area does that); it starts nothing here.
        if (!active) continue;
        const Mods m = effective(mods_of(b->modifiers), ti.latched);
        press_tool = frame_tool(app, m);
        ctx.memory().insert_temp(press_id, Press{b->pos, m, false, false, b->button == ui::PointerButton::Middle});
        press = ctx.memory().get_temp<Press>(press_id);
        g.origin = b->pos;
        if (!press->middle && ui_tools::traits(press_tool).immediate_press) {
          press->sent = true;
          send(event_at(x, ToolEvent::Kind::Press, b->pos), m);
        }
      } else if (!b->pressed && press) {
        g.origin = press->origin;
        const Mods m = effective(mods_of(b->modifiers), ti.latched);
        release_mods = m;
        if (press->dragging) {
          g.stopped = true;
        } else {
          g.clicked = true;
          // A click close in time and place to the previous one completes a double click.
          struct LastClick {
            double time = -1.0;
            ui::Vec2 pos;
          };
          LastClick& last = ctx.memory().temp_or_default<LastClick>(view_id(app.canvas, "qv-canvas-click", slot));
          const double now = ImGui::GetTime();
          const ImGuiIO& io = ImGui::GetIO();
          g.double_clicked = last.time >= 0.0 && now - last.time <= double(io.MouseDoubleClickTime) &&
                             std::hypot(b->pos.x - last.pos.x, b->pos.y - last.pos.y) <= io.MouseDoubleClickMaxDist;
          last = {now, b->pos};
          if (!press->sent && !press->middle) {
            press->sent = true;
            send(event_at(x, ToolEvent::Kind::Press, press->origin), press->mods);
          }
        }
        if (press->sent) {
          // A tool that takes one drag point a frame gets it at the frame's end, and only
          // while the button is held: when the pointer moved in the frame the button went
          // up in, the point it went up at comes first, or a drag whose moves and release
          // came within one frame (a machine short of time) would end where it began.
          if (!is_freehand_tool(press_tool) && moved_after_press)
            send(event_at(x, ToolEvent::Kind::Drag, b->pos), frame_mods);
          send(event_at(x, ToolEvent::Kind::Release, b->pos), m);
        }
        moved_after_press = false;
        ctx.memory().remove_temp<Press>(press_id);
        press = nullptr;
      }
    } else if (const auto* mv = std::get_if<ui::event::PointerMoved>(&ev)) {
      if (!press) {
        if (const ui_tools::ToolModule* owner = ui_tools::module_of(tool);
            active && owner != nullptr && owner->takes_hover != nullptr && owner->takes_hover(app, tool))
          if (const ToolEvent e = event_at(x, ToolEvent::Kind::Drag, mv->pos); finite(e)) hover_moves.push_back(e);
        continue;
      }
      g.origin = press->origin;
      if (!press->dragging && std::hypot(mv->pos.x - press->origin.x, mv->pos.y - press->origin.y) >= kDragThreshold) {
        press->dragging = true;
        g.started = true;
        if (!press->sent && !press->middle) {
          press->sent = true;
          send(event_at(x, ToolEvent::Kind::Press, press->origin), press->mods);
        }
      }
      if (press->dragging) g.dragged = true;
      // A press already sent (a brush or marquee press) drags from the first movement.
      if ((press->dragging || press->sent) && press->sent && is_freehand_tool(press_tool))
        send(event_at(x, ToolEvent::Kind::Drag, mv->pos), frame_mods);
      if (press->sent) moved_after_press = true;
    }
  }
  if (press && !is_freehand_tool(press_tool) && press->sent && pointer && moved_after_press)
    send(event_at(x, ToolEvent::Kind::Drag, *pointer), frame_mods);
  g.middle = press ? press->middle : false;
  g.holding = press != nullptr && press->dragging;
  // The pointer motion of the frame while dragged, for the Hand Tool.
  if (g.dragged || g.stopped) {
    const ui::Id last_id = view_id(app.canvas, "qv-canvas-last", slot);
    const ui::Vec2 before = ctx.memory().get_temp<ui::Vec2>(last_id) ? *ctx.memory().get_temp<ui::Vec2>(last_id)
                                                                      : (g.origin ? *g.origin : *pointer);
    if (pointer) {
      g.delta = {pointer->x - before.x, pointer->y - before.y};
      ctx.memory().insert_temp(last_id, *pointer);
    }
  } else if (g.origin) {
    ctx.memory().insert_temp(view_id(app.canvas, "qv-canvas-last", slot), *g.origin);
  }
  // 1. Navigation.
  const bool navigated = navigate(app, ui.ctx(), v, x, slot, primary, g.middle ? middle_drag_tool(tool) : tool, g,
                                  release_mods.value_or(frame_mods));
  if (!active) return;
  // 2. The Alt-click watch.
  if (primary) alt_click_watch(app, ctx, area, slot, tool);
  if (navigated) return;
  // The tools' keys and upkeep (the lassos' and the pen path's), before the frame's clicks.
  for (const ui_tools::ToolModule& m : ui_tools::tool_modules())
    if (m.frame_keys != nullptr) m.frame_keys(app, ctx);
  // 6. The tool events, in order; a live stroke is fed once for the frame's batch. With a
  // pen in use each press and drag is replayed with the pen sample that came with it, and
  // takes the pen's pressure through the pressure curve (full pressure with pressure off).
  std::vector<std::optional<tablet::Sample>> pen_samples;
  stylus::Stylus* pen = cs.pen.get();
  if (pen != nullptr && (!pen->frame_samples.empty() || pen->feed()->current())) {
    std::size_t n = 0;
    for (const ToolEvent& e : events) n += e.kind != ToolEvent::Kind::Release ? 1 : 0;
    pen_samples = stylus::samples_for(n, pen->frame_samples, pen->feed()->current());
  }
  const double frame_ms = ctx.input().time * 1000.0;
  cs.feeding_batch = true;
  for (std::size_t i = 0, k = 0; i < events.size(); ++i) {
    if (events[i].kind != ToolEvent::Kind::Drag) {
      cs.feeding_batch = false;
      feed_live_stroke(app);
    }
    if (pen != nullptr) {
      pen->now_ms = frame_ms;
      if (!pen_samples.empty() && events[i].kind != ToolEvent::Kind::Release) {
        pen->interpolated = pen_samples[k++];
        const std::optional<tablet::Sample> s = pen->sample();
        events[i].pressure = s ? s->pressure : 1.0f;
      }
    }
    tool_event(app, events[i], event_mods[i]);
    cs.feeding_batch = events[i].kind == ToolEvent::Kind::Drag;
  }
  if (pen != nullptr) pen->interpolated.reset();
  cs.feeding_batch = false;
  // The frame's moves without a button, replayed as one batch (the magnetic lasso traces
  // them once), then what the tools do after the frame's events.
  if (const ui_tools::ToolModule* owner = ui_tools::module_of(app.ui.tool);
      owner != nullptr && owner->pointer != nullptr && !hover_moves.empty()) {
    cs.feeding_batch = true;
    for (const ToolEvent& e : hover_moves) (void)owner->pointer(app, e, frame_mods);
    cs.feeding_batch = false;
  }
  for (const ui_tools::ToolModule& m : ui_tools::tool_modules())
    if (m.frame_events_done != nullptr) m.frame_events_done(app);
  // The canvas of this pass was drawn before its tool events ran their commands (a click's
  // fill, a release's gradient or background erasing): another pass at once shows what they
  // changed, which an idle window would otherwise show only at the next input.
  if (!events.empty()) ctx.request_repaint();
  // A double click finishes or edits the tool's work; then the tools' frame ends (the
  // Lasso's modifiers, focus, keys and double click).
  if (g.double_clicked && g.origin) {
    const Point d = x.to_doc({g.origin->x, g.origin->y});
    pointer_multi_click(app, tool, {d.x, d.y});
  }
  for (const ui_tools::ToolModule& m : ui_tools::tool_modules())
    if (m.frame_end != nullptr) m.frame_end(app, ctx, frame_mods, g.double_clicked);
  if (cs.live) {
    feed_live_stroke(app);
    ctx.request_repaint_after(0.016);
  }
  // The cursor of the tool.
  if (pointer && inside(area, *pointer) && !over_bars) show_cursor(app, ui, x, tool, frame_mods);
}

}  // namespace brevanto::interface::canvas
