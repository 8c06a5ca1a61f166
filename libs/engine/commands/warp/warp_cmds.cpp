// "edit.transform.warp" and "layer.smartObjects.warp": the handler, the per-kind layer
// warp, the warp box and the family's rows.
#include "engine/commands/warp/warp_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <variant>

#include "algo/warp/mesh_warp.hpp"
#include "base/numeric.hpp"
#include "base/record.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/transform/transform_cmds.hpp"
#include "engine/commands/warp/warp_internal.hpp"
#include "engine/editing/path_warp.hpp"
#include "engine/editing/transform_bounds.hpp"
#include "engine/pixels/pixels.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::warp_cmds {

namespace {

using Result = std::expected<json::Value, EngineError>;

// The wrappers further down pass these ids to `apply`, which puts them in its refusals, and
// `specs()` registers rows under the same constants, so an error names the command that was
// called.
constexpr std::string_view kWarp = "edit.transform.warp";
constexpr std::string_view kSmartWarp = "layer.smartObjects.warp";
// Inclusive limit on a box side: exactly 100000 passes. The refusal in `apply` and its wording
// spell the number out, so change both together.
constexpr double kMaxSide = 100000.0;
// Warp boxes stay within the mesh warp's own reach of the canvas.
constexpr double kReach = 1048576.0;

// The text promises an unchanged document, so return it only where the error makes the whole edit
// fail. `warp_smart`, for one, has already stored the new warp when its cache can't be allocated.
EngineError memory(const AllocationError& e) {
  return EngineError::failed("not enough memory for this operation (" + e.message() +
                             "); the document was not changed");
}

// The document-space point map of a warp.
warp::MeshMap map_of(const Warp& w) {
  // Holds `w` by reference, so the Warp must outlive every use of the map. The callers here pass
  // one that lives until the surface call returns; a temporary would dangle.
  return [&w](double x, double y) { return w.map(x, y); };
}

// Half away from zero, as every rounded box of the family.
double round_half(double v) { return std::round(v); }

// The box from "rect": exactly four elements, each rounded, a non-number counting as 0.
std::optional<std::array<double, 4>> rect_of(const WarpParams& p) {
  // A missing "rect", one that isn't an array and one of another length all give nullopt, and
  // `apply` then falls back to the layer's own bounds instead of refusing.
  const json::Array* a = p.rect.given ? p.rect.value.if_array() : nullptr;
  if (a == nullptr || a->size() != 4) return std::nullopt;
  std::array<double, 4> r{};
  // The array starts at zero and a non-number is skipped, so [10.5, "a", 20.4, 30] becomes 11, 0,
  // 20, 30.
  for (std::size_t i = 0; i < 4; ++i)
    if (const json::Number* n = (*a)[i].if_number()) r[i] = round_half(n->as_f64());
  return r;
}

// Prints a side for the size refusal without decimals or exponent, so 250000 reads "250000". The
// write is bounded by the buffer, whatever number the caller sent.
std::string whole(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

}  // namespace

// Has three outcomes: an error for a mesh that type can't carry, an empty optional meaning "remove
// the Warp Text", and a filled one to store. Callers must test the expected before the optional.
std::expected<std::optional<text::TextWarp>, EngineError> text_warp_of(std::string_view id, const Warp& w) {
  if (w.style == WarpStyle::None) return std::nullopt;
  if (w.style == WarpStyle::Custom) {
    // A custom mesh that moves nothing can be honoured on type, so it counts as "no warp" and is
    // not refused.
    if (w.is_identity()) return std::nullopt;
    return std::unexpected(
        bad(id, "type can only take a warp style (arc, flag, …); a custom mesh needs rasterized type"));
  }
  // The finite test comes first because std::clamp hands NaN straight through. 150 becomes 100,
  // while NaN and both infinities become 0, not the nearest limit.
  const auto percent = [](double v) { return std::isfinite(v) ? static_cast<float>(std::clamp(v, -100.0, 100.0)) : 0.0f; };
  text::TextWarp t;
  t.style = std::string(psd_key(w.style));
  t.value = percent(w.bend);
  t.horizontal_distortion = percent(w.h_distort);
  t.vertical_distortion = percent(w.v_distort);
  // The two records state the direction with opposite flags, hence the negation.
  t.horizontal = !w.vertical;
  return t;
}

namespace {

// Answer for requests that would alter nothing. It is returned before any edit or job is started.
json::Value unchanged(LayerId id) {
  return json::Value(json::Object{{"layer", json::Value(id.value)}, {"changed", json::Value(false)}});
}

// Type keeps its text and only has its Warp Text record replaced, so this is a plain session edit
// with no pixel job, and of the request's fields only the style and its percentages matter.
Result warp_text(Session& s, std::string_view id, LayerId layer, const Warp& w) {
  auto tw = text_warp_of(id, w);
  if (!tw) return std::unexpected(std::move(tw.error()));
  const Layer* before = s.active_state()->doc->layer(layer);
  // Compares optionals, so clearing a warp that isn't there counts as unchanged too. As this runs
  // before the lock test, repeating the current warp on a locked layer answers "unchanged" and is
  // not refused.
  if (before->content.get<TextLayer>().warp == *tw) return unchanged(layer);
  auto done = s.edit("Warp", [&](Document& d, std::optional<LayerId>&) -> std::expected<bool, EngineError> {
    const Locks inherited = transform_cmds::group_locks(d, layer);
    Layer* l = d.layer_mut(layer);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(layer));
    // Either lock is enough, and a lock inherited from the groups refuses just like the layer's
    // own. The test precedes the first write to the layer.
    if (l->locks.position || inherited.position || l->locks.all || inherited.all)
      return std::unexpected(EngineError::failed("layer \"" + l->name + "\" is locked"));
    l->content.get<TextLayer>().warp = *tw;
    // The copy is taken after the new warp is stored, so the document that `refresh_text` reads
    // already carries it. The layer to refresh is then fetched again from `d`.
    const Document snapshot = d;
    transform_cmds::refresh_text(snapshot, *d.layer_mut(layer));
    return true;
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // "warp" is the stored record, or null when the request removed the Warp Text.
  return json::Value(json::Object{{"layer", json::Value(layer.value)},
                                  {"changed", json::Value(true)},
                                  {"warp", *tw ? record::to_value(**tw) : json::Value()}});
}

// A smart object's warp arriving in document space, stored in content space.
std::expected<void, EngineError> warp_smart(SmartObject& so, const Warp& w, const Rect& box, transform::Interp interp) {
  // The warp arrives in document points and the object stores it in content points, so the
  // placement has to be invertible. A placement squashed to a line has no inverse and is refused
  // before anything is written.
  const std::optional<Homography> inv = placement_of(so).inverse();
  if (!inv) return std::unexpected(EngineError::failed("the smart object's transform is degenerate"));
  // Starts inside out so that the first corner sets all four sides. The result is the upright box
  // around the four projected corners: with a placement of scale 2 and offset (100, 50), the
  // document box 100,50..300,250 becomes 0,0..100,100. Under a rotation it is larger than the
  // turned box.
  std::array<double, 4> cbox{INFINITY, INFINITY, -INFINITY, -INFINITY};
  const auto& b = w.bounds;
  for (const Point& c : {Point{b[0], b[1]}, Point{b[2], b[1]}, Point{b[2], b[3]}, Point{b[0], b[3]}}) {
    const Point q = project(*inv, c);
    cbox[0] = std::min(cbox[0], q.x), cbox[1] = std::min(cbox[1], q.y);
    cbox[2] = std::max(cbox[2], q.x), cbox[3] = std::max(cbox[3], q.y);
  }
  std::optional<Warp> content;
  // A custom mesh has its control points in document space, so each one is projected. A preset is
  // defined by its box and percentages, so swapping the box is enough. Style none leaves `content`
  // empty, which removes the stored warp.
  if (w.style == WarpStyle::Custom) {
    Warp c;
    c.style = WarpStyle::Custom;
    c.bounds = cbox;
    c.mesh = w.to_mesh(1, 1).map_points([&](const Point& p) { return project(*inv, p); });
    content = std::move(c);
  } else if (w.style != WarpStyle::None) {
    Warp c = w;
    c.bounds = cbox;
    content = std::move(c);
  }
  if (content && content->is_identity()) content.reset();
  so.warp = std::move(content);
  // The cached pixels go through the document-space map `w` and the document box, not through the
  // content-space warp just stored. Mixing the two would apply the placement twice or not at all.
  if (so.cache) {
    auto r = warp::warp_mesh_surface(*so.cache, box, map_of(w), interp);
    if (!r) return std::unexpected(memory(r.error()));
    so.cache = std::move(*r);
  }
  // The filter mask takes the same map as the cache so that the two stay aligned.
  if (so.filter_mask) {
    auto r = warp::warp_mesh_gray(so.filter_mask->surface, map_of(w), interp);
    if (!r) return std::unexpected(memory(r.error()));
    so.filter_mask->surface = std::move(*r);
  }
  return {};
}

// The mesh warp of a pixel surface in bands, a cancel between them.
std::expected<Surface, EngineError> warp_banded(const Surface& source, const Rect& box, const Warp& w,
                                                transform::Interp interp, const Interrupt& interrupt) {
  // The error is a variant. After the test for a cancel, std::get assumes an allocation failure
  // and would throw if a further alternative were ever added.
  auto moved = warp::warp_mesh_surface(source, box, map_of(w), interp, interrupt);
  if (moved) return std::move(*moved);
  if (std::holds_alternative<interrupt::Cancelled>(moved.error())) return std::unexpected(EngineError::cancelled());
  return std::unexpected(memory(std::get<AllocationError>(moved.error())));
}

std::expected<void, EngineError> warp_pixels(const Surface* selection, Surface& px, const Warp& w, const Rect& box,
                                             transform::Interp interp, const Interrupt& interrupt) {
  // With a selection only the selected part is warped. It is then laid over the unselected
  // remainder, which keeps its place even inside the box.
  if (selection != nullptr) {
    auto split = transform_cmds::split_selected(px, *selection);
    if (!split) return std::unexpected(std::move(split.error()));
    auto moved = warp_banded(split->first, box, w, interp, interrupt);
    if (!moved) return std::unexpected(std::move(moved.error()));
    transform_cmds::composite_over(split->second, *moved);
    split->second.prune();
    px = std::move(split->second);
    return {};
  }
  auto moved = warp_banded(px, box, w, interp, interrupt);
  if (!moved) return std::unexpected(std::move(moved.error()));
  // Keeps the mode and sample type but forces the format's third flag on, so the layer can come
  // out in another format than it went in. `px` itself is untouched until the last assignment, so
  // a cancel or a failed allocation before that leaves it whole.
  auto base = px.try_convert(PixelFormat{px.format.mode, px.format.sample, true});
  if (!base) return std::unexpected(memory(base.error()));
  // The box is emptied before the warped pixels go in; otherwise the old ones would show wherever
  // the new shape no longer covers them. If a box 0..100 wide is squeezed to 20..80, the strips
  // 0..20 and 80..100 would keep stale paint. Pixels outside the box stay.
  if (auto c = pixels::try_clear_surface(*base, box, nullptr); !c) return c;
  transform_cmds::composite_over(*base, *moved);
  base->prune();
  px = std::move(*base);
  return {};
}

EngineError needs_rasterized_type() {
  return EngineError::failed("Warp needs rasterized type (or use Type › Warp Text)");
}

// Dispatches on the layer kind. Only raster content uses the selection and the interrupt; shapes
// and smart objects are warped whole and can't be cancelled midway.
std::expected<void, EngineError> warp_content(const Surface* selection, Layer& layer, const Warp& w, const Rect& box,
                                              transform::Interp interp, const Interrupt& interrupt) {
  switch (layer.content.kind()) {
    case LayerContent::Kind::Raster:
      return warp_pixels(selection, layer.content.get<Surface>(), w, box, interp, interrupt);
    // `apply` sends a type layer to `warp_text` and its dry walk refuses type inside a group, so
    // this guards the other ways into `warp_layer`.
    case LayerContent::Kind::Text:
      return std::unexpected(needs_rasterized_type());
    case LayerContent::Kind::Shape: {
      // A shape stays a vector: its path is mapped, not its pixels. The live-shape record and the
      // raw PSD data describe the old outline, so both are dropped once mapping has succeeded.
      ShapeLayer& shape = layer.content.get<ShapeLayer>();
      auto mapped = path_warp::map_path(shape.path, w);
      if (!mapped) return std::unexpected(std::move(mapped.error()));
      shape.path = std::move(*mapped);
      shape.live.reset();
      shape.psd_raw = {};
      return {};
    }
    case LayerContent::Kind::Smart:
      return warp_smart(layer.content.get<SmartObject>(), w, box, interp);
    // These kinds have no content of their own to move. `warp_layer` still moves their linked
    // masks, and the walk reaches a group's children separately.
    case LayerContent::Kind::Group:
    case LayerContent::Kind::Adjustment:
    case LayerContent::Kind::Fill:
      return {};
  }
  return {};
}

Result apply(Session& s, const json::Value& params, std::string_view id) {
  auto read = commands::read_params<WarpParams>(params, id, true);
  if (!read) return std::unexpected(std::move(read.error()));
  const WarpParams p = std::move(*read);
  // 1-2. The document and the layer.
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // An explicit "layer" wins over the active one. If its id is unknown the command fails; it does
  // not fall back to the active layer.
  const std::optional<LayerId> chosen = p.layer.value ? p.layer.value : st->active_layer;
  if (!chosen) return std::unexpected(EngineError::failed("no active layer"));
  const LayerId layer = *chosen;
  const Layer* l = st->doc->layer(layer);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(layer));
  // 3. The box.
  std::array<double, 4> box{};
  if (const auto r = rect_of(p)) {
    box = *r;
  } else {
    const Rect b = warp_bounds(*st->doc, *l);
    box = {double(b.x0), double(b.y0), double(b.x1), double(b.y1)};
  }
  // Written as negated comparisons so that NaN is refused along with empty and flipped boxes.
  if (!(box[0] < box[2]) || !(box[1] < box[3])) return std::unexpected(bad(id, "nothing to warp"));
  const double bw = box[2] - box[0], bh = box[3] - box[1];
  if (bw > kMaxSide || bh > kMaxSide)
    return std::unexpected(bad(id, "rect too large for warp: " + whole(bw) + " x " + whole(bh) + " (max 100000 per side)"));
  // The side limit says nothing about position: a box from 2000000 to 2000100 passes it. This test
  // must also stay ahead of the casts below, since converting a double outside the int32 range is
  // undefined behaviour.
  if (std::any_of(box.begin(), box.end(), [](double v) { return std::fabs(v) > kReach; }))
    return std::unexpected(bad(id, "rect lies beyond 1048576 px from the canvas"));
  const Rect rect{static_cast<std::int32_t>(box[0]), static_cast<std::int32_t>(box[1]), static_cast<std::int32_t>(box[2]),
                  static_cast<std::int32_t>(box[3])};
  // 4. The warp.
  auto w = warp_from_record(id, p, box);
  if (!w) return std::unexpected(std::move(w.error()));
  // 5-6. Type layers take a Warp Text; an identity warp changes nothing but a smart object.
  if (l->content.kind() == LayerContent::Kind::Text) return warp_text(s, id, layer, *w);
  const bool smart = l->content.kind() == LayerContent::Kind::Smart;
  // A smart object goes on even with an identity warp, because `warp_smart` then removes the warp
  // it has stored.
  if (w->is_identity() && !smart) return unchanged(layer);
  // 7. The interpolation.
  const std::string* name = p.interpolation.given ? p.interpolation.value.if_string() : nullptr;
  // A missing or non-string "interpolation" means bicubic.
  const transform::Interp interp = transform::parse_interp(name != nullptr ? std::string_view(*name) : "bicubic");
  // 8. Refusals that need no pixels answer now, before a job starts: the walk over a copy
  //    that shares the tiles finds a locked layer or type inside a group.
  {
    Layer dry = *l;
    auto walked = transform_cmds::walk_transformed(
        dry, transform_cmds::group_locks(*st->doc, layer), [](Layer& each, bool) -> std::expected<void, EngineError> {
          if (each.content.kind() == LayerContent::Kind::Text) return std::unexpected(needs_rasterized_type());
          return {};
        });
    if (!walked) return std::unexpected(std::move(walked.error()));
  }
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // 9. One edit step, computed as an edit job: each pixel surface is warped in bands, the
  //    cancel read between them, and the selection moves last.
  json::Array r;
  for (std::int32_t v : {rect.x0, rect.y0, rect.x1, rect.y1}) r.push_back(json::Value(static_cast<std::int64_t>(v)));
  // Built before the job because the box is already final. A smart object given an identity warp
  // also reports "changed": true, as nothing compares it with the warp it had.
  json::Value answer(json::Object{
      {"layer", json::Value(layer.value)}, {"changed", json::Value(true)}, {"rect", json::Value(std::move(r))}});
  return jobs::edit_job(
      s, "Warp",
      [layer, warp = std::move(*w), rect, interp](Document& d, JobCtx& ctx) -> std::expected<bool, EngineError> {
        static constexpr std::string_view kLabel = "Warp";
        ctx.progress(kLabel, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        // Copied because `d.selection` is replaced at the end while `sel` must go on pointing at
        // the selection as it was before the warp.
        const std::optional<Surface> selection = d.selection;
        const Layer* before = d.layer(layer);
        const bool group = before != nullptr && before->content.kind() == LayerContent::Kind::Group;
        const Locks inherited = transform_cmds::group_locks(d, layer);
        Layer* target = d.layer_mut(layer);
        if (target == nullptr) return std::unexpected(EngineError::no_such_layer(layer));
        // For a group the selection doesn't limit the pixels, so its layers are warped whole. The
        // selection itself is still moved below.
        const Surface* sel = (selection && !group) ? &*selection : nullptr;
        // The layers carry the progress up to 0.9, the selection the rest.
        const Interrupt interrupt = ctx.interrupt(kLabel, 0.0f, 0.9f);
        if (auto done = warp_layer(sel, inherited, *target, warp, rect, interp, interrupt); !done)
          return std::unexpected(std::move(done.error()));
        const Document snapshot = d;
        transform_cmds::refresh_text(snapshot, *d.layer_mut(layer));
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 0.9f);
        if (selection) {
          // The selection is resampled bilinearly whatever interpolation was asked for. If nothing
          // of it remains after the warp it is removed, so the document isn't left with a
          // selection that selects nothing.
          auto moved = warp::warp_mesh_gray(*selection, map_of(warp), transform::Interp::Bilinear);
          if (!moved) return std::unexpected(memory(moved.error()));
          if (moved->content_bounds().is_empty()) d.selection.reset();
          else d.selection = std::move(*moved);
        }
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 1.0f);
        return true;
      },
      [answer = std::move(answer)](bool) { return CommandResult(answer); });
}

// A row's run function gets only the session and the parameters, so each command needs a wrapper
// that supplies its id.
Result warp_edit(Session& s, const json::Value& params) { return apply(s, params, kWarp); }
Result warp_smart_object(Session& s, const json::Value& params) { return apply(s, params, kSmartWarp); }
// The four split wrappers differ only in id and mode. Their id strings are repeated in `specs()`
// and must match the rows there.
Result split_crosswise(Session& s, const json::Value& params) {
  return split(s, params, "edit.transform.splitWarpCrosswise", SplitMode::Crosswise);
}
Result split_horizontally(Session& s, const json::Value& params) {
  return split(s, params, "edit.transform.splitWarpHorizontally", SplitMode::Horizontally);
}
Result split_vertically(Session& s, const json::Value& params) {
  return split(s, params, "edit.transform.splitWarpVertically", SplitMode::Vertically);
}
Result remove_split(Session& s, const json::Value& params) {
  return split(s, params, "edit.transform.removeWarpSplit", SplitMode::Remove);
}

// Shared by both warp rows. For the point count, a mesh of 2 columns and 1 row needs 7 × 4 = 28
// control points, listed row by row.
constexpr std::string_view kSummaryW =
    "{\"layer\":id?,\"rect\":[x0,y0,x1,y1]? (warp box; default = layer content ∩ selection),"
    "\"style\":\"custom|none|arc|arcLower|arcUpper|arch|bulge|shellLower|shellUpper|flag|wave|fish|rise|fisheye|"
    "inflate|squeeze|twist\",\"bend\":%=50,\"hDistort\":%,\"vDistort\":%,\"vertical\":bool,"
    "\"mesh\":{\"us\":[0,…,1],\"vs\":[0,…,1],\"points\":[[x,y]…]} ((3c+1)×(3r+1) control points, row-major, "
    "document px),\"grid\":[cols,rows]?,\"warp\":{full warp object}?,\"interpolation\":\"bicubic|bilinear|nearest\"}"
    " — on a type layer a style (or none) sets its Warp Text and the type stays editable";

// Shared by the four split rows. The five knots in the example bound four patches per axis, so
// that mesh has 13 × 13 = 169 control points.
constexpr std::string_view kSummaryS =
    "{\"warp\":{…}? (the warp being edited; returned split),\"rect\":[x0,y0,x1,y1]?,\"at\":[x,y]? (document "
    "point; default = middle of the patch)} — without `warp`, edits the active smart object's warp. A 1×1 custom "
    "mesh is divided at the thirds first (the guides drawn on the default grid), so splitWarpCrosswise on an "
    "identity custom warp returns a 4×4 mesh (knots at 0, 1/3, 1/2, 2/3 and 1), not a 2×2. A preset is fitted as "
    "one patch and split without that step.";

// With "size" 4 the splits fall at 1/4, 1/2 and 3/4 on both axes.
constexpr std::string_view kSummaryG =
    "{\"warp\":{…}? (the warp being edited; returned with the new mesh),\"rect\":[x0,y0,x1,y1]?,"
    "\"size\":n|\"default\"|\"3\"|\"4\"|\"5\" (square patches, 1..=64; 1 and \"default\" are the single-patch "
    "grid)} — without `warp`/`style`/`mesh`, edits the active smart object's warp. The surface is kept and the "
    "new lines are real splits at i/n.";

}  // namespace

