/*
 * Lets the user draw and edit gradient fills directly on the canvas. A press starts either an
 * EditDrag on a part of the existing gradient or a CreateDrag, drag_to keeps its pending result up
 * to date, and the release runs one command or treats the gesture as a click. All of this lives in
 * the shared LiveGradient. Until the command runs the session's document stays as it was:
 * display_doc applies the pending change to a copy, and draw_overlay draws the handles, stops and
 * midpoints from the same pending parameters.
 */
#include "interface/tools/gradient/canvas_tool.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "color/blend.hpp"
#include "compose/content/fill_content.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "engine/commands/paint/gradient_fill_cmds.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/live_stroke.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/tools/gradient/live.hpp"
#include "interface/tools/gradient/strip.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "shell/logging/logging.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::gradient_ui {

namespace {
namespace canvas_tool_impl {

json::Value point(Pt p) { return json::Array{number(p[0]), number(p[1])}; }

gradient_fill_cmds::Rgba rgba(const std::array<float, 4>& c) { return {c[0], c[1], c[2], c[3]}; }

// Document distances to points.
float scale_k(const BrevantoApp& app) {
  // Zoom divided by pixels per point: zoom 2 at 2 pixels per point gives 1. Unusable values fall
  // back to 1, and the floor of 0.01 matters because pointer divides by the result.
  const Session& s = *app.session;
  const double zoom = s.active && *s.active < app.ui.views.size() ? app.ui.views[*s.active].zoom : 1.0;
  const double ppp = app.canvas.ppp;
  const double p = std::isfinite(ppp) && ppp > 0.0 ? ppp : 1.0;
  const double k = std::isfinite(zoom) ? zoom / p : 1.0;
  return float(std::max(k, 0.01));
}

// A clock set in the live state takes precedence over the time of the last input; double clicks
// are timed with it.
double now(BrevantoApp& app) {
  const LiveGradient& lg = live(app);
  return lg.clock ? lg.clock() : app.last_input_time;
}

// Maps a stop location to a document point. With reverse the locations run from the end handle to
// the start, so location 0.25 lies three quarters of the way along the line.
Pt at(const Widget& w, float t) {
  const float u = w.reverse ? 1.0f - t : t;
  const Pt a = w.handles[0], b = w.handles[1];
  return {a[0] + (b[0] - a[0]) * u, a[1] + (b[1] - a[1]) * u};
}

float dist(Pt a, Pt b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

bool is_gradient_layer(const Layer& l) {
  const Fill* f = l.content.get_if<Fill>();
  return f != nullptr && std::holds_alternative<Fill::Gradient>(f->value);
}

// The Gradient Tool gets the event: no hold-key tool is held and Cmd does not turn it into
// the Move Tool (it does so outside text editing, as for every tool that does not keep it).
bool gradient_gets(const BrevantoApp& app, const canvas::Mods& m) {
  if (app.canvas.tools.temporary || app.ui.tool != Tool::Gradient) return false;
  return !m.command || app.ui.menu_facts.editing_text;
}

// Clears the command an edit drag was about to send but keeps the drag; other states are
// untouched.
void drop_pending(LiveGradient& lg) {
  if (auto* e = std::get_if<EditDrag>(&lg.drag)) e->params.reset();
}

// The location is filled in for hits on the line only, the index for stops and midpoints only.
struct Hit {
  GradientHit hit;
  float location = 0.0f;
  std::size_t index = 0;
};

// The order of the tests is the priority. Stops at locations 0 and 1 lie under the handles, so the
// handles win there, and the end handle wins over the start when both are in reach. The radius r
// is in document units.
std::optional<Hit> hit_editor(const Widget& w, Pt p, float r) {
  if (dist(w.handles[1], p) <= r) return Hit{GradientHit::End};
  if (dist(w.handles[0], p) <= r) return Hit{GradientHit::Start};
  for (std::size_t i = 0; i < w.stops.size(); ++i)
    if (dist(at(w, w.stops[i].first), p) <= r) return Hit{GradientHit::Stop, 0.0f, i};
  for (std::size_t i = 0; i + 1 < w.stops.size(); ++i) {
    const float d = w.stops[i + 1].first - w.stops[i].first;
    // Stops this close together have no midpoint to grab; draw_overlay skips the same pairs, so
    // nothing undrawn can be hit.
    if (!(d > 1e-4f)) continue;
    // A midpoint is a fraction of the gap between its two stops: 0.25 between stops at 0.2 and 0.6
    // lies at 0.3.
    const float m = i < w.midpoints.size() ? w.midpoints[i] : 0.5f;
    if (dist(at(w, w.stops[i].first + d * m), p) <= r) return Hit{GradientHit::Midpoint, 0.0f, i};
  }
  const auto [t, d] = project(w.handles[0], w.handles[1], p);
  // The projection runs from start to end, so a reversed gradient needs it flipped to become a
  // stop location.
  if (d <= r) return Hit{GradientHit::Line, w.reverse ? 1.0f - t : t};
  return std::nullopt;
}

json::Value with_layer(LayerId layer, json::Object o) {
  o.insert_or_assign("layer", json::Value(layer.value));
  return json::Value(std::move(o));
}

}  // namespace canvas_tool_impl
}  // namespace

using namespace canvas_tool_impl;

// The state is made on first use, so callers need no null check.
LiveGradient& live(BrevantoApp& app) {
  if (!app.gradient) app.gradient = std::make_shared<LiveGradient>();
  return *app.gradient;
}

bool run_logged(BrevantoApp& app, std::string_view id, json::Value params) {
  // Logged before the run, so a command that fails is in the log too.
  logging::log(logging::Level::Info, "brevanto_ui::tools", "tool runs " + std::string(id) + " " + json::write_compact(params));
  return app.run(id, std::move(params)).has_value();
}

// Gives the nearest position on the segment from a to b, as a fraction from 0 to 1, and the
// distance to it. For a segment from (0,0) to (10,0), the point (4,3) gives 0.4 and 3, while
// (13,4) is clamped to the end and gives 1 and 5. A segment of almost no length gives 0 and the
// distance to a.
std::pair<float, float> project(Pt a, Pt b, Pt p) {
  const float dx = b[0] - a[0], dy = b[1] - a[1];
  const float len2 = dx * dx + dy * dy;
  if (!(len2 > 1e-9f)) return {0.0f, dist(p, a)};
  float t = ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / len2;
  t = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
  return {t, dist(p, {a[0] + dx * t, a[1] + dy * t})};
}

// Projects the vector onto the nearest multiple of 45 degrees instead of keeping its length:
// (10,8) becomes (9,9) and (10,3) becomes (10,0). A vector that is almost zero or not finite comes
// back unchanged.
Pt snap45(Pt v) {
  const double x = v[0], y = v[1];
  const double len = std::hypot(x, y);
  if (!std::isfinite(len) || len < 1e-9) return v;
  const double step = std::numbers::pi / 4.0;
  const double a = std::round(std::atan2(y, x) / step) * step;
  const double ux = std::cos(a), uy = std::sin(a);
  const double along = x * ux + y * uy;
  return {float(ux * along), float(uy * along)};
}

// The layer is returned as a copy, with its fill frame and the document's rectangle, so callers
// may go on using it after a command has changed the document. A hidden gradient layer does not
// count.
std::optional<std::tuple<Layer, Rect, Rect>> active_gradient(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr || !st->active_layer) return std::nullopt;
  const Layer* l = st->doc->layer(*st->active_layer);
  if (l == nullptr || !l->visible || !is_gradient_layer(*l)) return std::nullopt;
  const Rect doc{0, 0, std::int32_t(st->doc->width), std::int32_t(st->doc->height)};
  return std::tuple<Layer, Rect, Rect>{*l, fill_frame(*l, doc), doc};
}

