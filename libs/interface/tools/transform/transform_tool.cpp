/*
 * Runs a Free Transform session from its start to its commit or cancel. A begin function measures
 * a box and install stores two records that live and die together: the session (rectangle,
 * corners, pivot, warp) in app.ui.transform and the preview (starting document, steps, drag) in
 * app.transform_preview. Pointer events and menu commands alter just the session; display_doc and
 * draw_overlay show the result, computed from the starting document. track_steps turns settled
 * changes into the session's own undo steps. commit takes both records out and sends one command
 * to the engine, while cancel drops them and takes back a layer made for the session.
 */
#include "interface/tools/transform/transform_tool.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>

#include "algo/transform/warp.hpp"
#include "algo/warp/mesh_warp.hpp"
#include "base/numeric.hpp"
#include "base/record.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/editing/transform_bounds.hpp"
#include "engine/commands/transform/transform_cmds.hpp"
#include "engine/commands/warp/warp_cmds.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/session/doc_index.hpp"
#include "geom/warp_records.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/widgets/turn_cursor.hpp"
#include "interface/display/canvas_state/live_stroke.hpp"
#include "interface/kit/widgets/readouts.hpp"
#include "interface/display/canvas_state/slots.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/kit/notices.hpp"
#include "interface/tools/type/session.hpp"
#include "doc/text/text_model.hpp"
#include "interface/core/seams.hpp"
#include "interface/tools/transform/content_preview.hpp"
#include "interface/tools/transform/layer_images.hpp"
#include "interface/tools/transform/path_target.hpp"
#include "interface/tools/transform/transform_tex.hpp"
#include "vector/edit.hpp"
#include "interface/kit/tokens.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/output.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::transform_tool {

namespace {

using Kind = canvas::ToolEvent::Kind;

std::shared_ptr<TransformPreview>& preview_of(BrevantoApp& app) { return app.transform_preview; }
const std::shared_ptr<TransformPreview>& preview_of(const BrevantoApp& app) { return app.transform_preview; }

// What the session's undo restores. Mode and interpolation are not part of it, so changing them
// makes no step.
Step step_of(const TransformSession& t) { return {t.warp, t.rect, t.quad, t.pivot}; }

// An exact comparison of the corners with those of the starting rectangle; the pivot and the warp
// don't count. The commit paths use it to skip a command that would change nothing.
bool untouched(const TransformSession& t) { return t.quad == rect_quad(t.rect); }

json::Value session_json(const TransformSession& t) {
  return json::Value(json::Object{{"transform", record::to_value(t)}});
}

json::Array numbers(std::span<const double> v) {
  json::Array a;
  for (double x : v) a.push_back(json::Value(x));
  return a;
}

// A success returns early and leaves the status line as it was.
void show_failure(BrevantoApp& app, const CommandResult& r) {
  if (r) return;
  app.ui.status = r.error();
  app.ui.status_is_error = true;
}

// `doc` with the session layer mapped through the box, exactly as the engine's command
// maps it; the selection keeps its place (it moves with the commit). On a refusal the
// layer is shown as it began.
// The session's box as whole pixels.
Rect box_rect(const TransformSession& t) {
  // Rounds to nearest and saturates, so a rectangle of 0.4 to 99.6 becomes 0 to 100 and a huge
  // coordinate can't overflow the integer.
  return Rect{sat_i32(std::round(t.rect[0])), sat_i32(std::round(t.rect[1])), sat_i32(std::round(t.rect[2])),
              sat_i32(std::round(t.rect[3]))};
}

std::shared_ptr<const Document> mapped(const Document& live, const Document& start, const TransformSession& t) {
  // Works on a copy of the live document, so edits made elsewhere since the session began still
  // show, while the transformed content is read from start. Reading it from start each time keeps
  // successive previews from compounding.
  Document d = live;
  const transform::Interp interp = transform::parse_interp(t.interpolation);
  if (t.selection) {
    // The selection outline moves as the engine's Transform Selection will move it.
    if (!start.selection) return std::make_shared<const Document>(std::move(d));
    // A warp takes precedence over the box, here and for layers below; a warp record that can't be
    // read falls through to the corners.
    if (const std::optional<Warp> w = session_warp(t)) {
      if (auto moved = warp::warp_mesh_gray(*start.selection, [&](double px, double py) { return w->map(px, py); }, interp))
        d.selection = std::move(*moved);
    } else if (const auto h = Homography::rect_to_quad(t.rect[0], t.rect[1], t.rect[2], t.rect[3], t.quad);
               h && h->inverse()) {
      // A null result leaves d.selection as copied, so the outline then appears unmoved.
      if (auto moved = transform_cmds::warp_gray_within_budget(*start.selection, *h, interp, "select.transformSelection"))
        d.selection = std::move(*moved);
    }
    return std::make_shared<const Document>(std::move(d));
  }
  if (t.target) {
    // A mask, alpha channel or Quick Mask moves alone, as the engine's command moves it.
    const channel_cmds::Target target = channel_cmds::target_of(json::Value(json::Object{{"target", *t.target}}));
    // Layer 0 stands for no owner, which begin_lone stores when there is no active layer.
    const std::optional<LayerId> owner = t.layer != 0 ? std::optional<LayerId>(LayerId{{t.layer}}) : std::nullopt;
    auto from = channel_cmds::read_target_surface(start, owner, target);
    auto into = channel_cmds::target_surface(d, owner, target);
    const auto h = Homography::rect_to_quad(t.rect[0], t.rect[1], t.rect[2], t.rect[3], t.quad);
    // The plane is read from start but written into the copy. Without a surface on both sides, or
    // with corners that have no inverse, the copy goes out unchanged.
    if (from && into && h && h->inverse())
      if (auto w = transform_cmds::warp_gray(**from, *h, interp)) **into = std::move(*w);
    return std::make_shared<const Document>(std::move(d));
  }
  const LayerId id{{t.layer}};
  if (const std::optional<Warp> w = session_warp(t)) {
    Layer* l = d.layer_mut(id);
    const Layer* from = start.layer(id);
    // If the layer is missing from either document there is nothing to map, and the live document
    // is shown.
    if (l == nullptr || from == nullptr) return std::make_shared<const Document>(std::move(d));
    *l = *from;
    if (l->content.kind() == LayerContent::Kind::Text) {
      // Type takes the warp as its Warp Text, laid out again as the engine's command does.
      if (auto tw = warp_cmds::text_warp_of("edit.transform.warp", *w)) {
        l->content.get<TextLayer>().warp = *tw;
        // The text is laid out against a snapshot because the layer being refreshed sits inside d
        // itself; passing d for both would let the document change while it is read.
        const Document snapshot = d;
        transform_cmds::refresh_text(snapshot, *d.layer_mut(id));
      }
      return std::make_shared<const Document>(std::move(d));
    }
    // A group is mapped whole, so the selection is passed on just for other kinds of layer.
    const bool group = l->content.kind() == LayerContent::Kind::Group;
    const Surface* sel = (d.selection && !group) ? &*d.selection : nullptr;
    Layer warped = *l;
    // The warp runs on a separate copy that replaces the layer only on success, so a refusal can't
    // leave a half-changed layer on show.
    if (warp_cmds::warp_layer(sel, transform_cmds::group_locks(d, id), warped, *w, box_rect(t), interp)) {
      *l = std::move(warped);
      const Document snapshot = d;
      transform_cmds::refresh_text(snapshot, *d.layer_mut(id));
    }
    return std::make_shared<const Document>(std::move(d));
  }
  Layer* l = d.layer_mut(id);
  const Layer* from = start.layer(id);
  if (l == nullptr || from == nullptr) return std::make_shared<const Document>(std::move(d));
  *l = *from;
  const auto h = Homography::rect_to_quad(t.rect[0], t.rect[1], t.rect[2], t.rect[3], t.quad);
  // Corners collapsed to a line, for example, have no inverse; the layer then shows as it was at
  // the start.
  if (!h || !h->inverse()) return std::make_shared<const Document>(std::move(d));
  const bool group = l->content.kind() == LayerContent::Kind::Group;
  const Surface* sel = (d.selection && !group) ? &*d.selection : nullptr;
  Layer mapped_layer = *l;
  // The affine form is handed over beside the full map, and the result again lands in a copy
  // first, as in the warp branch.
  if (transform_cmds::transform_layer(sel, transform_cmds::group_locks(d, id), mapped_layer, *h,
                                      transform_cmds::affine_form(*h), transform::parse_interp(t.interpolation))) {
    *l = std::move(mapped_layer);
    const Document snapshot = d;
    transform_cmds::refresh_text(snapshot, *d.layer_mut(id));
  }
  return std::make_shared<const Document>(std::move(d));
}

// Ends the session: both records out of the application object.
std::pair<std::optional<TransformSession>, std::shared_ptr<TransformPreview>> take(BrevantoApp& app) {
  // Both records leave in one step, so a command run afterwards finds no open session and is not
  // intercepted. The caller now owns the session by value.
  return {std::exchange(app.ui.transform, std::nullopt), std::exchange(preview_of(app), nullptr)};
}

// The active document's id, or none.
std::optional<std::uint64_t> active_doc(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::nullopt;
  return st->doc->id.value;
}

}  // namespace

// Records a change once it has come to rest. The first call just sets the baseline, an equal state
// does nothing, and a new state pushes the former one on undo and clears redo. With last = A and s
// = B, undo gains A and last becomes B.
void Steps::settle(const Step& s) {
  if (!last) {
    last = s;
    return;
  }
  if (s == *last) return;
  undo.push_back(std::move(*last));
  last = s;
  redo.clear();
}

double handle_radius(const BrevantoApp& app) {
  const auto x = canvas::ViewXform::active(app);
  const double z = x ? double(x->scale) : 1.0;
  return 12.0 / std::max(std::isfinite(z) ? z : 1.0, 0.01);
}