// A perspective placement takes precedence over the affine one. The affine numbers are stored in
// column pairs and are reordered here into rows: {2, 0, 0, 2, 100, 50} takes (10, 20) to (120,
// 90).
Homography placement_of(const SmartObject& so) {
  if (so.perspective) return *so.perspective;
  const auto& a = so.transform.m;
  return Homography{{a[0], a[2], a[4], a[1], a[3], a[5], 0.0, 0.0, 1.0}};
}

Point project(const Homography& h, const Point& p) {
  const auto q = h.map(p.x, p.y);
  return Point{q[0], q[1]};
}

// The returned string is the reason the row is disabled; nullopt means enabled. An active id that
// finds no layer gets the same answer as a layer of another kind.
std::optional<std::string> active_smart(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document");
  const Layer* l = st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
  if (l == nullptr || l->content.kind() != LayerContent::Kind::Smart)
    return std::string("the active layer is not a smart object");
  return std::nullopt;
}

// For a smart object that is already warped this undoes the projection in `warp_smart`: the stored
// content box goes back through the placement, so the next warp starts from the same box. A
// content box 0,0..100,100 with scale 2 and offset (100, 50) gives 100,50..300,250. Other layers
// use the ordinary transform bounds.
Rect warp_bounds(const Document& doc, const Layer& layer) {
  if (const SmartObject* so = layer.content.get_if<LayerContent::Smart>(); so != nullptr && so->warp) {
    const Homography p = placement_of(*so);
    const auto& b = so->warp->bounds;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const Point& c : {Point{b[0], b[1]}, Point{b[2], b[1]}, Point{b[2], b[3]}, Point{b[0], b[3]}}) {
      const Point q = project(p, c);
      x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
    }
    // A placement, above all a perspective one, can throw a corner far away, so the conversion
    // goes through `sat_i32`; a bare cast is undefined outside the int32 range.
    return Rect{sat_i32(std::round(x0)), sat_i32(std::round(y0)), sat_i32(std::round(x1)), sat_i32(std::round(y1))};
  }
  return transform_cmds::transform_bounds(doc, layer);
}