// Asks with no modifiers held, so pointer must check the real ones itself. When the mask is the
// paint target, live editing needs an active gradient layer; with pixels it does not.
bool live_mode(BrevantoApp& app) {
  if (!gradient_gets(app, {}) || app.ui.tool_options.gradient_classic) return false;
  const json::Value target = canvas::paint_target(app);
  const std::string* t = target.if_string();
  if (t == nullptr) return false;
  if (*t == "pixels") return true;
  return *t == "mask" && active_gradient(app).has_value();
}

// Shared by the preview, the overlay and the final command, so all three describe the same
// gradient.
json::Value create_params(const BrevantoApp& app, Pt from, Pt to) {
  const ToolOptions& o = app.ui.tool_options;
  return json::Object{{"from", point(from)},
                      {"to", point(to)},
                      {"style", o.gradient_style},
                      {"reverse", o.gradient_reverse},
                      {"dither", o.gradient_dither},
                      {"opacity", double(o.fill_opacity)},
                      {"mode", label(o.gradient_blend_mode)}};
}

// Works out the fill a command would give without running it or touching the document. Commands
// other than the two handled here, and parameters that are refused, give nothing.
std::optional<Fill> edited_fill(const BrevantoApp& app, const Layer& layer, const Rect& doc_rect,
                                std::string_view command, const json::Value& params) {
  const Fill* f = layer.content.get_if<Fill>();
  if (f == nullptr || !std::holds_alternative<Fill::Gradient>(f->value)) return std::nullopt;
  const auto fg = rgba(app.session->tool.foreground), bg = rgba(app.session->tool.background);
  std::expected<Fill, EngineError> out = std::unexpected(EngineError::invalid_params(command, ""));
  if (command == "gradient.fill.stop")
    out = gradient_fill_cmds::apply_stop(*f, params, fg, bg);
  else if (command == "gradient.fill.set")
    out = gradient_fill_cmds::apply_set(layer, *f, doc_rect, params, fg, bg);
  else
    return std::nullopt;
  if (!out) return std::nullopt;
  const DocState* st = app.session->active_state();
  // With a document open, the result is also put through in_mode for that document's mode.
  return st ? std::move(*out).in_mode(st->doc->mode) : std::move(*out);
}