namespace {

// Installs a new session over the box `b` of the active document, with its preview of the
// document as it is now.
std::optional<std::string> install(BrevantoApp& app, const DocState& st, TransformSession t,
                                   const std::array<double, 4>& rect) {
  // The corners start exactly on the rectangle, which is what untouched tests for, and the pivot
  // starts at its centre.
  t.rect = rect;
  t.quad = rect_quad(t.rect);
  t.pivot = {(t.rect[0] + t.rect[2]) / 2.0, (t.rect[1] + t.rect[3]) / 2.0};
  t.interpolation = "bicubic";
  auto p = std::make_shared<TransformPreview>();
  p->doc_id = st.doc->id.value;
  p->revision = st.revision;
  p->start = st.doc;
  p->session_number = t.session;
  p->tool = app.ui.tool;
  // Seeding the baseline here keeps the opening state from being recorded as a step by the first
  // settle. It has to happen before t is moved away.
  p->steps.last = step_of(t);
  app.ui.transform = std::move(t);
  preview_of(app) = std::move(p);
  return std::nullopt;
}

std::array<double, 4> rect_of(const Rect& b) { return {double(b.x0), double(b.y0), double(b.x1), double(b.y1)}; }

// A session on the targeted path: its control bounds are the box (at least a pixel each
// way), the layer the active one or else the bottom one; the document shows as it is.
std::optional<std::string> begin_path(BrevantoApp& app, const PathTarget& target) {
  const std::optional<std::array<double, 4>> box = path_box(target.path);
  // Every refusal up to the install leaves no session behind.
  if (!box) return "the path has no points to transform";
  const DocState* st = app.session->active_state();
  if (st == nullptr) return "no document";
  const Layer* layer = st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
  if (layer == nullptr && st->doc->layers.empty()) return "no layer";
  // The id is copied out as a number before open type editing is committed, since that commit may
  // put another document state in place; st is fetched again for the same reason.
  const std::uint64_t id = layer != nullptr ? layer->id.value : st->doc->layers.front().id.value;
  type_tool::commit(app);
  st = app.session->active_state();
  if (st == nullptr) return "no document";
  TransformSession t;
  t.session = app.transform_counter++;
  t.layer = id;
  // The path's name object becomes the base of the parameters that commit_path sends.
  t.path = json::Value(target.name);
  if (auto failure = install(app, *st, std::move(t), *box)) return failure;
  // The preview exists only after install, so the path is added to it last. The overlay draws from
  // this copy.
  preview_of(app)->path = target.path;
  return std::nullopt;
}

// A session on an unlinked layer mask, an alpha channel or the Quick Mask: the box is its
// content (the canvas when it has none) within the selection.
std::optional<std::string> begin_lone(BrevantoApp& app, const Surface& plane, const json::Value& target) {
  const DocState* st = app.session->active_state();
  const Document& doc = *st->doc;
  Rect b = plane.content_bounds();
  if (b.is_empty()) b = Rect{0, 0, static_cast<std::int32_t>(doc.width), static_cast<std::int32_t>(doc.height)};
  // The box shrinks to the overlap: content from 0 to 100 and a selection from 60 to 200 leave 60
  // to 100. No overlap is refused.
  if (doc.selection) b = Rect::intersect(b, doc.selection->content_bounds());
  if (b.is_empty()) return "Could not transform: nothing is selected";
  // Only a single-channel plane without alpha is cut and moved alone.
  if (plane.format.channels() != 1) return "this channel can't be transformed";
  TransformSession t;
  t.session = app.transform_counter++;
  // Layer 0 marks a plane without an active layer; mapped and end_if_left both check for it.
  t.layer = st->active_layer ? st->active_layer->value : 0;
  t.target = target;
  return install(app, *st, std::move(t), rect_of(b));
}

}  // namespace

// Unpacks the session's stored warp record. An absent record and an unreadable one give the same
// empty result, so callers can't tell them apart from this alone.
std::optional<Warp> session_warp(const TransformSession& t) {
  if (!t.warp) return std::nullopt;
  auto w = Warp::deserialize(*t.warp);
  if (!w) return std::nullopt;
  return std::move(*w);
}

// Finds the control point nearest to p that lies closer than r. The comparison is strict, so of
// two points equally near the first in row order wins.
std::optional<std::size_t> warp_hit(const BezierMesh& mesh, Pt p, double r) {
  if (mesh.us.size() < 2) return std::nullopt;
  // A mesh one patch wide has two entries in us and 4 points a row; two patches wide gives 7.
  const std::size_t n = 3 * mesh.us.size() - 2;  // points per row
  std::optional<std::size_t> best;
  double best_d = r;
  for (std::size_t i = 0; i < mesh.points.size(); ++i) {
    // In rows of 4, point 5 is column 1 of row 1, neither a multiple of 3, so it is skipped. Point
    // 4, column 0 of row 1, can be grabbed.
    if ((i % n) % 3 != 0 && (i / n) % 3 != 0) continue;  // a patch's inner point
    const double d = std::hypot(mesh.points[i].x - p[0], mesh.points[i].y - p[1]);
    if (d < best_d) best = i, best_d = d;
  }
  return best;
}

// Picks the split from where the pointer is. Near a line of constant v alone, the cut crosses that
// line and is vertical; near a line of constant u alone, it is horizontal. Near both or neither,
// it goes both ways.
SplitKind quick_split_kind(const BezierMesh& m, const std::array<double, 4>& bounds, Pt p) {
  const auto [u, v] = m.param_at(Point{p[0], p[1]});
  // Eight document units expressed as a fraction of the box, kept between 0.02 and 0.12: a width
  // of 200 gives 0.04, a width of 50 would give 0.16 and is cut to 0.12.
  const double tu = std::clamp(8.0 / std::max(std::abs(bounds[2] - bounds[0]), 1.0), 0.02, 0.12);
  const double tv = std::clamp(8.0 / std::max(std::abs(bounds[3] - bounds[1]), 1.0), 0.02, 0.12);
  const bool one_patch = m.us.size() == 2 && m.vs.size() == 2;
  auto near = [&](const std::vector<double>& splits, double at, double tol) {
    // A single patch has no inner grid lines, so the guides that draw_warp shows at its thirds
    // serve instead.
    if (one_patch) return std::abs(1.0 / 3.0 - at) < tol || std::abs(2.0 / 3.0 - at) < tol;
    // The outer edges at 0 and 1 are left out, since a split line must lie inside the mesh.
    return std::ranges::any_of(splits, [&](double s) { return s > 0.0 && s < 1.0 && std::abs(s - at) < tol; });
  };
  const bool near_u = near(m.us, u, tu), near_v = near(m.vs, v, tv);
  if (near_v && !near_u) return SplitKind::Vertical;
  if (near_u && !near_v) return SplitKind::Horizontal;
  return SplitKind::Crosswise;
}

SplitKind split_gesture(const Warp& w, Pt p) { return quick_split_kind(w.to_mesh(1, 1), w.bounds, p); }

std::optional<std::pair<double, double>> surface_at(const BezierMesh& m, Pt p) {
  if (!m.is_valid()) return std::nullopt;
  const auto [u, v] = m.param_at(Point{p[0], p[1]});
  // Evaluates the mesh at the parameters found and compares the result with p: a distance of 1 or
  // more means the point is off the surface. The negated test also refuses NaN.
  const Point q = m.eval(u, v);
  if (!(std::hypot(q.x - p[0], q.y - p[1]) < 1.0)) return std::nullopt;
  return std::pair{u, v};
}

// True when the session moves a text layer itself. A selection, a lone plane or a path carries a
// layer id too, so they are ruled out first.
bool moves_type(const BrevantoApp& app, const TransformSession& t) {
  if (t.selection || t.target || t.path) return false;
  const DocState* st = app.session->active_state();
  const Layer* l = st != nullptr ? st->doc->layer(LayerId{{t.layer}}) : nullptr;
  return l != nullptr && l->content.kind() == LayerContent::Kind::Text;
}

namespace {

// The custom mesh of one patch whose control points lie on the box's thirds, carried
// through the box as it stands (a perspective box gives the perspective of the thirds).
Warp box_warp(const TransformSession& t) {
  Warp w;
  w.bounds = t.rect;
  w.style = WarpStyle::Custom;
  BezierMesh m = BezierMesh::identity(t.rect[0], t.rect[1], t.rect[2], t.rect[3], 1, 1);
  // Without a valid map the mesh stays the plain grid over the rectangle.
  if (const auto h = Homography::rect_to_quad(t.rect[0], t.rect[1], t.rect[2], t.rect[3], t.quad))
    m = m.map_points([&](const Point& q) {
      const auto r = h->map(q.x, q.y);
      return Point{r[0], r[1]};
    });
  w.mesh = std::move(m);
  return w;
}

}  // namespace

