/*
 * Turns a pointer drag on the frame around edited text into a new affine transform for the text
 * layer. frame() builds a quad from the laid-out text, start_drag() freezes it in app.type.box
 * together with the document's id and revision, update() reshapes the quad from that frozen start,
 * and box_affine() reads the quad back as a matrix. While the drag runs, display_doc() renders the
 * matrix into a cached copy of the document; finish() sends it as a command. Both call
 * cancel_stale() first, which drops a drag whose document, revision, layer or tool has changed.
 */
#include "interface/tools/type/box_transform.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/image_mode/mode_cmds.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/display/canvas_state/slots.hpp"
#include "interface/display/gpu_canvas/perf.hpp"
#include "interface/tools/transform/box.hpp"
#include "interface/tools/type/layout.hpp"
#include "interface/tools/type/road.hpp"
#include "interface/tools/type/session.hpp"
#include "text/layout/layout.hpp"

namespace brevanto::interface::type_tool {

namespace {

// The largest magnitude accepted for a pointer coordinate in update() and for a quad corner in
// box_affine().
constexpr double kLimit = 10'000'000.0;

bool finite(Pt p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }

// The session's layer, when it can be transformed: visible, a text layer, not locked in
// position nor fully locked.
const Layer* movable_layer(const BrevantoApp& app, LayerId id) {
  // Visibility is left to the caller: frame() tests it, cancel_stale() does not.
  const DocState* st = app.session->active_state();
  if (st == nullptr) return nullptr;
  const Layer* l = st->doc->layer(id);
  if (l == nullptr || l->content.kind() != LayerContent::Kind::Text) return nullptr;
  if (l->locks.position || l->locks.all) return nullptr;
  return l;
}

// Drops the drag and the preview's document; the session's drag flags go too.
void drop_drag(BrevantoApp& app) {
  // box_pivot stays, so the next frame keeps its pivot. Clearing only the preview's display is
  // enough to force a new render, because display_doc() tests that pointer before it compares the
  // rest.
  app.type.box.reset();
  app.type.preview.display.reset();
  if (app.type.session) app.type.session->box_drag = app.type.session->selecting = false;
}

// The distance from p to the segment a-b.
double segment_distance(Pt p, Pt a, Pt b) {
  // t is how far along a-b the projection of p falls, clamped to the segment's ends. With a =
  // (0,0) and b = (10,0), p = (3,4) gives t = 0.3 and distance 4, while p = (13,4) gives 1.3,
  // clamped to 1, and distance 5. A zero-length segment uses t = 0, the distance to a.
  const double dx = b[0] - a[0], dy = b[1] - a[1];
  const double ll = dx * dx + dy * dy;
  double t = ll > 0.0 ? ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / ll : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p[0] - (a[0] + t * dx), p[1] - (a[1] + t * dy));
}

}  // namespace

