/*
 * Turns a text layer into laid-out lines and answers point queries against them. The hit tests
 * call layout(), which looks up the layer, takes the cached layout or makes a new one under the
 * text engine's lock, and adds the current transform. Layer and character hits carry the document
 * point back through that transform with to_layout, while handle hits carry the handles forward
 * and compare in document pixels. The cache entry and a box drag in progress both live in the
 * application's type state.
 */
#include "interface/tools/type/layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/tools/type/box_transform.hpp"
#include "interface/tools/type/type_state.hpp"
#include "text/engine.hpp"

namespace brevanto::interface::type_tool {

// At zoom 0.5 and 1 pixel per point, 6 points give 12 document pixels. The 0.01 floor limits the
// result to 100 times n when zoomed far out, and a view that is not there counts as zoom 1.
double screen_tolerance(const BrevantoApp& app, double n) {
  const Session& s = *app.session;
  const double zoom = s.active && *s.active < app.ui.views.size() ? app.ui.views[*s.active].zoom : 1.0;
  const double ppp = app.canvas.ppp;
  // isnormal turns down zero, NaN, infinity and subnormal values, so the division falls back to 1
  // pixel per point.
  const double scale = zoom / (std::isnormal(ppp) && ppp > 0.0 ? ppp : 1.0);
  return n / std::max(scale, 0.01);
}

// The pointer leads into the active document's own layer, so take it again after a command rather
// than keeping it.
const TextLayer* text_layer(const BrevantoApp& app, LayerId layer) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return nullptr;
  const Layer* l = st->doc->layer(layer);
  if (l == nullptr || l->content.kind() != LayerContent::Kind::Text) return nullptr;
  return &l->content.get<LayerContent::Text>();
}

std::optional<LaidOut> layout(BrevantoApp& app, LayerId layer) {
  const DocState* st = app.session->active_state();
  const TextLayer* t = text_layer(app, layer);
  if (st == nullptr || t == nullptr) return std::nullopt;
  Affine affine = t->transform;
  TypeState& ts = app.type;
  // The transform is chosen before the cache is looked up and is not part of its key, so a box
  // drag moves the text without a new layout for each step.
  if (ts.box && ts.box->session.layer == layer.value)
    if (const auto a = box_affine(*ts.box)) affine = *a;
  TextLayoutCache& c = ts.layout_cache;
  const std::uint64_t doc = st->doc->id.value;
  // Document, revision and layer must all match: a change of any one of them leads to a new layout
  // that replaces the entry.
  if (c.layout && c.doc == doc && c.revision == st->revision && c.layer == layer) {
    ++c.hits;
    return LaidOut{c.layout, affine, t->text};
  }
  text::SharedEngine* engine = text::try_shared();
  if (engine == nullptr) return std::nullopt;
  std::shared_ptr<const text::layout::TextLayout> made;
  {
    // The lock covers the layout call alone; the cache fields are written after it is released.
    std::lock_guard lock(engine->mutex);
    made = std::make_shared<const text::layout::TextLayout>(
        engine->engine.layouter.layout(engine->engine.fonts, *t, st->doc->resolution));
  }
  c.doc = doc;
  c.revision = st->revision;
  c.layer = layer;
  c.layout = made;
  ++c.made;
  return LaidOut{std::move(made), affine, t->text};
}

// With a plain scale of 2, the point (10, 6) becomes (5, 3). A NaN determinant passes the first
// test, so a missing inverse is checked separately.
std::array<double, 2> to_layout(const Affine& a, double x, double y) {
  const auto& m = a.m;
  if (std::abs(m[0] * m[3] - m[2] * m[1]) < 1e-12) return {x, y};
  const auto inv = a.inverse();
  if (!inv) return {x, y};
  const brevanto::Point p = inv->apply({x, y});
  return {p.x, p.y};
}