std::optional<std::string> begin(BrevantoApp& app) {
  // A path tool with a path to work on takes priority over any layer, and returns before the
  // floating selection is looked at.
  if (const std::optional<PathTarget> path = free_transform_path(app)) return begin_path(app, *path);
  // A floating selection made at the current revision is dropped first.
  if (DocState* st = app.session->active_state();
      st != nullptr && st->floating && st->float_revision == st->revision && st->doc->selection)
    if (const CommandResult r = app.run("select.drop", json::Object{}); !r) return r.error();
  // The state is looked up again because the drop command may have changed it.
  const DocState* st = app.session->active_state();
  if (st == nullptr) return "no document";
  const Document& doc = *st->doc;
  json::Value target = canvas::paint_target(app);
  // Three outcomes: an error ends the attempt, a surface means a mask or channel moves alone, and
  // a null pointer means the active layer is transformed in the ordinary way.
  auto lone = transform_cmds::lone_target(doc, st->active_layer, json::Object{{"target", target}});
  if (!lone) return lone.error().message();
  if (*lone != nullptr) return begin_lone(app, **lone, target);
  if (!st->active_layer) return "no active layer";
  const Layer* layer = doc.layer(*st->active_layer);
  if (layer == nullptr) return "no layer";
  if (transform_cmds::locked_for_transform(doc, layer->id)) {
    constexpr std::string_view kLocked = "Could not complete the Free Transform command because the layer is locked.";
    // The refusal goes to a dialog and to the caller as well, so the caller must still treat the
    // start as failed.
    app.ui.open_dialog(DialogKind::Error, json::Object{{"message", std::string(kLocked)}});
    return std::string(kLocked);
  }
  if (layer->content.kind() == LayerContent::Kind::Adjustment && !layer->mask)
    return "Adjustment layers have nothing to transform";
  // The empty test matters because the corner map divides a box by its size; a box without area
  // has none.
  const Rect b = transform_cmds::transform_bounds(doc, *layer);
  if (b.is_empty()) return "Could not transform: the layer is empty";
  TransformSession t;
  t.session = app.transform_counter++;
  t.layer = layer->id.value;
  return install(app, *st, std::move(t), rect_of(b));
}

// Makes a copy, waits until it exists and starts a session on it. With a selection the copy is
// made by Layer via Copy, without one by duplicating the layer in place.
std::optional<std::string> begin_copy(BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  const bool selected = st != nullptr && st->doc->selection.has_value();
  const CommandResult r = selected ? app.run("layer.new.layerViaCopy", json::Object{})
                                   : app.run("layer.duplicate", json::Object{{"inPlace", true}});
  if (!r) return r.error();
  // Layer via Copy runs as a job when background jobs are on: the copy must exist (and be
  // the active layer) before its transform begins, and a copy that fails starts nothing.
  if (const json::Value* job = r->find("job"); job != nullptr && job->if_number() != nullptr)
    if (const std::optional<std::uint64_t> id = job->if_number()->as_u64()) {
      brevanto::CommandResult made = app.session->wait_job(*id);
      if (!made) return made.error().message();
    }
  // Looked up again: the active layer is now the copy, not the layer that was active on entry.
  st = app.session->active_state();
  if (st == nullptr || !st->active_layer) return "no active layer";
  // Both ids are noted before begin, so that a refused start can remove the copy again through
  // take_back_made.
  const std::uint64_t doc = st->doc->id.value, layer = st->active_layer->value;
  if (auto failure = begin(app)) {
    take_back_made(app, doc, layer);
    return failure;
  }
  // The mark makes cancel remove the copy, and makes commit fold the transform into the step that
  // created it.
  if (app.ui.transform) app.ui.transform->made = MadeLayer::Copy;
  return std::nullopt;
}

std::optional<std::string> begin_selection(BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return "no document";
  const Document& doc = *st->doc;
  // An absent selection becomes an empty rectangle, so both cases end in the same refusal.
  const Rect b = doc.selection ? doc.selection->content_bounds() : Rect{};
  if (b.is_empty()) return "no selection";
  const Layer* layer = st->active_layer ? doc.layer(*st->active_layer) : nullptr;
  if (layer == nullptr && doc.layers.empty()) return "no layer";
  if (layer == nullptr) layer = &doc.layers.front();
  type_tool::commit(app);
  st = app.session->active_state();
  if (st == nullptr) return "no document";
  TransformSession t;
  t.session = app.transform_counter++;
  t.layer = layer->id.value;
  t.selection = true;
  if (auto failure = install(app, *st, std::move(t), rect_of(b))) return failure;
  // Set after install, which puts "bicubic" into every new session.
  app.ui.transform->interpolation = "bilinear";
  return std::nullopt;
}

std::optional<std::string> begin_warp(BrevantoApp& app) {
  // Remembered because the undo steps are cleared below only for a session started here; one
  // already open keeps its earlier box steps.
  const bool fresh = !app.ui.transform;
  if (fresh)
    if (auto failure = begin(app)) return failure;
  if (!app.ui.transform) return "no transform";
  const TransformSession& t = *app.ui.transform;
  if (t.target) return "Warp is not available for this transform";
  if (auto failure = enter_warp(app)) return failure;
  // A session begun in warp mode never undoes back to before its warp.
  if (const auto& p = preview_of(app); fresh && p && app.ui.transform) {
    p->steps.undo.clear();
    p->steps.redo.clear();
    p->steps.last = step_of(*app.ui.transform);
  }
  return std::nullopt;
}

namespace {

// The type layer's own warp as the session's: the text laid out without it measures the
// box, and the preview starts from that unwarped text.
std::optional<std::string> enter_type_warp(BrevantoApp& app) {
  if (!untouched(*app.ui.transform)) {
    // The box was moved, scaled or turned: that change is committed first.
    commit(app);
    if (auto failure = begin(app)) {
      notices::post(app, *failure, {}, 1);
      return failure;
    }
    if (!app.ui.transform) return "no transform";
  }
  // Taken only now, as the commit and begin above replace the session object that an earlier
  // reference would point to.
  TransformSession& t = *app.ui.transform;
  const DocState* st = app.session->active_state();
  // A private copy of the document, so that taking the warp off for measuring leaves the live text
  // alone.
  Document copy = *st->doc;
  Layer* l = copy.layer_mut(LayerId{{t.layer}});
  if (l == nullptr || l->content.kind() != LayerContent::Kind::Text) return std::nullopt;
  // Kept aside before the reset, since it supplies the style and amounts for the session's warp
  // below.
  const std::optional<text::TextWarp> had = l->content.get<TextLayer>().warp;
  if (had) {
    l->content.get<TextLayer>().warp.reset();
    const Document snapshot = copy;
    transform_cmds::refresh_text(snapshot, *copy.layer_mut(LayerId{{t.layer}}));
  }
  const Rect b = transform_cmds::transform_bounds(copy, *copy.layer(LayerId{{t.layer}}));
  // Text without any area keeps the session as it is, without a warp and without an error.
  if (b.is_empty()) return std::nullopt;
  if (const auto& p = preview_of(app); had && p) p->start = std::make_shared<const Document>(std::move(copy));
  t.rect = {double(b.x0), double(b.y0), double(b.x1), double(b.y1)};
  t.quad = rect_quad(t.rect);
  t.pivot = {(t.rect[0] + t.rect[2]) / 2.0, (t.rect[1] + t.rect[3]) / 2.0};
  Warp w;
  w.bounds = t.rect;
  const std::optional<WarpStyle> style = had ? parse_warp_style(had->style) : std::nullopt;
  // None, Custom and an unknown style name leave the warp at its defaults with just the bounds
  // set.
  if (style && *style != WarpStyle::None && *style != WarpStyle::Custom) {
    w.style = *style;
    w.bend = had->value;
    w.h_distort = had->horizontal_distortion;
    w.v_distort = had->vertical_distortion;
    // The two records state the direction the opposite way round: horizontal true becomes vertical
    // false.
    w.vertical = !had->horizontal;
  }
  t.warp = record::to_value(w);
  return std::nullopt;
}

// Drops the split click and the mesh drag in progress and the chosen split.
void reset_split(BrevantoApp& app) {
  // Called whenever the mesh is dropped or replaced from outside a drag, since a pending split or
  // grab would refer to the former one.
  if (const auto& p = preview_of(app)) {
    p->warp_drag.reset();
    p->split_mode = SplitKind::Off;
    p->split_pressed = p->quick_split = false;
    p->split_press.reset();
  }
}

}  // namespace

// Gives the open session a warp. Without a session, or with one already warped, it does nothing
// and reports no failure. Type, an unmoved smart object with a warp, and everything else take
// three different routes.
std::optional<std::string> enter_warp(BrevantoApp& app) {
  if (!app.ui.transform || app.ui.transform->warp) return std::nullopt;
  TransformSession& t = *app.ui.transform;
  if (t.target) return std::nullopt;  // a mask or channel is never warped
  if (moves_type(app, t)) return enter_type_warp(app);
  const DocState* st = app.session->active_state();
  const Layer* layer = st != nullptr && !t.selection && !t.path ? st->doc->layer(LayerId{{t.layer}}) : nullptr;
  // Selection and path sessions also name a layer, but that layer's content isn't what moves, so
  // it isn't asked for a warp.
  const std::optional<Warp> smart = layer != nullptr ? warp_cmds::smart_warp_doc_space(*layer) : std::nullopt;
  if (smart && untouched(t)) {
    // A warped smart object shows its warp, the box around the warp's bounds.
    t.rect = smart->bounds;
    t.quad = rect_quad(t.rect);
    t.warp = record::to_value(*smart);
    return std::nullopt;
  }
  // A box already moved or scaled is carried into the mesh here, so entering warp mode doesn't
  // undo it.
  t.warp = record::to_value(box_warp(t));
  return std::nullopt;
}

void leave_warp(BrevantoApp& app) {
  if (!app.ui.transform) return;
  // The rectangle and corners stay, so the session goes on with the box that lay under the warp.
  app.ui.transform->warp.reset();
  reset_split(app);
}

// Puts a flat warp over the session's rectangle. It is laid on rect and not on the corners, so
// scaling or turning that box_warp carried into the mesh goes too. Type gets a warp without a
// mesh, as it takes styles alone.
void reset_warp(BrevantoApp& app) {
  if (!app.ui.transform || !app.ui.transform->warp) return;
  TransformSession& t = *app.ui.transform;
  Warp w;
  w.bounds = t.rect;
  if (!moves_type(app, t)) {
    w.style = WarpStyle::Custom;
    w.mesh = BezierMesh::identity(t.rect[0], t.rect[1], t.rect[2], t.rect[3], 1, 1);
  }
  t.warp = record::to_value(w);
  reset_split(app);
}