std::optional<TransformSession> frame(BrevantoApp& app) {
  TypeState& ts = app.type;
  // During a drag the layer still has its old transform, so the dragged frame is returned instead
  // of one built from the layer.
  if (ts.box) return ts.box->session;
  if (!ts.session) return std::nullopt;
  const LayerId id = ts.session->layer;
  const Layer* l = movable_layer(app, id);
  if (l == nullptr || !l->visible) return std::nullopt;
  const TextLayer& t = l->content.get<LayerContent::Text>();
  const std::optional<LaidOut> lo = layout(app, id);
  if (!lo) return std::nullopt;
  const Affine& a = lo->affine;
  for (const double v : a.m)
    if (!std::isfinite(v)) return std::nullopt;
  // A matrix without an inverse flattens the rectangle to a line or a point, which leaves no frame
  // to grab.
  if (!a.inverse()) return std::nullopt;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Text with a box of its own uses that box. Other text uses its laid-out bounds, widened to at
  // least one unit each way so that the frame has an area.
  if (const auto* b = t.shape.box()) {
    x0 = b->x, y0 = b->y, x1 = double(b->x) + b->width, y1 = double(b->y) + b->height;
  } else if (const auto bounds = lo->layout->bounds()) {
    x0 = (*bounds)[0], y0 = (*bounds)[1];
    x1 = std::max(double((*bounds)[2]), x0 + 1.0);
    y1 = std::max(double((*bounds)[3]), y0 + 1.0);
  } else {
    // A layout without bounds gets a strip one unit wide whose height is k, but at least 1: k = 12
    // gives y from -12 to 0, k = 0.25 gives -0.25 to 0.75.
    const double k = double(t.size_pt) * lo->layout->scale;
    x0 = 0.0, y0 = -k, x1 = 1.0, y1 = std::max(0.0, 1.0 - k);
  }
  for (const double v : {x0, y0, x1, y1})
    if (!std::isfinite(v)) return std::nullopt;
  // box_affine() divides by this rectangle's width and height, so an empty or inverted one is
  // refused here.
  if (!(x0 < x1 && y0 < y1)) return std::nullopt;
  TransformSession f;
  f.interpolation = "bicubic";
  f.layer = id.value;
  f.rect = {x0, y0, x1, y1};
  // The corner order matters: neighbours in the array share a side, 0 and 2 are opposite, and
  // box_affine() reads corners 0, 1 and 3 as the origin and the ends of the two axes.
  const std::array<Pt, 4> corners{Pt{x0, y0}, Pt{x1, y0}, Pt{x1, y1}, Pt{x0, y1}};
  for (std::size_t i = 0; i < 4; ++i) {
    const brevanto::Point p = a.apply({corners[i][0], corners[i][1]});
    f.quad[i] = {p.x, p.y};
    if (!finite(f.quad[i])) return std::nullopt;
  }
  // The pivot stored by the last finish() wins. Otherwise it is the midpoint of the diagonal 0-2,
  // which is the centre of the parallelogram.
  f.pivot = ts.box_pivot ? *ts.box_pivot
                         : Pt{(f.quad[0][0] + f.quad[2][0]) / 2.0, (f.quad[0][1] + f.quad[2][1]) / 2.0};
  return f;
}

std::optional<std::pair<std::int64_t, std::uint64_t>> frame_hit(const BrevantoApp& app, const TransformSession& f,
                                                                 double x, double y) {
  const double r = screen_tolerance(app, 12.0);
  const transform_tool::BoxHit h = transform_tool::hit(f, {x, y}, r);
  if (h.kind == transform_tool::HitKind::Outside) {
    const double zone = screen_tolerance(app, 28.0);
    bool near = false;
    // The modulo closes the outline, so the last segment runs from corner 3 back to corner 0.
    for (std::size_t i = 0; i < 4; ++i) near = near || segment_distance({x, y}, f.quad[i], f.quad[(i + 1) % 4]) <= zone;
    if (!near) return std::nullopt;
  }
  // The kind travels as a plain integer from here on. update() compares it with 0, 1 and 2, so
  // those tests depend on the order of HitKind's values.
  return std::pair{std::int64_t(h.kind), std::uint64_t(h.index)};
}

ui::CursorIcon resize_cursor(bool flipped, double dx, double dy) {
  // A resize cursor has two opposite arrows, so the angle is folded into half a turn and rounded
  // to the nearest 45 degrees. (1,1) is 45 degrees, sector 1; (-1,-1) is -135, which becomes 45
  // and gives the same cursor. Angles from 157.5 degrees up round to sector 4 and join sector 0 in
  // the default case.
  double angle = std::atan2(dy, flipped ? -dx : dx);
  angle = std::fmod(angle, std::numbers::pi);
  if (angle < 0.0) angle += std::numbers::pi;
  const long sector = std::lround(angle / (std::numbers::pi / 4.0));
  switch (sector) {
    case 1:
      return ui::CursorIcon::ResizeNwSe;
    case 2:
      return ui::CursorIcon::ResizeVertical;
    case 3:
      return ui::CursorIcon::ResizeNeSw;
    default:
      return ui::CursorIcon::ResizeHorizontal;
  }
}