// Walks the layer and what it contains, moving content first and then the linked masks. An error
// stops the walk with earlier layers already changed, so the caller must discard the whole edit.
std::expected<void, EngineError> warp_layer(const Surface* selection, const Locks& inherited, Layer& layer,
                                            const Warp& warp, const Rect& box, transform::Interp interp,
                                            const Interrupt& interrupt) {
  const double total = static_cast<double>(transform_cmds::walked_layers(layer));
  std::size_t done = 0;
  return transform_cmds::walk_transformed(layer, inherited, [&](Layer& l, bool top) -> std::expected<void, EngineError> {
    if (interrupt.stop_requested()) return std::unexpected(EngineError::cancelled());
    // This layer's bands fill its share of the walk.
    const double first = static_cast<double>(done);
    // Rescales a layer's own 0..1 progress to its slot in the walk: halfway through the second of
    // four layers reports (1 + 0.5) / 4 = 0.375. `interrupt` is held by reference, so `share` must
    // not outlive this call.
    const Interrupt share{interrupt.cancelled, [&interrupt, first, total](float f) {
                           interrupt.report(static_cast<float>((first + static_cast<double>(f)) / total));
                         }};
    // The selection limits only the layer the command was aimed at, and only if that is a raster
    // layer. Nested layers are warped whole.
    const Surface* sel = top && l.content.kind() == LayerContent::Kind::Raster ? selection : nullptr;
    if (auto c = warp_content(sel, l, warp, box, interp, share); !c) return c;
    // A linked mask follows the content; an unlinked one stays where it is. This holds for every
    // layer kind, including those whose content didn't move.
    if (l.mask && l.mask->linked) {
      auto m = warp::warp_mesh_gray(l.mask->surface, map_of(warp), interp);
      if (!m) return std::unexpected(memory(m.error()));
      l.mask->surface = std::move(*m);
    }
    if (l.vector_mask && l.vector_mask->linked) {
      auto mapped = path_warp::map_path(l.vector_mask->path, warp);
      if (!mapped) return std::unexpected(std::move(mapped.error()));
      l.vector_mask->path = std::move(*mapped);
    }
    // Layers that report no bands advance the progress only here. The count goes up after success,
    // so the next layer's slot starts where this one ended.
    interrupt.report(static_cast<float>(static_cast<double>(++done) / total));
    return {};
  });
}