// Lets an engine command compute the new mesh: the session's warp goes in as a parameter and the
// warp in the answer is stored back. Any failure returns before the store, so the session keeps
// its former warp.
std::optional<std::string> edit_session_warp(BrevantoApp& app, std::string_view id, const json::Value& params) {
  if (!app.ui.transform || !app.ui.transform->warp) return "not warping";
  TransformSession& t = *app.ui.transform;
  if (moves_type(app, t)) return "Warp on type takes only the warp styles";
  json::Object p = params.if_object() != nullptr ? *params.if_object() : json::Object{};
  // A warp given by the caller wins; the session's is filled in only where none was passed.
  if (p.find("warp") == p.end()) p.insert_or_assign("warp", *t.warp);
  const auto r = app.session->execute(id, json::Value(std::move(p)));
  if (!r) return r.error().message();
  const json::Value* got = nullptr;
  if (const json::Object* o = r->if_object())
    if (const auto it = o->find("warp"); it != o->end()) got = &it->second;
  if (got == nullptr) return "warp command returned no mesh";
  auto w = Warp::deserialize(*got);
  if (!w) return w.error().message();
  // A grab holds an index and base points of the former mesh, which may no longer fit once the
  // grid has changed.
  if (const auto& pv = preview_of(app)) pv->warp_drag.reset();
  t.warp = record::to_value(*w);
  return std::nullopt;
}

// Maps the kind to its engine command. Off does nothing and counts as success.
std::optional<std::string> split(BrevantoApp& app, SplitKind kind, std::optional<Pt> at) {
  std::string_view id;
  switch (kind) {
    case SplitKind::Crosswise: id = "edit.transform.splitWarpCrosswise"; break;
    case SplitKind::Vertical: id = "edit.transform.splitWarpVertically"; break;
    case SplitKind::Horizontal: id = "edit.transform.splitWarpHorizontally"; break;
    case SplitKind::Off: return std::nullopt;
  }
  json::Object params;
  // Without a position the parameter is left out, and the command chooses the place itself.
  if (at) params.insert_or_assign("at", json::Value(json::Array{json::Value((*at)[0]), json::Value((*at)[1])}));
  return edit_session_warp(app, id, json::Value(std::move(params)));
}

// Undoes the step that created a layer for the session, in a document that need not be the active
// one. It acts only if the layer is in the current state and missing from the one before, so an
// unrelated step is not undone.
void take_back_made(BrevantoApp& app, std::uint64_t doc, std::uint64_t layer) {
  const std::optional<std::size_t> i = doc_index(*app.session, doc);
  if (!i) return;
  Session& s = *app.session;
  const DocState& st = s.docs[*i];
  const LayerId id{{layer}};
  const std::size_t states = st.history.entries().size() - 1;
  if (st.doc->layer(id) == nullptr || states == 0) return;
  const std::shared_ptr<const Document> before = st.history.state(states - 1);
  // The layer already being there before the last step means that step didn't make it, so history
  // stays as it is.
  if (before == nullptr || before->layer(id) != nullptr) return;
  // Undo works on the active document, so the target is made active for the moment and the former
  // one is put back afterwards.
  const std::optional<std::size_t> was = s.active;
  (void)s.set_active(*i);
  // Clearing redo keeps the removed layer from coming back through Redo.
  if (s.undo()) s.docs[*i].history.clear_redo();
  if (was) (void)s.set_active(*was);
  app.sync_views();
}

// The preview never wrote to the live document, so dropping the records is enough unless the layer
// was made for the session.
void cancel(BrevantoApp& app) {
  auto [t, p] = take(app);
  if (t && p && t->made) take_back_made(app, p->doc_id, t->layer);
}

// Runs a commit's command. The transform and the warp run as background jobs when the
// session allows them; a commit on a layer the session made (a paste, a placed file) waits
// for its job instead, since its step joins the one that made the layer, and a failure
// takes that layer back, both as soon as the command returns.
CommandResult run_commit(BrevantoApp& app, const TransformSession& t, std::string_view id, json::Value params) {
  if (!t.made) return app.run(id, std::move(params));
  // The flag is switched off for this one call and its former value put back, so a setting that
  // was already off stays off.
  const bool background = std::exchange(app.background_jobs, false);
  CommandResult r = app.run(id, std::move(params));
  app.background_jobs = background;
  return r;
}

// The warp's one command, "edit.transform.warp" with the session's warp over its box;
// nothing for a warp that leaves everything where it is.
void commit_warp(BrevantoApp& app, const TransformSession& t, const std::shared_ptr<TransformPreview>& p) {
  const std::optional<Warp> w = session_warp(t);
  // An identity warp on type is still sent, because the layer may have entered the session with a
  // warp that this one removes.
  if (!w || (w->is_identity() && !moves_type(app, t))) return;
  // The command gets whole pixels, rounded the same way as in the preview, so both warp over the
  // same frame.
  const Rect b = box_rect(t);
  json::Array rect;
  for (const std::int32_t v : {b.x0, b.y0, b.x1, b.y1}) rect.push_back(json::Value(static_cast<std::int64_t>(v)));
  logging::log(logging::Level::Debug, "brevanto_ui::transform", "warp committed: " + json::write_compact(*t.warp));
  const CommandResult r = run_commit(app, t, "edit.transform.warp",
                                     json::Object{{"layer", t.layer},
                                                  {"rect", std::move(rect)},
                                                  {"warp", *t.warp},
                                                  {"interpolation", t.interpolation}});
  if (!r) {
    if (p && t.made) take_back_made(app, p->doc_id, t.layer);
    show_failure(app, r);
  }
}

// Transform Selection's one command: the outline through the box or the warp over the
// selection's frame; nothing when the box stands where it began.
void commit_selection(BrevantoApp& app, const TransformSession& t) {
  // The rectangle goes along in either case; the warp or the corners are added below, never both.
  json::Object params{{"rect", numbers(t.rect)}, {"interpolation", t.interpolation}};
  if (t.warp) {
    const std::optional<Warp> w = session_warp(t);
    if (!w || w->is_identity()) return;
    params.insert_or_assign("warp", *t.warp);
  } else {
    if (untouched(t)) return;
    json::Array quad;
    for (const Pt& c : t.quad) quad.push_back(json::Value(numbers(c)));
    params.insert_or_assign("quad", std::move(quad));
  }
  show_failure(app, app.run("select.transformSelection", json::Value(std::move(params))));
}

// Free Transform Path's one command: "path.transform" on the session's path with its warp,
// or its box as a matrix while the box is a parallelogram, else as "rect" and "quad";
// nothing for an identity warp or a box that stands where it began.
void commit_path(BrevantoApp& app, const TransformSession& t) {
  // Starts from the path's own name, such as {"name": "work"}, so the command knows which path to
  // change.
  json::Object params = t.path->if_object() != nullptr ? *t.path->if_object() : json::Object{};
  if (t.warp) {
    const std::optional<Warp> w = session_warp(t);
    if (!w || w->is_identity()) return;
    params.insert_or_assign("warp", *t.warp);
  } else {
    if (untouched(t)) return;
    // Corners that were only moved, scaled, turned or skewed fit a matrix. One corner pulled away
    // on its own by more than the tolerance does not, and goes out as rectangle and corners.
    if (const auto m = parallelogram_matrix(t.rect, t.quad)) {
      params.insert_or_assign("matrix", numbers(*m));
    } else {
      json::Array quad;
      for (const Pt& c : t.quad) quad.push_back(json::Value(numbers(c)));
      params.insert_or_assign("rect", numbers(t.rect));
      params.insert_or_assign("quad", std::move(quad));
    }
  }
  logging::log(logging::Level::Debug, "brevanto_ui::transform", "path transform committed: " + json::write_compact(json::Value(params)));
  show_failure(app, app.run("path.transform", json::Value(std::move(params))));
}

// Ends the session and applies it with at most one engine command. The records are taken out
// first, then selection, path and warp sessions go to their own functions, and a plain box is sent
// from here.
void commit(BrevantoApp& app) {
  // With another document active, or none, the command would reach the wrong place, so the session
  // is cancelled instead.
  if (const auto& p = preview_of(app); p && active_doc(app) != p->doc_id) return cancel(app);
  if (!app.ui.transform) return;
  auto [t, p] = take(app);
  // Selection and path come before the warp test because their functions deal with a warp
  // themselves.
  if (t->selection) return commit_selection(app, *t);
  if (t->path) return commit_path(app, *t);
  if (t->warp) return commit_warp(app, *t, p);
  // A box that never changed runs no command; a layer made for the session stays, with its own
  // step as it was.
  if (untouched(*t)) return;
  json::Array quad;
  for (const Pt& c : t->quad) quad.push_back(json::Value(numbers(c)));
  json::Object params{{"layer", t->layer},
                      {"rect", numbers(t->rect)},
                      {"quad", std::move(quad)},
                      {"interpolation", t->interpolation}};
  // Present for a mask, an alpha channel or the Quick Mask; without it the command moves the
  // layer.
  if (t->target) params["target"] = *t->target;
  // Counted before the command runs, to tell afterwards whether it recorded a step. For a made
  // layer run_commit has waited for the work, so the two counts can be compared.
  const std::size_t steps = app.session->active_state() ? app.session->active_state()->history.undo_.size() : 0;
  const CommandResult r = run_commit(app, *t, "edit.transform", json::Value(std::move(params)));
  if (!r) {
    // The session is already gone here, so cancel can't clean up any more and the made layer is
    // removed directly.
    if (p && t->made) take_back_made(app, p->doc_id, t->layer);
    show_failure(app, r);
    return;
  }
  if (t->made) {
    // The step that made the layer and the transform become one.
    if (DocState* st = app.session->active_state()) {
      // A transform that changed nothing recorded no step to join.
      if (st->history.undo_.size() > steps) (void)st->history.purge_last();
      if (*t->made == MadeLayer::Place) st->history.set_current_label("Place Embedded");
    }
  }
}