std::optional<ui::CursorIcon> hover_cursor(BrevantoApp& app, const canvas::ViewXform& view, double x, double y,
                                           bool command) {
  TypeState& ts = app.type;
  if (!ts.session) return std::nullopt;
  const auto screen = [&](std::array<double, 2> d) {
    const auto s = view.to_screen({float(d[0]), float(d[1])});
    return std::array<double, 2>{double(s[0]), double(s[1])};
  };
  // The direction from `a` to `b` as the view shows it: mapped through the view, which
  // mirrors it already when the view is flipped.
  const auto along = [&](std::array<double, 2> a, std::array<double, 2> b) {
    const auto sa = screen(a), sb = screen(b);
    return resize_cursor(false, sb[0] - sa[0], sb[1] - sa[1]);
  };
  if (command || ts.box) {
    const std::optional<TransformSession> f = frame(app);
    if (!f) return std::nullopt;
    std::optional<std::pair<std::int64_t, std::uint64_t>> h;
    // A running drag keeps the part recorded at the press, so the cursor stays the same kind even
    // when the pointer leaves that part.
    if (ts.box) h = std::pair{ts.box->kind, ts.box->index};
    else h = frame_hit(app, *f, x, y);
    if (!h) return std::nullopt;
    const std::array<double, 2> centre{(f->quad[0][0] + f->quad[2][0]) / 2.0, (f->quad[0][1] + f->quad[2][1]) / 2.0};
    const std::size_t i = std::size_t(h->second % 4);
    switch (transform_tool::HitKind(h->first)) {
      case transform_tool::HitKind::Corner: return along(centre, f->quad[i]);
      // An edge drag skews, so the cursor points along the side and not across it.
      case transform_tool::HitKind::Edge: return along(f->quad[i], f->quad[(i + 1) % 4]);
      case transform_tool::HitKind::Inside: return ui::CursorIcon::Move;
      case transform_tool::HitKind::Pivot:
      case transform_tool::HitKind::Outside: return std::nullopt;
    }
    return std::nullopt;
  }
  const TextLayer* t = text_layer(app, ts.session->layer);
  if (t == nullptr || t->shape.box() == nullptr) return std::nullopt;
  const std::optional<std::uint8_t> handle = box_handle_at(app, ts.session->layer, x, y);
  const std::optional<LaidOut> lo = layout(app, ts.session->layer);
  if (!handle || !lo) return std::nullopt;
  const auto b = *t->shape.box();
  const auto handles = box_handles(b.x, b.y, b.width, b.height);
  // The box's centre and the handle both go through the layer's matrix, so the cursor follows a
  // rotated or skewed text box.
  const brevanto::Point c = lo->affine.apply({b.x + b.width / 2.0, b.y + b.height / 2.0});
  const brevanto::Point at = lo->affine.apply({handles[*handle][0], handles[*handle][1]});
  return along({c.x, c.y}, {at.x, at.y});
}

bool start_drag(BrevantoApp& app, double x, double y) {
  TypeState& ts = app.type;
  if (!ts.session || ts.box || !std::isfinite(x) || !std::isfinite(y)) return false;
  const std::optional<TransformSession> f = frame(app);
  if (!f) return false;
  const auto h = frame_hit(app, *f, x, y);
  if (!h) return false;
  const std::optional<LaidOut> lo = layout(app, ts.session->layer);
  const DocState* st = app.session->active_state();
  if (!lo || st == nullptr) return false;
  TextBoxDrag d;
  d.kind = h->first;
  d.index = h->second;
  d.press = {x, y};
  // These start values stay fixed for the whole drag. update() computes from them each time, and
  // cancel_stale() compares the document id and revision with the current ones.
  d.start_quad = f->quad;
  d.start_pivot = f->pivot;
  d.session = *f;
  d.session.session = ts.session_counter++;
  d.doc_id = st->doc->id.value;
  d.revision = st->revision;
  // The base is the matrix that box_affine() returns for an untouched quad and that finish()
  // measures the change against.
  d.base = lo->affine;
  ts.box = std::move(d);
  ts.session->box_drag = ts.session->selecting = false;
  return true;
}