void drag_to(BrevantoApp& app, Pt p, const canvas::Mods& m) {
  LiveGradient& lg = live(app);
  if (auto* c = std::get_if<CreateDrag>(&lg.drag)) {
    // With Shift the end snaps to a multiple of 45 degrees around the point of the press.
    if (m.shift) {
      const Pt v = snap45({p[0] - c->from[0], p[1] - c->from[1]});
      c->to = {c->from[0] + v[0], c->from[1] + v[1]};
    } else {
      c->to = p;
    }
    return;
  }
  auto* e = std::get_if<EditDrag>(&lg.drag);
  if (e == nullptr) return;
  const float k = scale_k(app);
  // Once the pointer has gone 2 points from the press this stays set, even if it comes back; until
  // then the release counts as a click.
  if (!e->moved && dist(p, e->press) * k >= 2.0f) e->moved = true;
  if (!e->moved) return;
  const auto active = active_gradient(app);
  // If another layer has become active, the pending parameters stay as they were.
  if (!active || std::get<0>(*active).id != e->layer) return;
  const Layer& layer = std::get<0>(*active);
  const auto w = Widget::create(*layer.content.get_if<Fill>(), std::get<1>(*active));
  if (!w) return;
  // These handles come from the document, which the drag has not changed, so each event computes
  // its result afresh and no error builds up.
  const Pt start = w->handles[0], end = w->handles[1];
  // Shift snaps the dragged handle around the opposite one, which stays where it is.
  auto snapped = [&](Pt other) {
    if (!m.shift) return p;
    const Pt v = snap45({p[0] - other[0], p[1] - other[1]});
    return Pt{other[0] + v[0], other[1] + v[1]};
  };
  const std::size_t n = w->stops.size();
  switch (e->hit) {
    case GradientHit::Start:
      e->command = "gradient.fill.set";
      e->params = with_layer(e->layer, {{"from", point(snapped(end))}});
      return;
    case GradientHit::End:
      e->command = "gradient.fill.set";
      e->params = with_layer(e->layer, {{"to", point(snapped(start))}});
      return;
    case GradientHit::Line: {
      // The whole offset since the press is added to both handles, which keeps the line's length
      // and angle.
      const Pt d{p[0] - e->press[0], p[1] - e->press[1]};
      e->command = "gradient.fill.set";
      e->params = with_layer(e->layer, {{"from", point({start[0] + d[0], start[1] + d[1]})},
                                        {"to", point({end[0] + d[0], end[1] + d[1]})}});
      return;
    }
    case GradientHit::Stop: {
      const auto [t, d] = project(start, end, p);
      e->command = "gradient.fill.stop";
      const json::Value index(std::uint64_t(e->index));
      // Pulling a stop more than 36 points off the line deletes it, provided at least two remain.
      // This is decided again at each event, so bringing the stop back turns the deletion into a
      // move.
      if (d * k > 36.0f && n > 2)
        e->params = with_layer(e->layer, {{"action", "delete"}, {"index", index}});
      else
        e->params = with_layer(e->layer, {{"action", "move"}, {"index", index}, {"location", number(w->reverse ? 1.0f - t : t)}});
      return;
    }
    case GradientHit::Midpoint: {
      e->command = "gradient.fill.stop";
      const std::size_t i = e->index;
      const float d = i + 1 < n ? w->stops[i + 1].first - w->stops[i].first : 0.0f;
      // Without a gap to the next stop there is no fraction to compute, and clearing the
      // parameters makes the release send nothing.
      if (!(i + 1 < n && d > 1e-4f)) {
        e->params.reset();
        return;
      }
      const float t = project(start, end, p).first;
      const float u = w->reverse ? 1.0f - t : t;
      // The position becomes a fraction of the gap, kept off both stops: between stops at 0.2 and
      // 0.6, 0.5 gives 0.75, while 0.21 gives 0.025 and is raised to 0.05.
      const float f = std::clamp((u - w->stops[i].first) / d, 0.05f, 0.95f);
      e->params = with_layer(e->layer, {{"action", "midpoint"}, {"index", json::Value(std::uint64_t(i))}, {"location", number(f)}});
      return;
    }
  }
}