// The rotate and flip presets: scale x, scale y and the angle in radians.
struct Preset {
  std::string_view id;
  // A flip is a scale of -1 along one axis. With y growing downward a positive angle turns
  // clockwise, which is why Cw has plus π/2.
  double sx, sy, angle;
};
constexpr double kPi = std::numbers::pi;
constexpr std::array<Preset, 5> kPresets{{{"edit.transform.rotate180", 1, 1, kPi},
                                          {"edit.transform.rotate90Cw", 1, 1, kPi / 2},
                                          {"edit.transform.rotate90Ccw", 1, 1, -kPi / 2},
                                          {"edit.transform.flipHorizontal", -1, 1, 0},
                                          {"edit.transform.flipVertical", 1, -1, 0}}};
const Preset* box_preset(std::string_view id) {
  for (const Preset& p : kPresets)
    if (p.id == id) return &p;
  return nullptr;
}

// The commands a transform session answers, by their role in it.
enum SessionRole : std::uint8_t {
  kUndoesStep = 1u << 0,    // Undo: the session's last step
  kRedoesStep = 1u << 1,    // Redo: the session's next step
  kRefusedInSession = 1u << 2,  // refused until the session is committed or cancelled
  kPlainMode = 1u << 3,     // starts a session, or sets its mode
  kCopies = 1u << 4,        // starts a session on a copy of the layer
  kDistorts = 1u << 5,      // off while the session moves a text layer's pixels
  kWarps = 1u << 6,         // starts a session in warp mode, or turns one into a warp
  kSplitsWarp = 1u << 7,    // splits the session's warp (or removes a split)
};
// Sets the grid of the session's warp (roles beyond the first byte).
constexpr std::uint16_t kGridsWarp = 1u << 8;
// One row per command, with roles combined as bits: Distort and Perspective both set a mode and
// are switched off for type. The type is 16 bits wide because the grid role, 256, doesn't fit in a
// byte.
constexpr std::pair<std::string_view, std::uint16_t> kSessionRoles[] = {
    {"edit.undo", kUndoesStep},
    {"edit.redo", kRedoesStep},
    {"edit.puppetWarp", kRefusedInSession},
    {"edit.toggleLastState", kRefusedInSession},
    {"edit.contentAwareScale", kRefusedInSession},
    {"edit.freeTransform", kPlainMode},
    {"edit.transform.scale", kPlainMode},
    {"edit.transform.rotate", kPlainMode},
    {"edit.transform.skew", kPlainMode},
    {"edit.transform.distort", kPlainMode | kDistorts},
    {"edit.transform.perspective", kPlainMode | kDistorts},
    {"edit.freeTransformCopy", kCopies},
    {"edit.transform.warp", kWarps},
    {"edit.transform.splitWarpCrosswise", kSplitsWarp},
    {"edit.transform.splitWarpHorizontally", kSplitsWarp},
    {"edit.transform.splitWarpVertically", kSplitsWarp},
    {"edit.transform.removeWarpSplit", kSplitsWarp},
    {"edit.transform.warpGrid", kGridsWarp},
};

std::uint16_t session_role(std::string_view id) {
  const auto* at = std::ranges::find(kSessionRoles, id, &std::pair<std::string_view, std::uint16_t>::first);
  // A command missing from the table gets 0, so every role test on it fails.
  return at != std::end(kSessionRoles) ? at->second : 0;
}

// Answers for the menus during a session. An empty result means the session has no say and the
// usual rule applies, which is also the answer without a session.
std::optional<bool> is_enabled(const BrevantoApp& app, std::string_view id) {
  if (!app.ui.transform) return std::nullopt;
  const TransformSession& t = *app.ui.transform;
  const auto& p = preview_of(app);
  const std::uint16_t role = session_role(id);
  // Undo is also offered for a change not yet settled, since step settles it before going back.
  if ((role & kUndoesStep) != 0)
    return p && (!p->steps.undo.empty() || (p->steps.last && !(*p->steps.last == step_of(t))));
  if ((role & kRedoesStep) != 0) return p && !p->steps.redo.empty();
  if ((role & kRefusedInSession) != 0) return false;
  // The presets turn and flip the box's corners, which a warp overrides, so they are off while
  // there is one.
  if (box_preset(id) != nullptr) return !t.warp.has_value();
  if ((role & kDistorts) != 0 && moves_type(app, t)) return false;
  return std::nullopt;
}

namespace {

ui::CursorIcon split_cursor(SplitKind k) {
  switch (k) {
    case SplitKind::Crosswise: return ui::CursorIcon::Crosshair;
    // The arrows point across the cut: a vertical cut line gets the horizontal resize cursor.
    case SplitKind::Vertical: return ui::CursorIcon::ResizeHorizontal;
    case SplitKind::Horizontal: return ui::CursorIcon::ResizeVertical;
    case SplitKind::Off: break;
  }
  return ui::CursorIcon::Default;
}

}  // namespace

// Follows the same order of tests as the pointer handlers, so the cursor foretells what a press
// would do: a chosen split, a split by modifier, a control point, then the surface.
std::optional<ui::CursorIcon> cursor(const BrevantoApp& app, Pt at, bool quick) {
  if (!app.ui.transform) return std::nullopt;
  const TransformSession& t = *app.ui.transform;
  const auto& p = preview_of(app);
  if (t.warp) {
    const std::optional<Warp> w = session_warp(t);
    if (!w || moves_type(app, t)) return ui::CursorIcon::Default;
    if (p && p->split_mode != SplitKind::Off) return split_cursor(p->split_mode);
    if (quick) return split_cursor(split_gesture(*w, at));
    // A style warp has no mesh of its own to test yet; a press that grabs something turns it into
    // one.
    if (w->style != WarpStyle::Custom) return ui::CursorIcon::Crosshair;
    if (!w->mesh) return ui::CursorIcon::Default;
    if (warp_hit(*w->mesh, at, handle_radius(app))) return ui::CursorIcon::Crosshair;
    if (surface_at(*w->mesh, at)) return ui::CursorIcon::Grab;
    return ui::CursorIcon::Default;
  }
  if (!p) return ui::CursorIcon::Default;
  const double r = handle_radius(app);
  const BoxHit h = hit(t, at, r);
  // Distort moves corners only, so edges and the outside offer nothing to drag.
  if (t.mode == TransformMode::Distort && (h.kind == HitKind::Edge || h.kind == HitKind::Outside))
    return ui::CursorIcon::Default;
  if (rotate_dir(t, p->drag, at, r)) return ui::CursorIcon::None;  // the overlay draws the turn cursor
  switch (h.kind) {
    // Corners run from the top left clockwise: 0 and 2 share one diagonal, 1 and 3 the other.
    // Edges begin at the top, so even ones move up and down.
    case HitKind::Corner: return h.index % 2 == 0 ? ui::CursorIcon::ResizeNwSe : ui::CursorIcon::ResizeNeSw;
    case HitKind::Edge: return h.index % 2 == 0 ? ui::CursorIcon::ResizeVertical : ui::CursorIcon::ResizeHorizontal;
    case HitKind::Pivot: return ui::CursorIcon::Crosshair;
    case HitKind::Inside: return ui::CursorIcon::Move;
    case HitKind::Outside: return ui::CursorIcon::Default;
  }
  return ui::CursorIcon::Default;
}

// Catches commands that mean something else during a session. A result replaces the command; an
// empty one lets it run as usual.
std::optional<CommandResult> intercept(BrevantoApp& app, std::string_view id) {
  if (!app.ui.transform) return std::nullopt;
  TransformSession& t = *app.ui.transform;
  const std::uint16_t role = session_role(id);
  if ((role & (kUndoesStep | kRedoesStep)) != 0) return CommandResult(step(app, (role & kRedoesStep) != 0));
  constexpr std::string_view kRefusal = "Commit or cancel the transform first";
  if ((role & kRefusedInSession) != 0) return CommandResult(std::unexpected(std::string(kRefusal)));
  if (const Preset* p = box_preset(id)) {
    if (t.warp) return CommandResult(std::unexpected(std::string(kRefusal)));
    // Scaling comes before turning, and both act on the session's corners about its pivot, so
    // nothing reaches the document until the commit.
    scale_about_pivot(t, p->sx, p->sy);
    rotate_about_pivot(t, p->angle);
    return CommandResult(session_json(t));
  }
  return std::nullopt;
}

// Answers a command chosen without parameters by starting or changing a session. With parameters
// it is left to the engine, apart from the warp grid, whose parameters describe the grid itself;
// that is why the grid is handled before the test for empty parameters.
std::optional<CommandResult> menu_answer(BrevantoApp& app, std::string_view id, const json::Value& params) {
  const bool plain = (session_role(id) & kPlainMode) != 0;
  const json::Object* o = params.if_object();
  // The grid of the warp being edited (given no warp of its own) is set on the session's.
  if ((session_role(id) & kGridsWarp) != 0 && app.ui.transform && app.ui.transform->warp &&
      (o == nullptr || !o->contains("warp"))) {
    if (auto failure = edit_session_warp(app, id, params)) return CommandResult(std::unexpected(std::move(*failure)));
    return session_json(*app.ui.transform);
  }
  if (o != nullptr && !o->empty()) return std::nullopt;
  // Reads the session only when there is no failure, since a refused start leaves none to
  // describe.
  auto answer = [&](std::optional<std::string> failure) -> CommandResult {
    if (failure) return std::unexpected(std::move(*failure));
    return session_json(*app.ui.transform);
  };
  if (plain) {
    // Another mode chosen during a session only changes the mode.
    if (!app.ui.transform) {
      if (auto failure = begin(app)) return answer(std::move(failure));
    }
    if (app.ui.transform) {
      app.ui.transform->mode = transform_mode_for_command(id);
      // Choosing a plain mode drops the warp and brings back the box as it stood.
      app.ui.transform->warp.reset();
    }
    return answer(std::nullopt);
  }
  if ((session_role(id) & kCopies) != 0) return answer(begin_copy(app));
  if ((session_role(id) & kWarps) != 0) return answer(begin_warp(app));
  if ((session_role(id) & kSplitsWarp) != 0 && app.ui.transform && app.ui.transform->warp) {
    // In a warp session the split edits the session's own warp (at the middle of the
    // central patch); outside one the engine's command edits a smart object's warp.
    return answer(edit_session_warp(app, id, json::Object{}));
  }
  // A split without a warp session ends up here as well, and so goes to the engine.
  return std::nullopt;
}