void update(BrevantoApp& app, Pt p, bool alt, bool shift) {
  if (!finite(p) || std::abs(p[0]) > kLimit || std::abs(p[1]) > kLimit) return;
  TypeState& ts = app.type;
  if (!ts.box) return;
  TextBoxDrag& d = *ts.box;
  // The move is tried on a copy. A pointer position that gives an unusable frame leaves the last
  // usable one in place.
  TextBoxDrag next = d;
  TransformSession& copy = next.session;
  if (p != d.press) {
    Pt g = p;
    // The press may miss the corner or pivot by up to the hit radius; the offset keeps the handle
    // from jumping to the pointer. With the corner at (100,50) and the press at (103,52) the
    // offset is (-3,-2), so a pointer at (113,62) puts the corner at (110,60), moved by exactly 10
    // each way.
    const Pt off = d.kind == 2   ? Pt{d.start_pivot[0] - d.press[0], d.start_pivot[1] - d.press[1]}
                   : d.kind == 0 ? Pt{d.start_quad[d.index % 4][0] - d.press[0], d.start_quad[d.index % 4][1] - d.press[1]}
                                 : Pt{0.0, 0.0};
    g = {p[0] + off[0], p[1] + off[1]};
    // Shift goes on as held: the transform box scales a corner proportionally unless
    // Shift is held, which is the behaviour the text box wants. An edge drag skews.
    const transform_tool::DragMods m{alt, shift, d.kind == 1};
    // The grab point must match the offset above: the handle itself for a corner or the pivot, the
    // press for the other kinds. In each case g minus the grab point equals p minus the press.
    const transform_tool::BoxDrag bd{{transform_tool::HitKind(d.kind), std::uint8_t(d.index)},
                                     d.kind == 2   ? d.start_pivot
                                     : d.kind == 0 ? d.start_quad[d.index % 4]
                                                   : d.press,
                                     d.start_quad,
                                     d.start_pivot};
    // Starting again from the frozen quad makes the result depend on the current pointer only, not
    // on its path, and keeps rounding errors from adding up.
    copy.quad = d.start_quad;
    copy.pivot = d.start_pivot;
    transform_tool::apply_drag(copy, bd, g, m);
  } else {
    // Back at the press point the start quad is restored exactly, so box_affine() returns the base
    // and finish() sends nothing.
    copy.quad = d.start_quad;
    copy.pivot = d.start_pivot;
  }
  if (box_affine(next)) d.session = copy;
}

std::optional<Affine> box_affine(const TextBoxDrag& drag) {
  const TransformSession& s = drag.session;
  // Returning the base itself avoids the rounding of a rebuilt matrix, which display_doc() would
  // take for a change in its exact comparison.
  if (s.quad == drag.start_quad) return drag.base;
  const double x0 = s.rect[0], y0 = s.rect[1], w = s.rect[2] - s.rect[0], h = s.rect[3] - s.rect[1];
  if (!(w > 0.0 && h > 0.0)) return std::nullopt;
  const auto& [p0, p1, p2, p3] = s.quad;
  // (a,b) is the image of one unit of x and (c,d) of one unit of y; e and f then place the
  // rectangle's origin on p0. Rectangle {0,-12,40,0} with p0 = (10,20), p1 = (90,20), p3 = (10,44)
  // gives a = 2, b = 0, c = 0, d = 2, e = 10, f = 44. Corner 2 is not used: in a parallelogram it
  // follows from the others.
  const double a = (p1[0] - p0[0]) / w, b = (p1[1] - p0[1]) / w, c = (p3[0] - p0[0]) / h, d = (p3[1] - p0[1]) / h;
  const double e = p0[0] - (a * x0 + c * y0), f = p0[1] - (b * x0 + d * y0);
  for (const double v : {a, b, c, d, e, f})
    if (!std::isfinite(v)) return std::nullopt;
  if (std::abs(a * d - c * b) < 1e-8) return std::nullopt;
  double lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
  for (const Pt& q : s.quad) {
    if (!finite(q) || std::abs(q[0]) > kLimit || std::abs(q[1]) > kLimit) return std::nullopt;
    lx = std::min(lx, q[0]), ly = std::min(ly, q[1]), hx = std::max(hx, q[0]), hy = std::max(hy, q[1]);
  }
  // Both size limits apply to the upright bounds of the quad, so a rotated frame counts with its
  // enclosing rectangle. An extent of 8192 by 8192 is exactly the area limit and still passes.
  if (hx - lx < 0.05 || hy - ly < 0.05) return std::nullopt;
  if ((hx - lx) * (hy - ly) > 67108864.0) return std::nullopt;
  return Affine{{a, b, c, d, e, f}};
}

void finish(BrevantoApp& app) {
  // This may drop the drag and even end the session, so both are tested after it.
  cancel_stale(app);
  TypeState& ts = app.type;
  if (!ts.box) return;
  // The drag leaves the shared state before the command is sent, so code that runs inside send()
  // finds none in progress.
  const TextBoxDrag d = std::move(*ts.box);
  ts.box.reset();
  ts.preview.display.reset();
  if (ts.session) ts.session->box_drag = ts.session->selecting = false;
  // Stored even when nothing is sent, so a drag that moved only the pivot still counts for the
  // next frame().
  ts.box_pivot = d.session.pivot;
  const std::optional<Affine> a = box_affine(d);
  if (!a || !ts.session) return;
  bool changed = false;
  for (std::size_t i = 0; i < 6; ++i) changed = changed || std::abs(a->m[i] - d.base.m[i]) >= 1e-9;
  if (!changed) return;
  json::Array m;
  for (const double v : a->m) m.emplace_back(v);
  const CommandResult r = send(app, "type.edit", json::Object{{"layer", ts.session->layer.value},
                                                            {"transform", std::move(m)},
                                                            {"coalesce", ts.session->key}});
  if (r) ts.preview = {};
}