bool pointer(BrevantoApp& app, const canvas::ToolEvent& ev, const canvas::Mods& m) {
  LiveGradient& lg = live(app);
  const bool on = gradient_gets(app, m) && live_mode(app);
  // Losing the tool or live mode in the middle of a drag abandons it without running a command,
  // and the event is left to others.
  if (!on) {
    drop_pending(lg);
    lg.drag = std::monostate{};
    return false;
  }
  const Pt p{float(ev.x), float(ev.y)};
  using Kind = canvas::ToolEvent::Kind;
  if (ev.kind == Kind::Press) {
    drop_pending(lg);
    const auto active = active_gradient(app);
    if (active) {
      const Layer& layer = std::get<0>(*active);
      // The reach of 8 points is turned into document units: 4 of them at a scale of 2.
      if (const auto w = Widget::create(*layer.content.get_if<Fill>(), std::get<1>(*active)))
        if (const auto hit = hit_editor(*w, p, 8.0f / scale_k(app))) {
          EditDrag e;
          e.hit = hit->hit;
          e.location = hit->location;
          e.index = hit->index;
          e.layer = layer.id;
          e.press = p;
          lg.drag = std::move(e);
          return true;
        }
    }
    CreateDrag c;
    // With a gradient layer active, a drag that misses its parts redraws that gradient's line;
    // otherwise it makes a new layer.
    c.retarget = active.has_value();
    if (active) c.layer = std::get<0>(*active).id;
    c.from = c.to = p;
    lg.drag = c;
    return true;
  }
  if (ev.kind == Kind::Drag) {
    drag_to(app, p, m);
    return true;
  }
  // Release.
  drag_to(app, p, m);
  // The drag is cleared before any command runs, so the state already reads as idle while the
  // command does its work.
  GradientDrag drag = std::move(lg.drag);
  lg.drag = std::monostate{};
  if (auto* c = std::get_if<CreateDrag>(&drag)) {
    // A line shorter than 2 points is taken as an accidental press and makes nothing.
    if (dist(c->from, c->to) * scale_k(app) < 2.0f) return true;
    if (c->retarget)
      (void)run_logged(app, "gradient.fill.set", with_layer(c->layer, {{"from", point(c->from)}, {"to", point(c->to)}}));
    else
      (void)run_logged(app, "gradient.fill.create", create_params(app, c->from, c->to));
    return true;
  }
  auto* e = std::get_if<EditDrag>(&drag);
  if (e == nullptr) return true;
  if (e->moved) {
    if (e->params) (void)run_logged(app, e->command, std::move(*e->params));
    return true;
  }
  // A click.
  const double t = now(app);
  auto add_stop = [&](float location) {
    (void)run_logged(app, "gradient.fill.stop", with_layer(e->layer, {{"action", "add"}, {"location", number(location)}}));
  };
  std::optional<LastClick>& last = lg.last_click;
  const LastClick click{e->hit, e->location, e->index, t};
  // The first click has nothing to be compared with, so it is only recorded, though on the line it
  // already adds a stop.
  if (!last) {
    last = click;
    if (e->hit == GradientHit::Line) add_stop(e->location);
    return true;
  }
  // Clicks on the line are not paired: each adds a stop, however quickly they follow.
  if (last->hit == e->hit && e->hit == GradientHit::Line) {
    *last = click;
    add_stop(e->location);
    return true;
  }
  if (last->hit == e->hit && e->hit == GradientHit::Midpoint) {
    *last = click;
    return true;
  }
  if (last->hit == e->hit && e->hit == GradientHit::Stop) {
    // Worked out before the last click is overwritten. Both clicks must be on the same stop, so
    // quick clicks on two neighbours do not open the colour editor.
    const bool twice = last->index == e->index && t - last->time <= 0.45;
    *last = click;
    if (twice) edit_stop_color(app, e->layer, e->index);
    return true;
  }
  const bool twice = last->hit == e->hit && t - last->time <= 0.45;
  last = click;
  if (twice && (e->hit == GradientHit::Start || e->hit == GradientHit::End)) {
    const auto active = active_gradient(app);
    const auto w = active ? Widget::create(*std::get<0>(*active).content.get_if<Fill>(), std::get<1>(*active)) : std::nullopt;
    if (w && !w->stops.empty()) {
      // The start handle stands for the first stop, or for the last when the gradient is reversed,
      // and the end handle for the other one.
      const bool first = (e->hit == GradientHit::Start) != w->reverse;
      edit_stop_color(app, e->layer, first ? 0 : w->stops.size() - 1);
    }
  }
  // Reached for the line only when the click before was on something else.
  if (e->hit == GradientHit::Line) add_stop(e->location);
  return true;
}