// Ends a session whose surroundings have changed. If its document or layer is gone the result has
// nowhere to go, so it is cancelled; if the user merely took another tool or layer, it is
// committed.
void end_if_left(BrevantoApp& app) {
  if (!app.ui.transform) return;
  const DocState* st = app.session->active_state();
  const auto& p = preview_of(app);
  if (st == nullptr || (p && p->doc_id != st->doc->id.value)) return cancel(app);
  const TransformSession& t = *app.ui.transform;
  // A lone plane may have layer 0, which no layer matches, so this test passes it by.
  if (!t.target && st->doc->layer(LayerId{{t.layer}}) == nullptr) return cancel(app);
  if ((p && app.ui.tool != p->tool) ||
      (!t.selection && t.layer != 0 && st->active_layer && st->active_layer->value != t.layer))
    commit(app);
}

// Turns the session's changes into undo steps. It holds back while a drag is running or a button
// is down, so a whole drag makes one step and not one for each frame.
void track_steps(BrevantoApp& app, ui::Context& ctx) {
  const auto& p = preview_of(app);
  if (!p || !app.ui.transform || p->drag || p->warp_drag) return;
  const ui::InputState& in = ctx.input();
  for (const auto b : {ui::PointerButton::Primary, ui::PointerButton::Secondary, ui::PointerButton::Middle})
    if (in.pointer_down(b)) return;
  // While a value is being typed its half-finished states are not recorded; the change settles
  // once the field is left.
  if (in.text_field_focused()) return;
  p->steps.settle(step_of(*app.ui.transform));
}

// Moves one step through the session's own history. A null value means there was nothing to do: no
// session, a box drag in progress or an empty list.
json::Value step(BrevantoApp& app, bool redo) {
  const auto& p = preview_of(app);
  if (!p || !app.ui.transform || p->drag) return json::Value();
  TransformSession& t = *app.ui.transform;
  Steps& s = p->steps;
  // Settles any pending change first, which also clears redo, so Redo straight after a fresh edit
  // finds nothing.
  s.settle(step_of(t));
  std::vector<Step>& from = redo ? s.redo : s.undo;
  std::vector<Step>& to = redo ? s.undo : s.redo;
  if (from.empty()) return json::Value();
  Step taken = std::move(from.back());
  from.pop_back();
  // With undo = [A] and the session at B, undoing puts B on redo and makes A current.
  to.push_back(step_of(t));
  // The baseline follows the restored state; otherwise the next settle would record the undo
  // itself as a new step.
  s.last = taken;
  t.warp = taken.warp;
  t.rect = taken.rect;
  t.quad = taken.quad;
  t.pivot = taken.pivot;
  return session_json(t);
}

bool keys(BrevantoApp& app, ui::Context& ctx) {
  if (!app.ui.transform) return false;
  ui::InputState& in = ctx.input();
  // Only the bare key counts, and consuming it keeps others from reacting to the same press.
  if (in.consume_key(ui::Modifiers::none(), ui::Key::Escape)) {
    cancel(app);
    return true;
  }
  if (in.consume_key(ui::Modifiers::none(), ui::Key::Enter)) {
    commit(app);
    return true;
  }
  return false;
}

namespace {

// Warp editing. A press with a split chosen, or with Alt or Command, starts a split click
// that splits the mesh once where it is released; any other press grabs a control point on
// a grid line or, failing that, the warped surface under it (a style warp becoming a
// custom mesh at the grab). Type is warped through its styles only.
bool warp_pointer(BrevantoApp& app, TransformSession& t, TransformPreview& p, const canvas::ToolEvent& e,
                  const canvas::Mods& m) {
  if (moves_type(app, t)) return true;
  // Read anew from the session on each event, since the session holds the record and this is just
  // a working copy.
  std::optional<Warp> w = session_warp(t);
  if (!w) return true;
  const Pt at{e.x, e.y};
  switch (e.kind) {
    case Kind::Press: {
      if (m.alt || m.command || p.split_mode != SplitKind::Off) {
        p.split_pressed = true;
        p.split_press = at;
        // Remembers that no split was chosen beforehand, so the release decides the kind from its
        // place, even if the modifier has been let go by then.
        p.quick_split = p.split_mode == SplitKind::Off;
        return true;
      }
      Warp edit;
      if (w->style == WarpStyle::Custom && w->mesh) {
        edit = *w;
      } else {
        edit.style = WarpStyle::Custom;
        edit.bounds = w->bounds;
        // A style warp is turned into a one-patch mesh of the same shape, ready for its points to
        // be moved.
        edit.mesh = w->to_mesh(1, 1);
      }
      // Control points come first; the surface is tried only when none is within reach, or a
      // handle lying on it could not be grabbed.
      const std::optional<std::size_t> i = warp_hit(*edit.mesh, at, handle_radius(app));
      const auto on = i ? std::nullopt : surface_at(*edit.mesh, at);
      if (i || on) {
        // Keeps the points as they were at the press. A press that hits nothing stores neither the
        // grab nor the converted mesh, so a style warp keeps its style.
        p.warp_drag = WarpDrag{i.value_or(0), at, edit.mesh->points, on};
        t.warp = record::to_value(edit);
      }
      logging::log(logging::Level::Debug, "brevanto_ui::transform",
                   "warp press at " + std::to_string(at[0]) + "," + std::to_string(at[1]) +
                       (i ? " on point " + std::to_string(*i) : on ? " on the surface" : " on no point"));
      return true;
    }
    case Kind::Drag:
    case Kind::Release: {
      if (p.split_pressed) {
        p.split_press = at;
        if (e.kind == Kind::Drag) return true;
        // A chosen split wins over the one read from the position.
        const SplitKind kind = p.split_mode != SplitKind::Off ? p.split_mode
                               : p.quick_split                  ? split_gesture(*w, at)
                                                                : SplitKind::Off;
        // Cleared before the split runs, so a refused split doesn't leave the click pending.
        p.split_pressed = p.quick_split = false;
        p.split_press.reset();
        const std::optional<std::string> failure = split(app, kind, at);
        logging::log(logging::Level::Debug, "brevanto_ui::transform",
                     "warp split at " + std::to_string(at[0]) + "," + std::to_string(at[1]) +
                         (failure ? ": " + *failure : ""));
        return true;
      }
      if (!p.warp_drag || !w->mesh) return true;
      const WarpDrag& d = *p.warp_drag;
      // The offset is measured from the press and applied to the base points, not to the last
      // event's result, so small errors don't add up and going back to the start restores the
      // shape.
      const double dx = at[0] - d.start[0], dy = at[1] - d.start[1];
      if (d.surface) w->mesh->pull(d.base, dx, dy, d.surface->first, d.surface->second);
      else w->mesh->drag_point(d.base, d.index, dx, dy);
      t.warp = record::to_value(*w);
      // Letting go of the grab allows track_steps to record the finished drag.
      if (e.kind == Kind::Release) p.warp_drag.reset();
      return true;
    }
  }
  return true;
}

}  // namespace

// Handles a pointer event for the open session and returns whether it was taken. With a warp the
// mesh gets it; otherwise a press stores a BoxDrag and each later event recomputes the box from
// the corners held there.
bool pointer(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods& m) {
  if (!app.ui.transform) return false;
  TransformSession& t = *app.ui.transform;
  const auto& p = preview_of(app);
  if (!p) return false;
  if (t.warp) return warp_pointer(app, t, *p, e, m);
  const double r = handle_radius(app);
  const Pt at{e.x, e.y};
  // Text is never distorted: a type layer's session treats Distort and Perspective as free
  // and drops Command on corners.
  const bool type = moves_type(app, t);
  const TransformMode mode =
      type && (t.mode == TransformMode::Distort || t.mode == TransformMode::Perspective) ? TransformMode::Free : t.mode;
  const auto drag_step = [&](const BoxDrag& d) {
    const bool edge = d.hit.kind == HitKind::Edge, corner = d.hit.kind == HitKind::Corner;
    if (mode == TransformMode::Distort && (edge || d.hit.kind == HitKind::Outside)) return;
    // On type, Command is dropped at corners but kept on edges.
    DragMods dm{m.alt, m.shift, m.command && !(type && corner)};
    // The legacy preference swaps the meaning of Shift at corners: a plain drag acts as if it were
    // held, and holding it acts as if it weren't. Edges act as if it were held. Command switches
    // the swap off.
    if (app.session->prefs->general.use_legacy_free_transform && !dm.command) {
      if (edge) dm.shift = true;
      if (corner) dm.shift = !dm.shift;
    }
    // The modes work by forcing modifiers, after the preference has had its say: Skew is Command
    // on an edge, Distort is Command on a corner, and Perspective is all three on a corner.
    if (mode == TransformMode::Skew && edge) dm.command = true;
    if (mode == TransformMode::Distort && corner) dm.command = true;
    if (mode == TransformMode::Perspective && corner) dm = {true, true, true};
    apply_drag(t, d, at, dm);
  };
  switch (e.kind) {
    case Kind::Press: {
      BoxHit h = hit(t, at, r);
      // Alt away from the handles puts the pivot under the pointer and goes on as a pivot drag. On
      // a corner or an edge Alt stays a drag modifier.
      if (m.alt && (h.kind == HitKind::Inside || h.kind == HitKind::Outside)) {
        t.pivot = at;
        h = {HitKind::Pivot, 0};
      }
      // Swallowed without starting a drag, so the release that follows finds none and does
      // nothing.
      if (mode == TransformMode::Distort && h.kind == HitKind::Edge) return true;
      p->drag = BoxDrag{h, at, t.quad, t.pivot};
      return true;
    }
    case Kind::Drag:
      if (p->drag) drag_step(*p->drag);
      return true;
    case Kind::Release: {
      // Takes the drag out before anything else, so that a commit from here or the next settle
      // doesn't see one running.
      const std::optional<BoxDrag> d = std::exchange(p->drag, std::nullopt);
      if (!d) return true;
      // A click outside the box commits. The limit is 2 units on the scale where the handle radius
      // is 12: at a view scale of 0.5, r is 24 and the limit is 4 document units. Going further
      // makes it a turn.
      if (d->hit.kind == HitKind::Outside && std::hypot(at[0] - d->start[0], at[1] - d->start[1]) <= 2.0 * r / 12.0) {
        commit(app);
        return true;
      }
      drag_step(*d);
      return true;
    }
  }
  return true;
}