// Warp Grid reads "size", and refuses a size of another type in its own words (what it
// takes); the other warp rows refuse one as any other field of another type.
CommandSpec grid_row(CommandSpec spec) {
  // Built once, from the first spec passed in, and reused by later calls, so this function suits a
  // single row only. It is static because the spec keeps a plain pointer to it, and it is a copy
  // so that the schema of the other rows keeps its usual type rule.
  static const commands::ParamSchema schema = [&] {
    commands::ParamSchema own = *spec.schema;
    for (commands::ParamField& f : own.fields)
      if (f.name == "size") f.own_type_rule = true;
    return own;
  }();
  spec.schema = &schema;
  return spec;
}

std::vector<CommandSpec> specs() {
  // The specs keep only a span over these arrays, so they must be static; locals would be gone
  // once the function returns.
  static constexpr std::array<std::string_view, 2> kTransformMenu{"Edit", "Transform"};
  static constexpr std::array<std::string_view, 2> kSmartMenu{"Layer", "Smart Objects"};
  const auto has_layer = transform_cmds::has_layer;
  const auto row = [](std::string_view id, std::string_view label, std::span<const std::string_view> menu,
                      EnableFn enabled, RunFn run, std::string_view summary) {
    CommandSpec spec;
    spec.id = id;
    spec.label = label;
    spec.menu = menu;
    spec.enabled = enabled;
    spec.run = run;
    return commands::with_summary(commands::with_schema<WarpParams>(spec), summary);
  };
  // The smart-object row needs an active smart object to be enabled, yet it runs the same `apply`
  // as the Edit row. Warp Grid has an empty menu path and is the one row that goes through
  // `grid_row`.
  return {
      row(kWarp, "Warp", kTransformMenu, has_layer, warp_edit, kSummaryW),
      row(kSmartWarp, "Warp", kSmartMenu, active_smart, warp_smart_object, kSummaryW),
      row("edit.transform.splitWarpCrosswise", "Split Warp Crosswise", kTransformMenu, has_layer,
          split_crosswise, kSummaryS),
      row("edit.transform.splitWarpHorizontally", "Split Warp Horizontally", kTransformMenu,
          has_layer, split_horizontally, kSummaryS),
      row("edit.transform.splitWarpVertically", "Split Warp Vertically", kTransformMenu, has_layer,
          split_vertically, kSummaryS),
      row("edit.transform.removeWarpSplit", "Remove Warp Split", kTransformMenu, has_layer,
          remove_split, kSummaryS),
      grid_row(row("edit.transform.warpGrid", "Warp Grid", {}, has_layer, grid, kSummaryG)),
  };
}

}  // namespace brevanto::warp_cmds