// Folds everything the preview is built from here into one number, so a new revision, layer,
// command or parameter gives a new key.
std::uint64_t preview_key(std::uint64_t revision, std::uint64_t layer, std::string_view command,
                          const json::Value& params) {
  std::uint64_t h = revision * 0x9E3779B97F4A7C15ull;
  auto feed = [&h](std::string_view text) {
    for (const char c : text) h = h * 31u + static_cast<unsigned char>(c);
  };
  feed(std::to_string(layer));
  feed(command);
  feed(json::write_compact(params));
  constexpr std::uint64_t bit58 = std::uint64_t{1} << 58;
  // The low 58 bits are kept and bit 58 is set, so a key is never zero and always lies from 2^58
  // up to, but not including, 2^59.
  return (h & (bit58 - 1)) | bit58;
}

std::optional<canvas::Shown> display_doc(BrevantoApp& app, std::size_t slot) {
  Session& s = *app.session;
  if (!s.active || *s.active != slot || slot >= s.docs.size()) return std::nullopt;
  LiveGradient& lg = live(app);
  const bool on = live_mode(app);
  // The pending change: (command, layer, params).
  std::optional<std::tuple<std::string, std::uint64_t, json::Value>> change;
  // A new line shorter than one document pixel is not previewed.
  if (const auto* c = std::get_if<CreateDrag>(&lg.drag); c && on && dist(c->from, c->to) >= 1.0f) {
    if (c->retarget)
      change.emplace("gradient.fill.set", c->layer.value, with_layer(c->layer, {{"from", point(c->from)}, {"to", point(c->to)}}));
    else
      change.emplace("gradient.fill.create", kPreviewLayer, create_params(app, c->from, c->to));
  } else if (const auto* e = std::get_if<EditDrag>(&lg.drag); e && on && e->moved && e->params) {
    change.emplace(e->command, e->layer.value, *e->params);
  } else if (lg.layer_edit && lg.layer_edit->params) {
    // A pending layer edit is previewed without asking live_mode, unlike the two drags above.
    change.emplace(lg.layer_edit->command, lg.layer_edit->layer.value, *lg.layer_edit->params);
  }
  if (!change) {
    lg.preview.reset();
    return std::nullopt;
  }
  const DocState& st = s.docs[slot];
  const auto& [command, layer_id, params] = *change;
  const std::uint64_t key = preview_key(st.revision, layer_id, command, params);
  // While nothing changes, repeated calls return the cached document instead of copying and
  // editing again.
  if (lg.preview && lg.preview_key == key) return canvas::Shown{lg.preview, key};
  // The change is made on a copy, so the session's document, its revision and its history are left
  // alone.
  Document copy = *st.doc;
  const Rect doc{0, 0, std::int32_t(copy.width), std::int32_t(copy.height)};
  if (command == "gradient.fill.create") {
    auto made = gradient_fill_cmds::new_layer(s, copy, params);
    if (!made || !is_gradient_layer(*made)) return std::nullopt;
    // The layer takes the same fixed id that went into the key.
    made->id = LayerId{{kPreviewLayer}};
    (void)copy.insert_above(st.active_layer, std::move(*made));
  } else {
    Layer* l = copy.layer_mut(LayerId{{layer_id}});
    if (l == nullptr) return std::nullopt;
    auto edited = edited_fill(app, *l, doc, command, params);
    if (!edited) return std::nullopt;
    l->content = LayerContent(std::move(*edited));
  }
  // A new object replaces the old preview instead of changing it, so a holder of the earlier one
  // still has it intact.
  lg.preview = std::make_shared<const Document>(std::move(copy));
  lg.preview_key = key;
  ++lg.preview_builds;
  return canvas::Shown{lg.preview, key};
}