namespace {

// The union of the line boxes in layout coordinates (x0, y0, x1, y1), turned for vertical
// text; none without lines.
std::optional<std::array<double, 4>> lines_box(const text::layout::TextLayout& l) {
  // Leaving here for an empty list keeps the infinite starting values below from reaching a
  // caller.
  if (l.lines.empty()) return std::nullopt;
  double start = std::numeric_limits<double>::infinity(), end = -start, top = start, bottom = -start;
  double lo_base = start, hi_base = -start;
  for (const auto& line : l.lines) {
    start = std::min(start, double(line.x));
    end = std::max(end, double(line.end_x));
    top = std::min(top, double(line.baseline) - line.ascent);
    bottom = std::max(bottom, double(line.baseline) + line.descent);
    lo_base = std::min(lo_base, double(line.baseline) - line.ascent);
    hi_base = std::max(hi_base, double(line.baseline) + line.descent);
  }
  // Vertical text runs down the page, so the position along the line becomes y and the negated
  // baseline becomes x. A line from 0 to 50 with baseline 10, ascent 8 and descent 2 gives (0, 2,
  // 50, 12) when horizontal and (-12, 0, -2, 50) when vertical.
  if (l.vertical) return std::array<double, 4>{-hi_base, start, -lo_base, end};
  return std::array<double, 4>{start, top, end, bottom};
}

// Compares in document pixels with the edges included. A layer without cached pixels, or with
// empty ones, misses here and is left to the line boxes.
bool pixel_hit(const TextLayer& t, double x, double y, double tol) {
  if (!t.cache) return false;
  const Rect b = t.cache->content_bounds();
  if (b.is_empty()) return false;
  return x >= b.x0 - tol && x <= b.x1 + tol && y >= b.y0 - tol && y <= b.y1 + tol;
}

}  // namespace

std::optional<LayerId> hit_layer(BrevantoApp& app, double x, double y) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::nullopt;
  const std::optional<LayerId> mask_layer =
      app.type.session && app.type.session->mask ? std::optional(app.type.session->layer) : std::nullopt;
  const double t = screen_tolerance(app, 6.0);
  // A NaN tolerance becomes no padding for the line boxes; in pixel_hit it makes every comparison
  // false, so the line boxes then decide.
  const double pad = std::isfinite(t) ? t : 0.0;
  const auto walk = st->doc->walk();
  for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
    const Layer& l = *it->layer;
    if (l.content.kind() != LayerContent::Kind::Text) continue;
    if (!l.visible && l.id != mask_layer) continue;
    const TextLayer& text = l.content.get<LayerContent::Text>();
    // The pixel test comes first because it needs no layout; a layout made below takes over the
    // single cache entry.
    if (pixel_hit(text, x, y, t)) return l.id;
    const std::optional<LaidOut> lo = layout(app, l.id);
    if (!lo || lo->layout->lines.empty()) continue;
    const auto box = lines_box(*lo->layout);
    const auto p = to_layout(lo->affine, x, y);
    if (p[0] >= (*box)[0] - pad && p[0] <= (*box)[2] + pad && p[1] >= (*box)[1] - pad && p[1] <= (*box)[3] + pad)
      return l.id;
  }
  return std::nullopt;
}

std::size_t hit_offset(BrevantoApp& app, LayerId layer, double x, double y) {
  const std::optional<LaidOut> lo = layout(app, layer);
  if (!lo) return 0;
  const auto p = to_layout(lo->affine, x, y);
  return text::layout::hit_char(*lo->layout, lo->text, float(p[0]), float(p[1])).first;
}

// Without a layout the offset comes back unchanged, so a caret stays where it is.
std::size_t line_edge(BrevantoApp& app, LayerId layer, std::size_t offset, bool end) {
  const std::optional<LaidOut> lo = layout(app, layer);
  if (!lo) return offset;
  return text::layout::line_edge(*lo->layout, lo->text, offset, end);
}

// For a box at (0, 0) of 100 by 40, handle 2 is (100, 40), handle 4 is (50, 0) and handle 7 is (0,
// 20).
std::array<std::array<double, 2>, 8> box_handles(double x0, double y0, double w, double h) {
  return {{{x0, y0},
           {x0 + w, y0},
           {x0 + w, y0 + h},
           {x0, y0 + h},
           {x0 + w / 2.0, y0},
           {x0 + w, y0 + h / 2.0},
           {x0 + w / 2.0, y0 + h},
           {x0, y0 + h / 2.0}}};
}

// Handles are compared after the transform, so the grab area is a square of the same screen size
// however the layer is scaled. In a small box where several are in reach the lowest number wins,
// which puts corners before edge middles.
std::optional<std::uint8_t> box_handle_at(BrevantoApp& app, LayerId layer, double x, double y) {
  const TextLayer* t = text_layer(app, layer);
  if (t == nullptr || t->shape.box() == nullptr) return std::nullopt;
  const auto b = *t->shape.box();
  const std::optional<LaidOut> lo = layout(app, layer);
  if (!lo) return std::nullopt;
  const double tol = screen_tolerance(app, 6.0);
  const auto handles = box_handles(b.x, b.y, b.width, b.height);
  for (std::size_t i = 0; i < handles.size(); ++i) {
    const brevanto::Point p = lo->affine.apply({handles[i][0], handles[i][1]});
    if (std::abs(p.x - x) <= tol && std::abs(p.y - y) <= tol) return std::uint8_t(i);
  }
  return std::nullopt;
}

}  // namespace brevanto::interface::type_tool