// Supplies the document to draw in place of the live one, or nothing to keep the live one. It has
// two forms: the layer hidden while the overlay draws it from textures, or the layer really
// mapped. generation goes up whenever the shown document changes, so the key changes with it.
std::optional<canvas::Shown> display_doc(BrevantoApp& app, std::size_t slot) {
  const auto& p = preview_of(app);
  if (!p || !app.ui.transform || slot >= app.session->docs.size()) return std::nullopt;
  const DocState& st = app.session->docs[slot];
  if (st.doc->id.value != p->doc_id) return std::nullopt;
  const TransformSession& t = *app.ui.transform;
  if (t.path) return std::nullopt;  // the path is drawn by the overlay over the live document
  if (textured_drag(app, t, *p)) {
    // The overlay draws the dragged warp from the textures over the document without it.
    if (!p->hidden || p->hidden_revision != st.revision) {
      Document d = *st.doc;
      // Hidden in the copy only; the live layer keeps its visibility.
      if (Layer* l = d.layer_mut(LayerId{{t.layer}})) l->visible = false;
      // The layers above are drawn over the content from their own texture.
      std::vector<LayerId> above;
      covering(d.layers, LayerId{{t.layer}}, above);
      hide_listed(d.layers, above);
      p->hidden = std::make_shared<const Document>(std::move(d));
      p->hidden_revision = st.revision;
      ++p->generation;
    } else if (!p->showing_hidden) {
      // The hidden document is reused, but the last key given out belonged to the mapped one, so a
      // new key is needed.
      ++p->generation;
    }
    p->showing_hidden = true;
    // The session number sits above the low 20 bits, which hold the generation: session 3 with
    // generation 5 gives 3 × 1048576 + 5 = 3145733.
    return canvas::Shown{p->hidden, canvas::keys::free_transform((p->session_number << 20) + (p->generation & 0xFFFFF))};
  }
  // The same in the other direction, after a textured drag ends.
  if (std::exchange(p->showing_hidden, false)) ++p->generation;
  // Mapping is costly, so the last result is kept until the corners, the warp or the live
  // document's revision differ.
  if (!p->shown || p->shown_quad != t.quad || p->shown_revision != st.revision || p->shown_warp != t.warp) {
    p->shown = mapped(*st.doc, *p->start, t);
    p->shown_quad = t.quad;
    p->shown_warp = t.warp;
    p->shown_revision = st.revision;
    ++p->generation;
  }
  return canvas::Shown{p->shown, canvas::keys::free_transform((p->session_number << 20) + (p->generation & 0xFFFFF))};
}

// Builds the label and value pairs shown beside the pointer, chosen by what is being dragged. An
// empty list means nothing is shown.
std::vector<std::pair<std::string, std::string>> readout(const TransformSession& t, const BoxDrag& d) {
  // One decimal truncated toward zero, and no minus sign on zero.
  auto one = [](double v) {
    // 12.39 gives 12.3 and -0.04 gives 0.0; comparing with zero replaces a negative zero, which
    // would print as "-0.0".
    const double x = std::trunc(v * 10.0) / 10.0;
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", x == 0.0 ? 0.0 : x);
    return std::string(b);
  };
  auto whole = [](double v) {
    const double x = std::trunc(v);
    char b[32];
    std::snprintf(b, sizeof b, "%.0f", x == 0.0 ? 0.0 : x);
    return std::string(b);
  };
  const Quad& q = t.quad;
  switch (d.hit.kind) {
    case HitKind::Corner:
    case HitKind::Edge: {
      // The largest coordinate sets the tolerance, so rounding far from the origin isn't taken for
      // distortion.
      double big = 0.0;
      for (const Pt& c : q) big = std::max({big, std::abs(c[0]), std::abs(c[1])});
      const double dx = q[0][0] + q[2][0] - q[1][0] - q[3][0], dy = q[0][1] + q[2][1] - q[1][1] - q[3][1];
      // Width and height have one value each only while opposite sides are equal, so a distorted
      // box shows no figures.
      if (!(std::abs(dx) <= 1e-9 * big && std::abs(dy) <= 1e-9 * big)) return {};
      // The length of the top side against the starting width, so a turned box still reads
      // correctly: 300 over 200 gives 150.0%.
      const double w = std::hypot(q[1][0] - q[0][0], q[1][1] - q[0][1]) / std::max(t.rect[2] - t.rect[0], 1e-9) * 100.0;
      const double h = std::hypot(q[3][0] - q[0][0], q[3][1] - q[0][1]) / std::max(t.rect[3] - t.rect[1], 1e-9) * 100.0;
      if (!std::isfinite(w) || !std::isfinite(h)) return {};
      return {{"W:", one(w) + "%"}, {"H:", one(h) + "%"}};
    }
    case HitKind::Inside:
      // Measured from the corners at the press, so it tells the move of this drag and not of the
      // whole session.
      return {{"ΔX:", whole(q[0][0] - d.quad[0][0]) + " px"}, {"ΔY:", whole(q[0][1] - d.quad[0][1]) + " px"}};
    case HitKind::Outside: {
      // The direction of the top side, which is the box's whole angle and not just what this drag
      // added. A side too short to have a direction reads as 0.
      const double dx = q[1][0] - q[0][0], dy = q[1][1] - q[0][1];
      const double l = std::hypot(dx, dy);
      const double a = (std::isfinite(l) && l >= 1e-9) ? std::atan2(dy, dx) * 180.0 / std::numbers::pi : 0.0;
      return {{"", one(a) + "°"}};
    }
    case HitKind::Pivot:
      return {};
  }
  return {};
}

namespace {

// Scales every premultiplied byte of a colour.
ImU32 faded(ui::Color32 c, float k) {
  // Alpha is scaled along with the colour, as premultiplied values must stay in proportion.
  const auto f = [k](std::uint8_t v) { return std::uint8_t(std::lround(float(v) * k)); };
  return ui::to_toolkit_color(ui::Color32{f(c.r), f(c.g), f(c.b), f(c.a)});
}

// The outline of a path session's path: each segment sampled 24 times, the points carried by
// `map` (through the box or the warp) and then to the screen.
template <class Map>
void draw_path(ImDrawList& d, const canvas::ViewXform& x, const vector::Path& path, const Map& map, ImU32 colour) {
  std::vector<ImVec2> line;
  for (const vector::Subpath& sp : path.subpaths) {
    line.clear();
    const std::vector<vector::Segment> segs = sp.segments();
    // Later segments begin at sample 1, because their first point is the end of the one before:
    // two segments give 25 + 24 = 49 points.
    for (std::size_t i = 0; i < segs.size(); ++i)
      for (int k = i == 0 ? 0 : 1; k <= 24; ++k) {
        const Point q = map(vector::edit::eval(segs[i], double(k) / 24.0));
        // A perspective box can send a point to infinity; such points are left out and the line
        // joins their neighbours.
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) continue;
        const auto s = x.to_screen({float(q.x), float(q.y)});
        line.emplace_back(s[0], s[1]);
      }
    if (line.size() >= 2) d.AddPolyline(line.data(), int(line.size()), colour, 0, 1.0f);
  }
}