void draw_overlay(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& x, std::size_t slot) {
  Session& s = *app.session;
  if (!s.active || *s.active != slot || !live_mode(app)) return;
  const DocState* st = s.active_state();
  if (st == nullptr) return;
  LiveGradient& lg = live(app);
  const Rect doc{0, 0, std::int32_t(st->doc->width), std::int32_t(st->doc->height)};
  std::optional<Layer> layer;
  std::optional<Fill> fill;
  std::optional<GradientHit> lit;
  std::size_t lit_index = 0;
  if (const auto* c = std::get_if<CreateDrag>(&lg.drag)) {
    lit = GradientHit::End;
    if (c->retarget) {
      const Layer* l = st->doc->layer(c->layer);
      if (l == nullptr) return;
      layer = *l;
      fill = edited_fill(app, *l, doc, "gradient.fill.set", with_layer(c->layer, {{"from", point(c->from)}, {"to", point(c->to)}}));
    } else {
      auto made = gradient_fill_cmds::new_layer(s, *st->doc, create_params(app, c->from, c->to));
      if (!made || !is_gradient_layer(*made)) return;
      fill = *made->content.get_if<Fill>();
      layer = std::move(*made);
    }
  } else if (const auto* e = std::get_if<EditDrag>(&lg.drag)) {
    const Layer* l = st->doc->layer(e->layer);
    if (l == nullptr || !is_gradient_layer(*l)) return;
    layer = *l;
    // The pending edit is applied here too, so the handles follow the pointer; if it gives no
    // fill, the stored one is drawn.
    if (e->params) fill = edited_fill(app, *l, doc, e->command, *e->params);
    if (!fill) fill = *l->content.get_if<Fill>();
    const json::Value* action = e->params ? e->params->find("action") : nullptr;
    // A stop about to be deleted is already gone from the edited fill, so lighting its index would
    // mark a neighbour.
    if (!(action && action->if_string() && *action->if_string() == "delete")) {
      lit = e->hit;
      lit_index = e->index;
    }
  } else if (const auto a = active_gradient(app)) {
    layer = std::get<0>(*a);
    fill = *layer->content.get_if<Fill>();
  }
  if (!layer || !fill) return;
  // The frame is worked out with the pending fill in place, not with the one stored in the
  // document.
  Layer framed = *layer;
  framed.content = LayerContent(*fill);
  const auto w = Widget::create(*fill, fill_frame(framed, doc));
  if (!w) return;
  auto screen = [&](Pt p) {
    const auto q = x.to_screen(p);
    return ui::Vec2{q[0], q[1]};
  };
  const ui::Vec2 S = screen(w->handles[0]), E = screen(w->handles[1]);
  const Tokens tk = Tokens::get(ui.ctx());
  const ui::Color32 shadow{0, 0, 0, 90}, white = ui::Color32::opaque(255, 255, 255);
  ui::Painter p = ui.paint();
  const ui::Vec2 d{E.x - S.x, E.y - S.y}, perp{-d.y, d.x};
  // A wide translucent dark line under a narrow white one stays visible on both light and dark
  // images.
  auto doubled = [&](std::span<const ui::Vec2> pts, bool closed) {
    p.polyline(pts, 3.0f, shadow, closed);
    p.polyline(pts, 1.5f, white, closed);
  };
  using Style = effects::GradientStyle;
  if (w->style == Style::Radial || w->style == Style::Angle) {
    const float r = std::hypot(d.x, d.y);
    p.circle_stroke(S, r, 3.0f, shadow);
    p.circle_stroke(S, r, 1.5f, white);
  } else if (w->style == Style::Reflected) {
    // The mirrored half is dashed, 5 points drawn and 4 left out: a length of 20 gives dashes at 0
    // to 5, 9 to 14 and 18 to 20. With a length of zero the loop does not run, so nothing is
    // divided by it.
    const ui::Vec2 to{S.x - d.x, S.y - d.y};
    const float len = std::hypot(d.x, d.y);
    for (float at = 0.0f; at < len; at += 9.0f) {
      const float a = at / len, b = std::min(at + 5.0f, len) / len;
      p.line({S.x + (to.x - S.x) * a, S.y + (to.y - S.y) * a}, {S.x + (to.x - S.x) * b, S.y + (to.y - S.y) * b}, 1.5f, white);
    }
  } else if (w->style == Style::Diamond) {
    // The corners lie at equal distances from the start, along the line and across it.
    const ui::Vec2 pts[4] = {{S.x + d.x, S.y + d.y}, {S.x + perp.x, S.y + perp.y}, {S.x - d.x, S.y - d.y}, {S.x - perp.x, S.y - perp.y}};
    doubled(pts, true);
  }
  const ui::Vec2 line[2] = {S, E};
  doubled(line, false);
  if (w->stops.size() >= 2)
    for (std::size_t i = 0; i + 1 < w->stops.size(); ++i) {
      const float gap = w->stops[i + 1].first - w->stops[i].first;
      if (!(gap > 1e-4f)) continue;
      const float m = i < w->midpoints.size() ? w->midpoints[i] : 0.5f;
      const ui::Vec2 c = screen(at(*w, w->stops[i].first + gap * m));
      const ui::Vec2 pts[4] = {{c.x, c.y - 4.5f}, {c.x + 4.5f, c.y}, {c.x, c.y + 4.5f}, {c.x - 4.5f, c.y}};
      p.triangle(pts[0], pts[1], pts[2], ui::Color32{0, 0, 0, 160});
      p.triangle(pts[0], pts[2], pts[3], ui::Color32{0, 0, 0, 160});
      p.polyline(pts, 1.0f, lit == GradientHit::Midpoint && lit_index == i ? tk.accent : white, true);
    }
  for (const auto& [h, c] : {std::pair{GradientHit::Start, S}, std::pair{GradientHit::End, E}}) {
    p.circle_stroke(c, 8.0f, 3.5f, shadow);
    p.circle_stroke(c, 8.0f, 2.0f, lit == h ? tk.accent : white);
  }
  for (std::size_t i = 0; i < w->stops.size(); ++i) {
    const ui::Vec2 c = screen(at(*w, w->stops[i].first));
    const auto& v = w->stops[i].second;
    // A channel that is not finite becomes 0 and the rest are clamped before scaling, so the cast
    // stays in range: 0.5 gives 128.
    auto byte = [](float f) { return static_cast<std::uint8_t>(std::round(std::clamp(std::isfinite(f) ? f : 0.0f, 0.0f, 1.0f) * 255.0f)); };
    p.circle_filled(c, 5.0f, ui::Color32::opaque(byte(v[0]), byte(v[1]), byte(v[2])));
    p.circle_stroke(c, 5.5f, 1.5f, lit == GradientHit::Stop && lit_index == i ? tk.accent : white);
    p.circle_stroke(c, 6.8f, 1.0f, ui::Color32{0, 0, 0, 110});
  }
}

