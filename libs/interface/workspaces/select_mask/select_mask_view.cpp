/*
 * Turns keys, canvas drags and stored settings into one another through the dialog's JSON
 * parameter map, keeping no state of its own between calls. apply_key and paint write into the
 * map; the query functions read it afresh each time and put a default in place of a malformed
 * value. request_params carries the resolved view mode, opacity and switches into a request for
 * the preview. canvas_brush finds the top dialog's map, draws the cursor and passes the document
 * point on to paint, while fit_view_beside_panel changes the active view and leaves the map alone.
 */
#include "interface/workspaces/select_mask/select_mask_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/filter_preview_records.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::select_mask_view {

namespace {

constexpr std::size_t kRecordedStrokeLimit = 4096;
constexpr std::size_t kRecordedPointLimit = 100000;

const json::Value* param_member(const json::Object& params, std::string_view key) {
  const auto it = params.find(key);
  return it == params.end() ? nullptr : &it->second;
}

bool param_true(const json::Object& params, std::string_view key) {
  const json::Value* v = param_member(params, key);
  return v != nullptr && v->if_bool() != nullptr && *v->if_bool();
}

// A finite number, or nothing.
std::optional<double> finite_param(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  const json::Number* n = v->if_number();
  if (n == nullptr) return std::nullopt;
  const double d = n->as_f64();
  return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// A missing or non-boolean value counts as false, so the first toggle stores true.
void toggle_param(json::Object& params, std::string_view key) {
  params.insert_or_assign(std::string(key), json::Value(!param_true(params, key)));
}

// The size after a [ (smaller) or ] (larger) step: a tenth of it, at least one pixel, in
// 32-bit float, rounded halves away from zero, within 1..1000.
float stepped_brush_size(float s, bool larger) {
  // The one-pixel minimum keeps small brushes moving: at 4 a tenth more is 4.4, which would round
  // back to 4, so 5 is taken instead. At 30 the tenth wins and gives 33. At 1 the smaller step
  // reaches 0 and the clamp returns it to 1.
  const float v = larger ? std::max(s * 1.1f, s + 1.0f) : std::min(s * 0.9f, s - 1.0f);
  return std::clamp(std::round(v), 1.0f, 1000.0f);
}

// The recorded coordinate: rounded to one decimal, halves away from zero.
double tenth_of_pixel(double v) { return std::round(v * 10.0) / 10.0; }

}  // namespace

std::optional<Mode> from_id(std::string_view id) {
  for (const ModeRow& r : kModes)
    if (r.id == id) return r.mode;
  return std::nullopt;
}

// Relies on each Mode value being its row's index in kModes, as row_of does: OnLayers is 6, and (6
// + 1) % 7 gives row 0, OnionSkin.
Mode next(Mode m) { return kModes[(static_cast<std::size_t>(m) + 1) % kModes.size()].mode; }

bool owns(const json::Object& params) {
  const json::Value* c = param_member(params, "__command");
  return c != nullptr && c->if_string() != nullptr && *c->if_string() == kCommand;
}

Mode mode(const json::Object& params) {
  const json::Value* v = param_member(params, "__view");
  const std::string* id = v != nullptr ? v->if_string() : nullptr;
  if (id == nullptr) return Mode::OnionSkin;
  return from_id(*id).value_or(Mode::OnionSkin);
}

bool hides_view(const json::Object& params) { return param_true(params, "__hideView"); }

float opacity(const json::Object& params, Mode m) {
  float v = row_of(m).default_opacity;
  // Each mode has its own entry, so changing one mode's percentage leaves the others as they were.
  // The clamp comes last and covers stored values too: 150 reads as 100.
  if (const json::Value* all = param_member(params, "__opacity"); all != nullptr && all->is_object())
    if (const std::optional<double> d = finite_param(all->find(row_of(m).id))) v = static_cast<float>(*d);
  return std::clamp(v, 0.0f, 100.0f);
}

json::Value request_params(const json::Object& params, json::Value request) {
  // This points into the request itself, so the insertion below edits the very value that is
  // returned.
  json::Object* out = request.if_object();
  if (out == nullptr) return request;
  const Mode m = mode(params);
  // The percentage becomes a fraction here: the onion skin default of 50 is sent as 0.5.
  json::Object view{{"mode", json::Value(row_of(m).id)},
                    {"opacity", json::Value(static_cast<double>(opacity(params, m) / 100.0f))},
                    {"showEdge", json::Value(param_true(params, "__showEdge"))},
                    {"showOriginal", json::Value(param_true(params, "__showOriginal"))}};
  out->insert_or_assign("__view", json::Value(std::move(view)));
  return request;
}

float brush_size(const json::Object& params) {
  const std::optional<double> d = finite_param(param_member(params, "__brushSize"));
  return d ? static_cast<float>(std::clamp(*d, 1.0, 1000.0)) : 30.0f;
}

std::optional<std::array<double, 2>> stroke_point(const json::Value& v) {
  const json::Array* a = v.if_array();
  // Elements after the second are ignored, so [3, 4, 9] gives {3, 4}. Finiteness is not checked
  // here.
  if (a == nullptr || a->size() < 2) return std::nullopt;
  const json::Number* x = (*a)[0].if_number();
  const json::Number* y = (*a)[1].if_number();
  if (x == nullptr || y == nullptr) return std::nullopt;
  return std::array<double, 2>{x->as_f64(), y->as_f64()};
}

const filter_dialog::FilterPreview* ants(const filter_dialog::FilterPreview* preview, std::uint64_t doc) {
  if (preview == nullptr || preview->key.command != kCommand || preview->key.doc != doc) return nullptr;
  return preview;
}

bool apply_key(json::Object& params, ui::Key key) {
  // The mode letters are tried before the switch, so a letter added to kModes that is also a case
  // below would take that case's place.
  for (const ModeRow& r : kModes)
    if (r.key == key) {
      params.insert_or_assign("__view", json::Value(r.id));
      return true;
    }
  switch (key) {
    case ui::Key::F:
      params.insert_or_assign("__view", json::Value(row_of(next(mode(params))).id));
      return true;
    case ui::Key::J:
      toggle_param(params, "__showEdge");
      return true;
    case ui::Key::P:
      toggle_param(params, "__showOriginal");
      return true;
    case ui::Key::R:
      toggle_param(params, "__brush");
      return true;
    case ui::Key::OpenBracket:
    case ui::Key::CloseBracket:
      params.insert_or_assign(
          "__brushSize",
          json::Value(static_cast<double>(stepped_brush_size(brush_size(params), key == ui::Key::CloseBracket))));
      return true;
    default:
      return false;
  }
}

void paint(json::Object& params, std::array<double, 2> point, bool new_stroke, bool subtract) {
  if (!std::isfinite(point[0]) || !std::isfinite(point[1])) return;
  const float size = brush_size(params);
  json::Array strokes;
  // Edits go to a copy, so the early returns below leave the map untouched. A value that is not an
  // array counts as no strokes and is replaced once a point is accepted.
  if (const json::Value* v = param_member(params, "refineStrokes"); v != nullptr && v->is_array()) strokes = *v->if_array();
  std::size_t points = 0;
  for (const json::Value& s : strokes)
    if (const json::Value* p = s.find("points"); p != nullptr && p->is_array()) points += p->if_array()->size();
  // The count is taken before adding: with 99,999 points one more is accepted, and the next call
  // stops here.
  if (points >= kRecordedPointLimit) return;
  const json::Value recorded(json::Array{json::Value(tenth_of_pixel(point[0])), json::Value(tenth_of_pixel(point[1]))});
  json::Array* last_points = nullptr;
  // A last entry without a "points" array cannot be continued, so a new stroke starts even in
  // mid-drag. The pointer reaches into strokes and is used only before that array is moved.
  if (!new_stroke && !strokes.empty())
    if (json::Object* last = strokes.back().if_object())
      if (const auto it = last->find("points"); it != last->end()) last_points = it->second.if_array();
  if (last_points != nullptr) {
    const std::optional<std::array<double, 2>> end =
        last_points->empty() ? std::nullopt : stroke_point(last_points->back());
    // A brush of 30 needs 3.75 pixels between points; one of 4 would need 0.5 and gets 1. With no
    // readable last point there is no distance to test, and the point is appended.
    const double spacing = std::max(static_cast<double>(size) * 0.125, 1.0);
    const bool near = end && std::hypot(point[0] - (*end)[0], point[1] - (*end)[1]) < spacing;
    if (!near) last_points->push_back(recorded);
  } else {
    // This cap stops new strokes only; the last one can still grow. Size and mode are stored at
    // the start, so changing either during a drag does not alter the stroke already begun.
    if (strokes.size() >= kRecordedStrokeLimit) return;
    strokes.emplace_back(json::Object{{"points", json::Value(json::Array{recorded})},
                                      {"size", json::Value(static_cast<double>(size))},
                                      {"mode", json::Value(subtract ? "subtract" : "add")}});
  }
  params.insert_or_assign("refineStrokes", json::Value(std::move(strokes)));
}

bool canvas_brush(BrevantoApp& app, ui::Ui& ui, std::optional<std::array<double, 2>> point, float x, float y,
                  float scale) {
  if (app.ui.dialogs.empty()) return false;
  json::Object& params = app.ui.dialogs.back().fields;
  if (!owns(params) || !param_true(params, "__brush")) return false;
  ui::Context& ctx = ui.ctx();
  // Without a primary press among this frame's events, the point continues the last recorded
  // stroke.
  bool new_stroke = false;
  for (const ui::Event& e : ctx.input().events)
    if (const auto* b = std::get_if<ui::event::PointerButtonEv>(&e);
        b != nullptr && b->pressed && b->button == ui::PointerButton::Primary)
      new_stroke = true;
  const bool alt = ctx.input().modifiers.alt;
  const json::Value* m = param_member(params, "__brushMode");
  // Alt inverts the stored mode: with "subtract" stored it adds, otherwise it subtracts.
  const bool subtract = alt != (m != nullptr && m->if_string() != nullptr && *m->if_string() == "subtract");
  const float r = std::max(scale * brush_size(params) * 0.5f, 1.5f);
  constexpr ui::Color32 kDark{0, 0, 0, 140};
  constexpr ui::Color32 kLight{220, 220, 220, 220};
  ui::Painter p = ui.paint();
  const ui::Vec2 c{x, y};
  p.circle_stroke(c, r + 0.5f, 1.0f, kDark);
  p.circle_stroke(c, r, 1.0f, kLight);
  const ui::Vec2 l{x - 3.0f, y}, rr{x + 3.0f, y}, t{x, y - 3.0f}, b{x, y + 3.0f};
  if (subtract) {
    p.line(l, rr, 2.5f, kDark);
    p.line(l, rr, 1.0f, kLight);
  } else {
    // Both dark bars go down before the light ones; otherwise the second dark bar would cut across
    // the first light one.
    p.line(l, rr, 2.5f, kDark);
    p.line(t, b, 2.5f, kDark);
    p.line(l, rr, 1.0f, kLight);
    p.line(t, b, 1.0f, kLight);
  }
  ctx.set_cursor_icon(ui::CursorIcon::None);
  if (point) {
    paint(params, *point, new_stroke, subtract);
    ctx.request_repaint();
  }
  return true;
}

bool fit_view_beside_panel(BrevantoApp& app, const json::Object& params, ui::Rect panel) {
  const Session& s = *app.session;
  const DocState* st = s.active_state();
  const json::Value* doc = param_member(params, "__doc");
  // The bounds test must precede the indexing of views below, and the null test the reading of the
  // number.
  if (st == nullptr || !s.active || *s.active >= app.ui.views.size() || doc == nullptr || doc->if_number() == nullptr ||
      doc->if_number()->as_u64() != st->doc->id.value)
    return false;
  const std::optional<canvas::ViewXform> x = canvas::ViewXform::active(app);
  if (!x) return false;
  View& v = app.ui.views[*s.active];
  if (!canvas::fit_view_beside(v, st->doc->width, st->doc->height, *x, panel, app.canvas.ppp)) return false;
  // The transform was taken before the fit, so its scale and centre are replaced with the view's
  // new ones; the logged box would otherwise show the old placement.
  canvas::ViewXform fitted = *x;
  fitted.scale = v.zoom / canvas::guarded(app.canvas.ppp);
  fitted.center = v.center;
  const std::array<float, 4> box =
      fitted.doc_rect(Rect{0, 0, std::int32_t(st->doc->width), std::int32_t(st->doc->height)});
  // Four integers of at most 11 characters and 42 of fixed text fit with room to spare.
  char line[128];
  std::snprintf(line, sizeof line, "view fitted beside the panel: image at %d,%d %dx%d", int(std::lround(box[0])),
                int(std::lround(box[1])), int(std::lround(box[2] - box[0])), int(std::lround(box[3] - box[1])));
  logging::log(logging::Level::Debug, "brevanto_ui::select_mask", line);
  return true;
}

}  // namespace brevanto::interface::select_mask_view