// Warp mode's controls: the mesh lines (with the thirds as guides on a single patch), the
// anchors of a custom mesh with the handles near the pointer or being dragged, and the
// split a click would make.
void draw_warp(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& x, const TransformSession& t,
               const TransformPreview& p, const Warp& w) {
  // Style warps get a mesh here as well, so their lines are drawn by the same code as a custom
  // one's.
  const BezierMesh m = w.to_mesh(1, 1);
  if (!m.is_valid()) return;
  ImDrawList& d = *ui.painter();
  const ui::Color32 accent_c = Tokens::get(ui.ctx()).accent;
  const ImU32 accent = ui::to_toolkit_color(accent_c), accent70 = faded(accent_c, 0.7f), accent80 = faded(accent_c, 0.8f);
  auto screen = [&](const Point& q) {
    const auto s = x.to_screen({float(q.x), float(q.y)});
    return ImVec2(s[0], s[1]);
  };
  std::array<ImVec2, 41> line{};
  // Draws one grid line in 40 steps. With fixed_v the line runs along u at that v, otherwise along
  // v at that u.
  auto along = [&](bool fixed_v, double at, ImU32 colour, float width) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      const double s = double(i) / 40.0;
      line[i] = screen(fixed_v ? m.eval(s, at) : m.eval(at, s));
    }
    d.AddPolyline(line.data(), int(line.size()), colour, 0, width);
  };
  if (p.path) draw_path(d, x, *p.path, [&](const Point& q) { return w.map(q.x, q.y); }, accent);
  const bool one_patch = m.us.size() == 2 && m.vs.size() == 2;
  if (one_patch)
    for (const double g : {1.0 / 3.0, 2.0 / 3.0}) {
      along(false, g, accent70, 0.75f);
      along(true, g, accent70, 0.75f);
    }
  for (const double u : m.us) along(false, u, accent, 1.0f);
  for (const double v : m.vs) along(true, v, accent, 1.0f);
  const auto pos = ui.ctx().input().pointer_pos();
  const bool hovering = pos && x.screen.contains(*pos);
  if (w.style == WarpStyle::Custom) {
    // Points per row and column: two patches across give 7 columns, with anchors at 0, 3 and 6.
    const std::size_t cols = 3 * (m.us.size() - 1) + 1, rows = 3 * (m.vs.size() - 1) + 1;
    // The anchor a point belongs to: remainder 1 to the one before, 2 to the one after.
    auto anchor_of = [](std::size_t k) { return k % 3 == 2 ? k + 1 : k - k % 3; };
    // A drag on the surface has no single point, so it brings up no handles by itself.
    const std::optional<std::size_t> dragged =
        p.warp_drag && !p.warp_drag->surface ? std::optional(p.warp_drag->index) : std::nullopt;
    auto near_pointer = [&](ImVec2 a) { return hovering && std::hypot(a.x - pos->x, a.y - pos->y) <= 56.0f; };
    for (std::size_t r = 0; r < rows; ++r)
      for (std::size_t c = 0; c < cols; ++c) {
        if (r % 3 != 0 && c % 3 != 0) continue;
        if (r % 3 == 0 && c % 3 == 0) continue;  // anchors after their handles
        const std::size_t ar = anchor_of(r), ac = anchor_of(c), anchor = ar * cols + ac, k = r * cols + c;
        const ImVec2 h = screen(m.points[k]), a = screen(m.points[anchor]);
        // A handle shows when the pointer is within 56 screen units of it or its anchor, or while
        // a point of the same anchor is being dragged. Otherwise a dense mesh would be covered in
        // them.
        const bool shown = near_pointer(h) || near_pointer(a) ||
                           (dragged && (*dragged == anchor || *dragged == k ||
                                        (anchor_of(*dragged / cols) == ar && anchor_of(*dragged % cols) == ac)));
        if (!shown) continue;
        d.AddLine(a, h, accent80, 0.75f);
        d.AddCircleFilled(h, 2.75f, IM_COL32_WHITE);
        d.AddCircle(h, 2.75f, accent80, 0, 0.75f);
      }
    // Drawn after the handle lines so that the squares cover their ends.
    for (std::size_t r = 0; r < rows; r += 3)
      for (std::size_t c = 0; c < cols; c += 3) {
        const ImVec2 a = screen(m.points[r * cols + c]);
        d.AddRectFilled(ImVec2(a.x - 2.5f, a.y - 2.5f), ImVec2(a.x + 2.5f, a.y + 2.5f), IM_COL32_WHITE);
        d.AddRect(ImVec2(a.x - 2.125f, a.y - 2.125f), ImVec2(a.x + 2.125f, a.y + 2.125f), accent80, 0.0f, 0, 0.75f);
      }
  }
  // The split a click would make here.
  if (moves_type(app, t)) return;
  // During a split click this is the last place the event handler stored; otherwise the hovering
  // pointer stands in.
  std::optional<Pt> at = p.split_press;
  if (!at && hovering) {
    const Point q = x.to_doc({pos->x, pos->y});
    at = Pt{q.x, q.y};
  }
  if (!at) return;
  const ui::InputState& in = ui.ctx().input();
  const bool quick = in.modifiers.alt || in.modifiers.command() || p.quick_split;
  // Chosen in the same order as on release in warp_pointer, so the lines foretell the split that
  // follows.
  const SplitKind kind = p.split_mode != SplitKind::Off ? p.split_mode
                         : quick                         ? quick_split_kind(m, w.bounds, *at)
                                                         : SplitKind::Off;
  if (kind == SplitKind::Off) return;
  const auto [u, v] = m.param_at(Point{(*at)[0], (*at)[1]});
  // A thin white line over a wider black one stays visible on light and dark content alike.
  for (const auto& [colour, width] : {std::pair{IM_COL32_BLACK, 3.0f}, std::pair{IM_COL32_WHITE, 1.25f}}) {
    // A vertical split has no line along u and a horizontal one none along v; a crosswise split
    // draws both.
    if (kind != SplitKind::Vertical) along(true, v, colour, width);
    if (kind != SplitKind::Horizontal) along(false, u, colour, width);
  }
}

}  // namespace

// Draws the session over the canvas of its own document; other slots are left alone. Content comes
// first, so the outline and handles lie on top of it. A warp then has its own controls and skips
// the box altogether.
void draw_overlay(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& x, std::size_t slot) {
  const auto& p = preview_of(app);
  if (!p || !app.ui.transform || slot >= app.session->docs.size() ||
      app.session->docs[slot].doc->id.value != p->doc_id)
    return;
  const TransformSession& t = *app.ui.transform;
  ImDrawList& d = *ui.painter();
  const ImU32 accent = ui::to_toolkit_color(Tokens::get(ui.ctx()).accent);
  auto screen = [&](Pt q) {
    const auto s = x.to_screen({float(q[0]), float(q[1])});
    return ImVec2(s[0], s[1]);
  };
  draw_content(app, ui, x, t, *p);
  if (const std::optional<Warp> w = session_warp(t)) return draw_warp(app, ui, x, t, *p, *w);
  // The path is carried through the corners here, since display_doc leaves path sessions to the
  // live document.
  if (p->path)
    if (const auto h = Homography::rect_to_quad(t.rect[0], t.rect[1], t.rect[2], t.rect[3], t.quad))
      draw_path(d, x, *p->path, [&](const Point& q) {
        const auto r = h->map(q.x, q.y);
        return Point{r[0], r[1]};
      }, accent);
  std::array<ImVec2, 4> c{};
  for (std::size_t i = 0; i < 4; ++i) c[i] = screen(t.quad[i]);
  d.AddPolyline(c.data(), 4, accent, ImDrawFlags_Closed, 1.0f);
  std::array<ImVec2, 8> handles{c[0], c[1], c[2], c[3]};
  // The side handles sit at the midpoints of the sides as seen on the screen, the one after corner
  // i at place 4 + i.
  for (std::size_t i = 0; i < 4; ++i)
    handles[4 + i] = ImVec2((c[i].x + c[(i + 1) % 4].x) / 2.0f, (c[i].y + c[(i + 1) % 4].y) / 2.0f);
  for (const ImVec2 h : handles) {
    d.AddRectFilled(ImVec2(h.x - 3.5f, h.y - 3.5f), ImVec2(h.x + 3.5f, h.y + 3.5f), IM_COL32_WHITE);
    d.AddRect(ImVec2(h.x - 3.5f, h.y - 3.5f), ImVec2(h.x + 3.5f, h.y + 3.5f), accent, 0.0f, 0, 1.0f);
  }
  const ImVec2 pv = screen(t.pivot);
  d.AddCircle(pv, 5.0f, IM_COL32_WHITE, 0, 1.0f);
  d.AddCircle(pv, 5.0f, IM_COL32_BLACK, 0, 0.5f);
  d.AddLine(ImVec2(pv.x - 8.0f, pv.y), ImVec2(pv.x + 8.0f, pv.y), IM_COL32_WHITE, 1.0f);
  d.AddLine(ImVec2(pv.x, pv.y - 8.0f), ImVec2(pv.x, pv.y + 8.0f), IM_COL32_WHITE, 1.0f);
  // The pointer's part: the rotation cursor's direction and the value readout.
  const auto pos = ui.ctx().input().pointer_pos();
  if (!pos || !x.screen.contains(*pos)) return;
  const Point dp = x.to_doc({pos->x, pos->y});
  const Pt at{dp.x, dp.y};
  // Uses the same radius as handle_radius, so the turn cursor appears where cursor hides the
  // system's.
  if (const auto dir = rotate_dir(t, p->drag, at, 12.0 / std::max(double(x.scale), 0.01))) {
    // A second point along the direction is converted to the screen and the angle taken there, so
    // a turned view is accounted for.
    const ImVec2 a = screen({at[0] + 16.0 * (*dir)[0], at[1] + 16.0 * (*dir)[1]});
    canvas::draw_turn_cursor(d, *pos, std::atan2(a.y - pos->y, a.x - pos->x));
  }
  if (p->drag && app.session->prefs->tools.show_transformation_values) {
    const auto rows = readout(t, *p->drag);
    if (rows.empty()) return;
    std::vector<std::string_view> labels;
    std::vector<std::string> values;
    for (const auto& [l, v] : rows) {
      labels.push_back(l);
      values.push_back(v);
    }
    canvas::draw_readout(ui, "transform-readout", labels, values, *pos);
  }
}

// Fills in the hooks through which the rest of the interface reaches this tool. They capture
// nothing and work on the application object passed to them.
void install(Seams& seams) {
  seams.transform_open = [](BrevantoApp& app) { return app.ui.transform.has_value(); };
  seams.begin_transform = [](BrevantoApp& app, ui::Context&) { return begin(app); };
  seams.free_transform_path = [](const BrevantoApp& app) { return free_transform_path(app).has_value(); };
  seams.mark_placement = [](BrevantoApp& app) {
    // Marking the layer as placed makes cancel remove it and gives the commit's step its "Place
    // Embedded" label. Without an open session there is nothing to mark.
    if (app.ui.transform) app.ui.transform->made = MadeLayer::Place;
  };
}

}  // namespace brevanto::interface::transform_tool