void options_changed(BrevantoApp& app, const ToolOptions& previous) {
  const ToolOptions& o = app.ui.tool_options;
  if (app.ui.tool != Tool::Gradient || o.gradient_classic) return;
  const auto active = active_gradient(app);
  if (!active) return;
  const LayerId id = std::get<0>(*active).id;
  // The blend mode belongs to the layer rather than to its fill, so it goes through a command of
  // its own.
  if (o.gradient_blend_mode != previous.gradient_blend_mode)
    (void)run_logged(app, "layer.setProps", with_layer(id, {{"blend", label(o.gradient_blend_mode)}}));
  // Only the options that differ are sent, together in one command, so the gradient's other
  // settings are not overwritten by the tool's.
  json::Object set;
  if (o.gradient_style != previous.gradient_style) set.emplace("style", o.gradient_style);
  if (o.gradient_reverse != previous.gradient_reverse) set.emplace("reverse", o.gradient_reverse);
  if (o.gradient_dither != previous.gradient_dither) set.emplace("dither", o.gradient_dither);
  if (!set.empty()) (void)run_logged(app, "gradient.fill.set", with_layer(id, std::move(set)));
}

void install(canvas::CanvasState& cs) {
  // This slot is how the canvas reaches display_doc and gets the pending gradient to show.
  cs.slots.previews[std::size_t(canvas::Preview::Gradient)] = display_doc;
}

}  // namespace brevanto::interface::gradient_ui