void cancel_drag(BrevantoApp& app) { drop_drag(app); }

void cancel_stale(BrevantoApp& app) {
  TypeState& ts = app.type;
  if (!ts.box) return;
  const TextBoxDrag& d = *ts.box;
  const DocState* st = app.session->active_state();
  // These results are taken before drop_drag(), which destroys the drag that d refers to.
  const bool same_doc = st != nullptr && st->doc->id.value == d.doc_id;
  const bool layer_there = same_doc && st->doc->layer(LayerId{d.session.layer}) != nullptr;
  // Equal revisions are required, so an edit to the document during the drag drops it, even one to
  // another layer.
  const bool keep = ts.session && is_type_tool(app.ui.tool) && ts.session->layer.value == d.session.layer &&
                    same_doc && st->revision == d.revision && movable_layer(app, LayerId{d.session.layer}) != nullptr;
  if (keep) return;
  drop_drag(app);
  if (!same_doc || !layer_there) end_silently(app);
}

std::optional<canvas::Shown> display_doc(BrevantoApp& app, std::size_t slot) {
  cancel_stale(app);
  TypeState& ts = app.type;
  if (!ts.box) {
    ts.preview.display.reset();
    return std::nullopt;
  }
  const DocState* st = app.session->active_state();
  if (st == nullptr || !app.session->active || *app.session->active != slot) return std::nullopt;
  const TextBoxDrag& d = *ts.box;
  if (st->doc->id.value != d.doc_id || st->revision != d.revision) return std::nullopt;
  const std::optional<Affine> a = box_affine(d);
  if (!a || *a == d.base) return std::nullopt;
  TransformPreviewDoc& p = ts.preview;
  // The render is reused under its old key while document, revision and matrix are the same, so a
  // redraw without movement costs no new copy.
  if (p.display && p.doc_id == d.doc_id && p.revision == d.revision && p.affine == a->m)
    return canvas::Shown{p.display, p.display_key};
  const auto began = std::chrono::steady_clock::now();
  Document copy = *st->doc;
  Layer* l = copy.layer_mut(LayerId{d.session.layer});
  if (l == nullptr || l->content.kind() != LayerContent::Kind::Text) return std::nullopt;
  Rect before;
  // The old bounds must be read before refresh() below, which works on the same text layer.
  if (const auto& c = l->content.get<LayerContent::Text>().cache) before = c->content_bounds();
  TextLayer& t = l->content.get<LayerContent::Text>();
  t.transform = *a;
  type_cmds::refresh(copy, t);
  const Rect after = t.cache ? t.cache->content_bounds() : Rect{};
  std::optional<Document> shown = mode_cmds::display_document(copy);
  const std::uint64_t key = canvas::keys::type_transform(ts.session_counter++);
  std::optional<canvas::KeyedLog>& log = app.canvas.slots.logs.type_transform;
  // The log ties each preview key to the area it touches, for one document revision; a new
  // revision starts it afresh.
  if (!log || log->doc != d.doc_id || log->revision != d.revision) log = canvas::KeyedLog{d.doc_id, d.revision, {}, before};
  // The union covers both the area the text left and the one it now fills: bounds of 0 to 100
  // before and 50 to 150 after give 0 to 150.
  log->entries.emplace_back(key, Rect::union_(before, after));
  // The log is capped at 128 entries, the oldest going first.
  if (log->entries.size() > 128) log->entries.erase(log->entries.begin());
  p.doc_id = d.doc_id;
  p.revision = d.revision;
  p.affine = a->m;
  // The separate display document is shown when there is one; otherwise the edited copy itself is
  // moved in.
  p.display = std::make_shared<const Document>(shown ? std::move(*shown) : std::move(copy));
  p.display_key = key;
  app.perf.span("type transform preview",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
  return canvas::Shown{p.display, key};
}

}  // namespace brevanto::interface::type_tool
