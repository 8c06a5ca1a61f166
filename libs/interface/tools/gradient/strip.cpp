/*
 * Draws a gradient's stops as draggable markers and turns pointer gestures and field edits into
 * stop commands on a layer or on the current preset. Each frame the strip reads the fill into
 * sorted lists, draws it with the pending edit applied to a copy, then reads input against the
 * unedited lists, so indices match what a command will act on. A drag lives across frames as a
 * marker in temporary memory plus pending parameters in the live state; its release sends one
 * command. The editor re-reads the fill after the strip, as that call may have changed it.
 */
#include "interface/tools/gradient/strip.hpp"

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "color/color.hpp"
#include "compose/content/gradient.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/paint/gradient_fill_cmds.hpp"
#include "engine/presets/gradients.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/dialog_doors.hpp"
#include "interface/kit/widgets/placed_log.hpp"
#include "interface/tools/gradient/live.hpp"
#include "interface/tools/gradient/rows.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::gradient_ui {

namespace {
namespace strip_impl {

using presets::gradients::order_key;

std::uint8_t byte01(float v) {
  // Written as a negated comparison so that NaN also gives 0; converting NaN to an integer would
  // be undefined. In range, 0.5 becomes 127.5 and rounds to 128.
  if (!(v > 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::round(std::min(v, 1.0f) * 255.0f));
}

ui::Color32 opaque_rgb(const std::array<float, 4>& c) { return ui::Color32::opaque(byte01(c[0]), byte01(c[1]), byte01(c[2])); }

bool is_gradient(const Fill& f) { return std::holds_alternative<Fill::Gradient>(f.value); }

std::array<float, 4> rgba_of(const BrevantoApp& app, bool background) {
  const auto& c = background ? app.session->tool.background : app.session->tool.foreground;
  return {c[0], c[1], c[2], c[3]};
}

// "layer" added in layer mode.
json::Value for_sink(const Sink& sink, json::Value params) {
  // `params` is a by-value copy, so the caller's object stays as it was. An existing "layer" is
  // overwritten, and a value that is not an object passes through unchanged.
  if (sink.layer)
    if (json::Object* o = params.if_object()) o->insert_or_assign("layer", json::Value(sink.layer->value));
  return params;
}

std::string_view command_of(const Sink& sink) { return sink.layer ? "gradient.fill.stop" : "gradient.presets.stop"; }

std::size_t count_of(const StopLists& l, Marker::Kind k) {
  switch (k) {
    case Marker::Kind::Color: return l.colors.size();
    case Marker::Kind::Opacity: return l.opacity.size();
    // n colour stops have n - 1 gaps. The test for fewer than two keeps the unsigned subtraction
    // from wrapping round on an empty list.
    case Marker::Kind::Midpoint: return l.colors.size() < 2 ? 0 : l.colors.size() - 1;
  }
  return 0;
}

// The stored marker under a key, or none.
std::optional<Marker> get_marker(ui::Context& ctx, ui::Id key) {
  if (const Marker* m = ctx.memory().get_temp<Marker>(key)) return *m;
  return std::nullopt;
}

}  // namespace strip_impl
}  // namespace

using namespace strip_impl;

json::Value number(float v) {
  if (!std::isfinite(v)) return json::Value(nullptr);
  // The float's own shortest digits, so that 0.3f travels as 0.3 rather than as the
  // double 0.30000001192092896.
  std::string text;
  json::append_f32(text, v);
  // Starts as the plain widening, which from_chars leaves in place if it cannot parse the text.
  double d = double(v);
  (void)std::from_chars(text.data(), text.data() + text.size(), d);
  return json::Value(d);
}

std::optional<Fill> Sink::fill(BrevantoApp& app) const {
  Session& s = *app.session;
  if (layer) {
    const DocState* st = s.active_state();
    if (st == nullptr) return std::nullopt;
    const Layer* l = st->doc->layer(*layer);
    const Fill* f = l ? l->content.get_if<Fill>() : nullptr;
    if (f == nullptr || !is_gradient(*f)) return std::nullopt;
    // Returned by value, so editing the result cannot touch the document.
    return *f;
  }
  const auto& fg = s.tool.foreground;
  const auto& bg = s.tool.background;
  // Only red, green and blue of the tool colours go in; their alpha is left out.
  auto [colours, opacity] = presets::state_of(s).gradient.fill_stops({fg[0], fg[1], fg[2]}, {bg[0], bg[1], bg[2]});
  Fill::Gradient g;
  g.stops = std::move(colours);
  g.opacity_stops = std::move(opacity);
  g.align = true;
  return Fill{std::move(g)};
}

std::optional<StopLists> stop_lists(const Fill& fill) {
  const auto* g = std::get_if<Fill::Gradient>(&fill.value);
  if (g == nullptr) return std::nullopt;
  StopLists out;
  for (const auto& [t, c] : g->stops) {
    const auto rgb = c.to_rgb();
    out.colors.push_back({t, {rgb[0], rgb[1], rgb[2], c.alpha}});
  }
  // Sorting here gives the indices of Marker and of the stop commands their meaning, so code that
  // works with indices must use these lists and not the fill's own order.
  presets::gradients::sort_stops(out.colors);
  out.opacity = g->opacity_stops;
  presets::gradients::sort_stops(out.opacity);
  if (out.opacity.empty()) out.opacity = {{0.0f, 1.0f}, {1.0f, 1.0f}};
  // Not reordered with the colours: entry i belongs to the gap after the i-th sorted colour stop,
  // and the list may be shorter than the number of gaps.
  out.midpoints = g->midpoints;
  return out;
}

// Inverse of t_of inside the bar. For a strip from x 0 to 216 the bar runs from 8 to 208, so t
// 0.25 is drawn at x 58.
float StripGeometry::x_of(float t) const { return bar.min.x + std::clamp(t, 0.0f, 1.0f) * bar.width(); }
float StripGeometry::t_of(float x) const {
  const float t = (x - bar.min.x) / std::max(bar.width(), 1.0f);
  // The finite test comes first because clamp would let NaN through.
  return std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
}
StripGeometry StripGeometry::of(ui::Rect rect) {
  return {{{rect.min.x + 8.0f, rect.min.y + 16.0f}, {rect.max.x - 8.0f, rect.min.y + 40.0f}}};
}

std::optional<float> midpoint_location(const StopLists& lists, std::size_t i) {
  // Adding to i, instead of subtracting from the size, keeps the test right for an empty list.
  if (i + 1 >= lists.colors.size()) return std::nullopt;
  const float a = lists.colors[i].first, d = lists.colors[i + 1].first - a;
  if (!(d > 0.001f)) return std::nullopt;
  // A gap without a stored midpoint uses its middle. The stored value is a fraction of the gap,
  // not of the bar: stops at 0.2 and 0.6 with 0.25 put the diamond at 0.3.
  const float m = i < lists.midpoints.size() ? lists.midpoints[i] : 0.5f;
  return std::clamp(a + d * m, 0.0f, 1.0f);
}

// The order of the tests settles overlaps: a colour stop wins over a midpoint at the same x, and
// among coinciding stops the lowest index wins. y grows downwards, so "below the bar" means a
// larger y.
std::optional<Marker> hit_test(const StripGeometry& g, const StopLists& lists, bool layer, ui::Vec2 p) {
  if (p.y > g.bar.max.y) {
    if (p.y >= g.bar.max.y + 3.0f)
      for (std::size_t i = 0; i < lists.colors.size(); ++i)
        if (std::fabs(g.x_of(lists.colors[i].first) - p.x) <= 6.0f) return Marker{Marker::Kind::Color, i};
    if (layer)
      for (std::size_t i = 0; i + 1 < lists.colors.size(); ++i)
        if (const auto m = midpoint_location(lists, i); m && std::fabs(g.x_of(*m) - p.x) <= 4.0f)
          return Marker{Marker::Kind::Midpoint, i};
    return std::nullopt;
  }
  if (p.y < g.bar.min.y) {
    for (std::size_t i = 0; i < lists.opacity.size(); ++i)
      if (std::fabs(g.x_of(lists.opacity[i].first) - p.x) <= 6.0f) return Marker{Marker::Kind::Opacity, i};
  }
  return std::nullopt;
}

std::optional<json::Value> drag_params(const StripGeometry& g, const StopLists& lists, Marker m, ui::Vec2 p) {
  const float t = g.t_of(p.x);
  // With the bar from 16 to 40 inside a strip 58 high, these limits lie at 68 and -10 from the
  // strip's top, which is 10 points beyond either edge. Leaving sideways never counts as off.
  const bool off = p.y > g.bar.max.y + 28.0f || p.y < g.bar.min.y - 26.0f;
  const auto index = json::Value(std::uint64_t(m.index));
  switch (m.kind) {
    case Marker::Kind::Color:
      if (m.index >= lists.colors.size()) return std::nullopt;
      // Needs three stops so that two remain. With only two, a marker pulled off the strip keeps
      // moving along the bar instead.
      if (off && lists.colors.size() >= 3) return json::Object{{"action", "delete"}, {"index", index}};
      return json::Object{{"action", "move"}, {"index", index}, {"location", number(t)}};
    case Marker::Kind::Opacity:
      // Opacity follows the same rules as colour; "kind" is what tells the command which of the
      // two lists the index refers to.
      if (m.index >= lists.opacity.size()) return std::nullopt;
      if (off && lists.opacity.size() >= 3)
        return json::Object{{"action", "delete"}, {"kind", "opacity"}, {"index", index}};
      return json::Object{{"action", "move"}, {"kind", "opacity"}, {"index", index}, {"location", number(t)}};
    case Marker::Kind::Midpoint: {
      if (m.index + 1 >= lists.colors.size()) return std::nullopt;
      const float a = lists.colors[m.index].first, b = lists.colors[m.index + 1].first;
      // Turns the bar position into a fraction of the gap: stops at 0.2 and 0.6 with t 0.3 give
      // 0.25. Dragging past a neighbour stops at 0.05 or 0.95, and the lower bound on the gap
      // avoids dividing by zero for coinciding stops.
      const float f = std::clamp((t - a) / std::max(b - a, 0.0001f), 0.05f, 0.95f);
      return json::Object{{"action", "midpoint"}, {"index", index}, {"location", number(f)}};
    }
  }
  return std::nullopt;
}

json::Value add_params(const StripGeometry& g, ui::Vec2 p) {
  const float t = g.t_of(p.x);
  // The bar's own halves count too: a click on its upper half adds an opacity stop, one on its
  // lower half a colour stop.
  if (p.y < (g.bar.min.y + g.bar.max.y) * 0.5f)
    return json::Object{{"action", "add"}, {"kind", "opacity"}, {"location", number(t)}};
  return json::Object{{"action", "add"}, {"location", number(t)}};
}

// Predicts the index from the fill as it was before the command, so callers must compute it before
// running the command and store it only on success. Passing the edited fill would count the moved
// or added stop twice.
std::optional<Marker> selection_after_edit(const Fill* fill, const json::Value& params, std::optional<Marker> selection) {
  if (fill == nullptr) return selection;
  const auto lists = stop_lists(*fill);
  if (!lists) return selection;
  const json::Value* kind_v = params.find("kind");
  const bool opacity = kind_v && kind_v->if_string() && *kind_v->if_string() == "opacity";
  const Marker::Kind kind = opacity ? Marker::Kind::Opacity : Marker::Kind::Color;
  std::vector<float> locations;
  if (opacity)
    for (const auto& s : lists->opacity) locations.push_back(s.first);
  else
    for (const auto& s : lists->colors) locations.push_back(s.first);
  const json::Value* action_v = params.find("action");
  const std::string* action = action_v ? action_v->if_string() : nullptr;
  if (action == nullptr) return selection;
  if (*action == "delete") return Marker{kind, 0};
  if (*action != "add" && *action != "move") return selection;
  const json::Value* loc_v = params.find("location");
  // number() writes null for a value that is not finite; that ends here with no marker, and the
  // callers then leave the stored selection alone.
  if (loc_v == nullptr || !loc_v->is_number()) return std::nullopt;
  // Compares in the key that also sorts the stops, so that ties are judged exactly as the sort
  // judges them.
  const std::int32_t l = order_key(static_cast<float>(loc_v->if_number()->as_f64()));
  std::size_t n = 0;
  const json::Value* index_v = params.find("index");
  const std::optional<std::uint64_t> moved = index_v && index_v->is_number() ? index_v->if_number()->as_u64() : std::nullopt;
  // A usable index marks a move of an existing stop; without one the edit is treated as an
  // addition. `moved` being set also guarantees that `index_v` is not null.
  if (moved && index_v->if_number()->is_integer()) {
    // The new index is the number of other stops that end up before the moved one. With stops at
    // 0, 0.5 and 1, moving stop 0 to 0.7 counts only the one at 0.5, giving index 1. On a tie,
    // stops that had a lower index stay ahead.
    for (std::size_t i = 0; i < locations.size(); ++i) {
      if (i == *moved) continue;
      const std::int32_t k = order_key(locations[i]);
      if (k < l || (k == l && i < *moved)) ++n;
    }
  } else {
    // An added stop goes after its equals: with stops at 0, 0.5 and 1, adding at 0.5 counts two
    // and gives index 2.
    for (const float f : locations)
      if (order_key(f) <= l) ++n;
  }
  return Marker{kind, n};
}

ui::Id strip_key(const BrevantoApp& app, const Sink& sink) {
  const ui::Id base = ui::Id::from_salt("gradient-stops-drag");
  // The closing "preset" and "layer" parts keep the two kinds of strip from sharing a drag or a
  // selection.
  if (!sink.layer) return base.with("preset");
  const DocState* st = app.session->active_state();
  // The document's id is part of the key, so equal layer ids in two documents keep separate state;
  // without an active document 0 takes its place.
  return base.with(sink.layer->value).with(st ? st->doc->id.value : std::uint64_t{0}).with("layer");
}
ui::Id selection_key(ui::Id strip) { return strip.with("selected"); }

Fill drawn_fill(BrevantoApp& app, const Sink& sink, const Fill& fill) {
  const LiveGradient& lg = live(app);
  const json::Value* pending = nullptr;
  // Each kind of strip looks only at its own pending edit, and a layer strip ignores one that
  // belongs to another layer, so a drag previews on the right gradient alone.
  if (!sink.layer && lg.preset_edit) pending = &*lg.preset_edit;
  if (sink.layer && lg.layer_edit && lg.layer_edit->layer == *sink.layer && lg.layer_edit->params)
    pending = &*lg.layer_edit->params;
  if (pending == nullptr) return fill;
  auto edited = gradient_fill_cmds::apply_stop(fill, *pending, rgba_of(app, false), rgba_of(app, true));
  return edited ? std::move(*edited) : fill;
}

namespace {
namespace strip_impl {

void draw_strip(ui::Ui& ui, const StripGeometry& g, const Fill& shown, const StopLists& lists, bool layer,
                std::optional<Marker> highlighted) {
  const Tokens tk = Tokens::get(ui.ctx());
  ui::Painter p = ui.paint();
  const ui::Rect& bar = g.bar;
  widgets::checker(p, bar, 5.0f);
  Fill unreversed = shown;
  // The markers sit at the stored locations, so the ramp is drawn without its reversal; otherwise
  // the colours would not line up with the stops beneath them.
  if (auto* gr = std::get_if<Fill::Gradient>(&unreversed.value)) gr->reverse = false;
  if (const auto ramp = Ramp::create(unreversed)) {
    ui::Color32 prev{};
    // 65 samples make 64 quads. The first pass only fills `prev`; from then on each quad takes the
    // previous sample on its left edge and the new one on its right, so neighbouring quads meet
    // without a step.
    for (int k = 0; k <= 64; ++k) {
      const float t = float(k) / 64.0f;
      const auto v = ramp->sample(t);
      const ui::Color32 c = ui::Color32::from_straight(byte01(v[0]), byte01(v[1]), byte01(v[2]), byte01(v[3]));
      if (k > 0) p.quad({{g.x_of(float(k - 1) / 64.0f), bar.min.y}, {g.x_of(t), bar.max.y}}, {prev, c, c, prev});
      prev = c;
    }
  }
  p.rect_stroke(bar, 0.0f, 1.0f, tk.control_border);
  // An empty `highlighted` equals no marker, so nothing is lit when there is neither a drag nor a
  // selection.
  auto marker_colour = [&](Marker m) { return highlighted == m ? tk.accent : tk.text_muted; };
  for (std::size_t i = 0; i < lists.colors.size(); ++i) {
    const float x = g.x_of(lists.colors[i].first);
    const ui::Color32 mc = marker_colour({Marker::Kind::Color, i});
    p.triangle({x, bar.max.y + 1.0f}, {x + 5.0f, bar.max.y + 5.0f}, {x - 5.0f, bar.max.y + 5.0f}, mc);
    const ui::Rect sq{{x - 5.0f, bar.max.y + 5.0f}, {x + 5.0f, bar.max.y + 15.0f}};
    // Shows the colour without its alpha, so a transparent stop still has a visible swatch.
    p.rect_filled(sq, 0.0f, opaque_rgb(lists.colors[i].second));
    p.rect_stroke(sq, 0.0f, 1.0f, mc);
  }
  if (layer)
    for (std::size_t i = 0; i + 1 < lists.colors.size(); ++i) {
      const auto m = midpoint_location(lists, i);
      // Skips the gaps that hit_test skips as well, so no diamond is drawn that cannot be grabbed.
      if (!m) continue;
      const float x = g.x_of(*m), y = bar.max.y;
      const bool lit = highlighted == Marker{Marker::Kind::Midpoint, i};
      const ui::Vec2 pts[4] = {{x, y + 3.0f}, {x + 3.0f, y + 6.0f}, {x, y + 9.0f}, {x - 3.0f, y + 6.0f}};
      const ui::Color32 fillc = lit ? tk.accent : tk.text_faint;
      // The diamond is filled as two triangles that share the vertical diagonal from pts[0] to
      // pts[2].
      p.triangle(pts[0], pts[1], pts[2], fillc);
      p.triangle(pts[0], pts[2], pts[3], fillc);
      p.polyline(pts, 1.0f, tk.text_faint, true);
    }
  for (std::size_t i = 0; i < lists.opacity.size(); ++i) {
    const float x = g.x_of(lists.opacity[i].first);
    const ui::Color32 mc = marker_colour({Marker::Kind::Opacity, i});
    p.triangle({x, bar.min.y - 1.0f}, {x + 5.0f, bar.min.y - 5.0f}, {x - 5.0f, bar.min.y - 5.0f}, mc);
    const ui::Rect sq{{x - 5.0f, bar.min.y - 15.0f}, {x + 5.0f, bar.min.y - 5.0f}};
    // The opacity becomes a grey level, black for 0 and white for 1. A value that is not finite
    // counts as 0, which keeps the conversion to a byte defined.
    const float o = std::isfinite(lists.opacity[i].second) ? std::clamp(lists.opacity[i].second, 0.0f, 1.0f) : 0.0f;
    // Rounds down, unlike byte01: 0.5 gives 127 here.
    const auto level = static_cast<std::uint8_t>(std::floor(255.0f * o));
    p.rect_filled(sq, 0.0f, ui::Color32::opaque(level, level, level));
    p.rect_stroke(sq, 0.0f, 1.0f, mc);
  }
}

// Runs one stop command; true on success. The strip discards the error text.
bool run_stop(BrevantoApp& app, const Sink& sink, const json::Value& params) {
  return run_logged(app, command_of(sink), for_sink(sink, params));
}

}  // namespace strip_impl
}  // namespace

void stop_strip(BrevantoApp& app, ui::Ui& ui, const Sink& sink, const Fill& fill) {
  if (!is_gradient(fill)) return;
  ui::Context& ctx = ui.ctx();
  ui::Memory& memory = ctx.memory();
  LiveGradient& lg = live(app);
  const ui::Id drag_key = strip_key(app, sink), sel_key = selection_key(drag_key);
  // With at least 120 points of width the bar is never narrower than 104, even when the panel has
  // less room.
  const float width = std::max(ui.available_rect().width(), 120.0f);
  const ui::Response r = ui.allocate({width, kStripHeight}, ui::Sense::click_and_drag());
  ui.report(r, ui::Role::Slider, i18n::t("Gradient stops"));
  color_dialogs::log_place(ctx, lg.strip_place, r.rect);
  const StripGeometry g = StripGeometry::of(r.rect);
  // `shown` carries the pending edit and is only drawn; `committed` is what hits and drags are
  // measured against. Measuring a drag against `shown` would apply its move again on top of the
  // last one.
  const Fill shown = drawn_fill(app, sink, fill);
  const auto shown_lists = stop_lists(shown);
  const auto committed = stop_lists(fill);
  if (!shown_lists || !committed) return;
  const std::optional<Marker> dragged = get_marker(ctx, drag_key);
  // A dragged marker takes the highlight over the selected one. Drawing comes before the gestures,
  // so a change made further down appears at the next draw.
  draw_strip(ui, g, shown, *shown_lists, sink.is_layer(), dragged ? dragged : get_marker(ctx, sel_key));

  // Replaces the pending edit whole, since drag parameters hold the full target and not a step. No
  // parameters clears it, but for a layer only if the pending edit is that layer's.
  auto set_pending = [&](std::optional<json::Value> params) {
    if (!sink.layer) {
      lg.preset_edit = std::move(params);
      return;
    }
    if (!params) {
      if (lg.layer_edit && lg.layer_edit->layer == *sink.layer) lg.layer_edit.reset();
      return;
    }
    lg.layer_edit = LayerEdit{"gradient.fill.stop", *sink.layer, for_sink(sink, std::move(*params))};
  };
  // Hands out the pending edit and ends the preview in one go. The resets are needed because a
  // moved-from optional still holds a value.
  auto take_pending = [&]() -> std::optional<json::Value> {
    std::optional<json::Value> out;
    if (!sink.layer) {
      out = std::move(lg.preset_edit);
      lg.preset_edit.reset();
    } else if (lg.layer_edit && lg.layer_edit->layer == *sink.layer) {
      out = std::move(lg.layer_edit->params);
      lg.layer_edit.reset();
    }
    return out;
  };
  const auto pointer = ctx.input().pointer_pos();
  // 1. Drag start on a marker.
  if (r.drag_started) {
    // Tests where the button went down, not where the pointer is now: it may already have left the
    // marker by the time the drag is recognised.
    const ImVec2 press = ImGui::GetIO().MouseClickedPos[0];
    if (const auto hit = hit_test(g, *committed, sink.is_layer(), {press.x, press.y})) {
      // Stored in two places: the drag key lasts until release, while the selection key stays and
      // decides which rows the editor shows.
      memory.insert_temp<Marker>(drag_key, *hit);
      memory.insert_temp<Marker>(sel_key, *hit);
    }
  }
  // 2. The pending edit follows the pointer.
  if (const auto m = get_marker(ctx, drag_key); m && r.dragged && pointer)
    set_pending(drag_params(g, *committed, *m, *pointer));
  // 3. Drag end: the one command of the drag.
  if (r.drag_stopped && get_marker(ctx, drag_key)) {
    memory.remove_temp<Marker>(drag_key);
    // Without pending parameters, as when the marker no longer exists, the release sends nothing.
    if (auto params = take_pending()) {
      // Must come before run_stop, while `fill` still has the old order of stops.
      const std::optional<Marker> next = selection_after_edit(&fill, *params, get_marker(ctx, sel_key));
      json::Value sent = *params;
      // Layer edits were stored with "layer" already in them; it is taken out here because
      // run_stop adds it for the sink.
      if (json::Object* o = sent.if_object()) o->erase("layer");
      if (run_stop(app, sink, sent) && next) memory.insert_temp<Marker>(sel_key, *next);
    }
    // Ends the frame's handling so that the release cannot also select or add a stop.
    return;
  }
  // This drag did not start on a marker, so any edit still pending for this strip is dropped
  // without a command.
  if (r.drag_stopped) (void)take_pending();
  // 4. Double click on a colour stop opens its colour.
  if (r.double_clicked && pointer) {
    const auto hit = hit_test(g, *committed, sink.is_layer(), *pointer);
    // A double click that hits another kind of marker, or nothing, goes on to the click handling
    // below.
    if (hit && hit->kind == Marker::Kind::Color) {
      memory.insert_temp<Marker>(sel_key, *hit);
      if (sink.layer)
        edit_stop_color(app, *sink.layer, hit->index);
      else
        preset_stop_color(app, hit->index);
      return;
    }
  }
  // 5. A click selects or adds.
  if ((r.clicked || r.double_clicked) && pointer) {
    if (const auto hit = hit_test(g, *committed, sink.is_layer(), *pointer)) {
      memory.insert_temp<Marker>(sel_key, *hit);
      return;
    }
    // An added stop becomes the selection once its command succeeds; after a failure the old
    // selection stays.
    const json::Value params = add_params(g, *pointer);
    const std::optional<Marker> next = selection_after_edit(&fill, params, get_marker(ctx, sel_key));
    if (run_stop(app, sink, params) && next) memory.insert_temp<Marker>(sel_key, *next);
  }
}

void stops_editor_for(BrevantoApp& app, ui::Ui& ui, const Sink& sink, const Fill& fill) {
  ui::Context& ctx = ui.ctx();
  ui::Memory& memory = ctx.memory();
  const ui::Id sel_key = selection_key(strip_key(app, sink));
  // The default marker is colour stop 0. It has to be stored before the strip is drawn so that the
  // strip can highlight it.
  if (!get_marker(ctx, sel_key)) memory.insert_temp<Marker>(sel_key, Marker{});
  stop_strip(app, ui, sink, fill);
  // Read again because the strip may just have run a command; `fill` could describe stops that
  // have since moved or gone.
  const std::optional<Fill> now = sink.fill(app);
  if (!now) return;
  const auto lists = stop_lists(*now);
  if (!lists) return;
  const Marker m = get_marker(ctx, sel_key).value_or(Marker{});
  // The selection can outlive its stop, for instance when the gradient changes elsewhere. It is
  // forgotten here, before any list is indexed with it, and the next call starts again from colour
  // stop 0.
  if (m.index >= count_of(*lists, m.kind)) {
    memory.remove_temp<Marker>(sel_key);
    return;
  }
  const Tokens tk = Tokens::get(ctx);
  const std::string i = std::to_string(m.index);
  const json::Value index(std::uint64_t(m.index));
  if (m.kind == Marker::Kind::Midpoint) {
    const float mid = m.index < lists->midpoints.size() ? lists->midpoints[m.index] : 0.5f;
    // The row shows percent and the command takes a fraction, so a typed 25 is sent as 0.25. The
    // index in the row's id keeps one marker's unfinished typing out of another's field.
    if (const auto v = properties_panel::numeric_row(ui, "midpoint-" + i, "Midpoint", {5.0f, 95.0f}, "%", mid * 100.0f))
      (void)run_stop(app, sink, json::Object{{"action", "midpoint"}, {"index", index}, {"location", number(*v / 100.0f)}});
    return;
  }
  const bool colour = m.kind == Marker::Kind::Color;
  if (colour) {
    properties_panel::row_label(ui, "Color");
    ImGui::SameLine(0.0f, 0.0f);
    const ui::Response r = ui.allocate({88.0f, 24.0f}, ui::Sense::click_only());
    ui.report(r, ui::Role::ColorButton, i18n::t("Color"));
    ui::Painter p = ui.paint();
    p.rect_stroke(r.rect, tk.radius_control, 1.0f, tk.control_border);
    const ui::Rect inner{{r.rect.min.x + 2.0f, r.rect.min.y + 2.0f}, {r.rect.max.x - 2.0f, r.rect.max.y - 2.0f}};
    p.rect_filled(inner, 0.0f, opaque_rgb(lists->colors[m.index].second));
    if (r.hovered) ImGui::SetTooltip("%s", std::string(i18n::t("Color")).c_str());
    if (r.clicked) {
      if (sink.layer)
        edit_stop_color(app, *sink.layer, m.index);
      else
        preset_stop_color(app, m.index);
    }
  } else {
    // Opacity is sent in percent as typed, unlike locations, which are divided by 100: a field
    // value of 40 travels as 40.
    const float o = lists->opacity[m.index].second;
    if (const auto v = properties_panel::numeric_row(ui, "opacity-" + i, "Opacity", {0.0f, 100.0f}, "%", o * 100.0f))
      (void)run_stop(app, sink,
                     json::Object{{"action", "opacity"}, {"kind", "opacity"}, {"index", index}, {"opacity", number(*v)}});
  }
  const std::string_view kind_text = colour ? "color" : "opacity";
  const float location = colour ? lists->colors[m.index].first : lists->opacity[m.index].first;
  if (const auto v = properties_panel::numeric_row(ui, std::string(kind_text) + "-location-" + i, "Location",
                                                   {0.0f, 100.0f}, "%", location * 100.0f)) {
    const json::Value params =
        json::Object{{"action", "move"}, {"kind", kind_text}, {"index", index}, {"location", number(*v / 100.0f)}};
    // Read once more because the opacity row above may have run a command since `now` was taken.
    const std::optional<Fill> before = sink.fill(app);
    const std::optional<Marker> next = selection_after_edit(before ? &*before : nullptr, params, m);
    if (run_stop(app, sink, params)) {
      if (next) memory.insert_temp<Marker>(sel_key, *next);
      // After a move `lists` and `m` describe the old order, so the Delete button below must not
      // use them in this frame.
      return;
    }
  }
  // An empty cell as wide as the labels lines the button up with the fields above.
  ImGui::Dummy(ImVec2(properties_panel::kLabelWidth, 1.0f));
  ImGui::SameLine(0.0f, 0.0f);
  // Keeps the same minimum of two stops per kind as deleting by drag.
  const bool can_delete = count_of(*lists, m.kind) > 2;
  ImGui::BeginDisabled(!can_delete);
  const bool clicked = icons::button_with_icon_size(ui, "trash", false, "Delete", 24.0f, 12.0f).clicked;
  ImGui::SameLine(0.0f, 4.0f);
  ImGui::TextUnformatted(std::string(i18n::t("Delete")).c_str());
  ImGui::EndDisabled();
  if (clicked && can_delete) {
    (void)run_stop(app, sink, json::Object{{"action", "delete"}, {"kind", kind_text}, {"index", index}});
    // Dropped whether or not the command succeeded. The next call selects colour stop 0, even if
    // an opacity stop was deleted.
    memory.remove_temp<Marker>(sel_key);
  }
  ImGui::Dummy(ImVec2(1.0f, 4.0f));
}

void edit_stop_color(BrevantoApp& app, LayerId layer, std::size_t index) {
  const std::optional<Fill> f = Sink::of_layer(layer).fill(app);
  const auto lists = f ? stop_lists(*f) : std::nullopt;
  // The index is checked against a fresh read of the layer, which may have lost the stop, its
  // gradient or itself since the caller looked.
  if (!lists || index >= lists->colors.size()) return;
  live(app).last_click.reset();
  const auto& c = lists->colors[index].second;
  (void)dialog_doors::color_picker_for_command(app, "Color Picker (Stop Color)", {c[0], c[1], c[2]},
                                               "gradient.fill.stop",
                                               json::Object{{"layer", json::Value(layer.value)},
                                                            {"action", "color"},
                                                            {"index", json::Value(std::uint64_t(index))}});
}

void preset_stop_color(BrevantoApp& app, std::size_t index) {
  const std::optional<Fill> f = Sink::preset().fill(app);
  const auto lists = f ? stop_lists(*f) : std::nullopt;
  if (!lists || index >= lists->colors.size()) return;
  // Clears an unfinished strip edit so that drawn_fill goes back to the preset's own stops.
  live(app).preset_edit.reset();
  const auto& c = lists->colors[index].second;
  (void)dialog_doors::color_picker_for_command(app, "Color Picker (Stop Color)", {c[0], c[1], c[2]},
                                               "gradient.presets.stop",
                                               json::Object{{"action", "color"}, {"index", json::Value(std::uint64_t(index))}});
}

std::optional<Widget> Widget::create(const Fill& fill, const Rect& frame) {
  const auto* g = std::get_if<Fill::Gradient>(&fill.value);
  if (g == nullptr) return std::nullopt;
  Widget w;
  for (const auto& [t, c] : g->stops) {
    const auto rgb = c.to_rgb();
    w.stops.push_back({t, {rgb[0], rgb[1], rgb[2], c.alpha}});
  }
  // The same order as in stop_lists, so index i means the same stop on the canvas as in the strip,
  // and the midpoints fit the same gaps.
  presets::gradients::sort_stops(w.stops);
  w.midpoints = g->midpoints;
  const auto [a, b] = brevanto::handles(g->style, frame, g->angle, g->scale, g->offset.first, g->offset.second);
  w.handles = {{{a.x, a.y}, {b.x, b.y}}};
  // Carried along as a flag; the stops above keep their stored locations.
  w.reverse = g->reverse;
  w.style = g->style;
  return w;
}

}  // namespace brevanto::interface::gradient_ui
