#include "engine/commands/select/select_extra.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <variant>

#include "algo/transform/warp.hpp"
#include "algo/warp/mesh_warp.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/content_select/smartselect_cmds.hpp"
#include "engine/commands/transform/transform_cmds.hpp"
#include "engine/commands/params/warp_params.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "geom/homography.hpp"

namespace brevanto::select_extra_cmds {

namespace {

using H = std::array<double, 9>;
constexpr H kSelExtraIdentity = Homography{}.m;
constexpr std::string_view kTransformId = "select.transformSelection";
constexpr std::array<std::string_view, 1> kSelExtraMenu{"Select"};

EngineError sel_extra_bad(std::string_view message) { return EngineError::invalid_params(kTransformId, message); }

std::optional<double> sel_extra_number(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  if (const json::Number* n = v->if_number()) return n->as_f64();
  return std::nullopt;
}

// Four [x, y] points, or none when the value is not such an array.
std::optional<std::array<std::array<double, 2>, 4>> sel_extra_quad(const json::Value* v) {
  const json::Array* a = v != nullptr ? v->if_array() : nullptr;
  if (a == nullptr || a->size() != 4) return std::nullopt;
  std::array<std::array<double, 2>, 4> q{};
  for (std::size_t i = 0; i < 4; ++i) {
    const json::Array* p = (*a)[i].if_array();
    if (p == nullptr || p->size() < 2) return std::nullopt;
    const auto x = sel_extra_number(&(*p)[0]), y = sel_extra_number(&(*p)[1]);
    if (!x || !y) return std::nullopt;
    q[i] = {*x, *y};
  }
  return q;
}

constexpr std::string_view kTransformSummary =
    R"({"rect":[x0,y0,x1,y1]? (frame; default = selection bounds),"quad"|"corners":[[x,y]×4]? (where the frame's corners go: distort/perspective),"matrix":[a,b,c,d,e,f]?,"scaleX":%=100,"scaleY":%=100,"rotate":deg=0,"skewX":deg=0,"skewY":deg=0,"dx":px=0,"dy":px=0,"reference":"center|topLeft|top|topRight|left|right|bottomLeft|bottom|bottomRight"|[x,y]="center","style"|"mesh"|"grid"|"warp":… (warp, as edit.transform.warp),"interpolation":"bilinear|bicubic|nearest"="bilinear"})";

const json::Value* sel_extra_given(const std::optional<json::Value>& v) { return v ? &*v : nullptr; }

constexpr std::string_view kLabel = "Transform Selection";

// The moved selection made the document's: none when nothing of it is left.
void take_moved(Document& d, Surface moved) {
  if (moved.content_bounds().is_empty())
    d.selection.reset();
  else
    d.selection = std::move(moved);
}

// The same in a job, the cancel read once more before.
std::expected<bool, EngineError> set_moved(Document& d, Surface moved, const JobCtx& ctx) {
  if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
  take_moved(d, std::move(moved));
  ctx.progress(kLabel, 1.0f);
  return true;
}

// The answer once the step is made.
CommandResult moved_answer(Session& s, bool) {
  const DocState* after = s.active_state();
  return json::Value(json::Object{{"changed", true},
                                  {"selected", after != nullptr && after->doc->selection.has_value()},
                                  {"bounds", bounds_json(s)}});
}

// The warp path: the warp over the whole-pixel frame, the selection resampled through its
// point map as the one-channel mesh warp. The warp is read and refused before any job
// starts; the resampling is one step computed as an edit job on the document's copy, its
// bands reading the job's cancel and reporting its progress.
CommandResult warp_selection(Session& s, const TransformSelectionParams& p, const std::array<double, 4>& frame,
                             transform::Interp interp) {
  json::Object keys;
  for (const auto& [key, field] : {std::pair{"warp", &p.warp}, {"style", &p.style}, {"mesh", &p.mesh},
                                   {"grid", &p.grid}, {"bend", &p.bend}, {"hDistort", &p.h_distort},
                                   {"vDistort", &p.v_distort}, {"vertical", &p.vertical}})
    if (*field) keys.insert_or_assign(key, **field);
  const std::array<double, 4> box{std::floor(frame[0]), std::floor(frame[1]), std::ceil(frame[2]), std::ceil(frame[3])};
  auto w = warp_cmds::warp_from_params(kTransformId, json::Value(std::move(keys)), box);
  if (!w) return std::unexpected(std::move(w.error()));
  if (w->is_identity()) return json::Value(json::Object{{"changed", false}});
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  return jobs::edit_job(
      s, kLabel,
      [warp = std::move(*w), interp](Document& d, JobCtx& ctx) -> std::expected<bool, EngineError> {
        auto moved = warp::warp_mesh_gray(*d.selection, [&warp](double x, double y) { return warp.map(x, y); },
                                          interp, ctx.interrupt(kLabel));
        if (!moved) {
          if (std::holds_alternative<interrupt::Cancelled>(moved.error()))
            return std::unexpected(EngineError::cancelled());
          return std::unexpected(EngineError::failed("not enough memory for this operation (" +
                                                     std::get<AllocationError>(moved.error()).message() +
                                                     "); the document was not changed"));
        }
        return set_moved(d, std::move(*moved), ctx);
      },
      moved_answer);
}

CommandResult transform_selection(Session& s, const TransformSelectionParams& p) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (!st->doc->selection) return std::unexpected(EngineError::failed("no selection"));
  // "reference" is a word or an [x, y] point; a given value of another type is refused,
  // never read as the centre.
  if (const json::Value* r = sel_extra_given(p.reference); r != nullptr && !r->is_null() && !r->is_string() &&
                                                           !r->is_array())
    return std::unexpected(sel_extra_bad(commands::invalid_type_text("reference", *r, "a string or a sequence")));
  std::array<double, 4> frame{};
  const Rect b = st->doc->selection->content_bounds();
  frame = {double(b.x0), double(b.y0), double(b.x1), double(b.y1)};
  if (p.rect)
    if (const json::Array* a = p.rect->if_array(); a != nullptr && a->size() == 4)
      for (std::size_t i = 0; i < 4; ++i) frame[i] = sel_extra_number(&(*a)[i]).value_or(0.0);
  // "nearest"/"nearestNeighbor" and bilinear (also for a value that is not a text); any
  // other text is bicubic.
  transform::Interp interp = transform::Interp::Bilinear;
  if (const std::string* t = p.interpolation ? p.interpolation->if_string() : nullptr)
    interp = transform::parse_interp(*t);
  if (p.warp || p.style || p.mesh || p.grid) return warp_selection(s, p, frame, interp);
  auto h = selection_transform(p, frame);
  if (!h) return std::unexpected(h.error());
  bool identity = true;
  for (int k = 0; k < 9; ++k) identity = identity && std::fabs((*h)[k] - kSelExtraIdentity[k]) < 1e-12;
  if (identity) return json::Value(json::Object{{"changed", false}, {"selected", true}});
  const Homography map{*h};
  const bool moves_only = (*h)[0] == 1.0 && (*h)[1] == 0.0 && (*h)[3] == 0.0 && (*h)[4] == 1.0 && (*h)[6] == 0.0 &&
                          (*h)[7] == 0.0 && (*h)[8] == 1.0;
  if (moves_only) {
    // A move (an arrow key's nudge, the outline dragged) stays on the session thread: it is
    // repeated at once, and an edit job would refuse the next nudge while it ran.
    auto done = s.edit(kLabel, [&](Document& d, std::optional<LayerId>&) -> CommandResult {
      auto moved = transform_cmds::warp_gray_within_budget(*d.selection, map, interp, kTransformId);
      if (!moved) return std::unexpected(std::move(moved.error()));
      take_moved(d, std::move(*moved));
      return json::Value();
    });
    if (!done) return std::unexpected(done.error());
    return moved_answer(s, true);
  }
  if (auto ok = transform_cmds::gray_within_budget(*st->doc->selection, map, kTransformId); !ok)
    return std::unexpected(std::move(ok.error()));
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // Any other transform (the transform tool's commit) is one step computed as an edit job
  // on the document's copy: the selection resampled by the same one pass as the tool's
  // preview, which has no cancel of its own, so the cancel is read before and after it.
  return jobs::edit_job(
      s, kLabel,
      [map, interp](Document& d, JobCtx& ctx) -> std::expected<bool, EngineError> {
        ctx.progress(kLabel, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        auto moved = transform_cmds::warp_gray(*d.selection, map, interp);
        if (!moved) return std::unexpected(std::move(moved.error()));
        return set_moved(d, std::move(*moved), ctx);
      },
      moved_answer);
}

struct IsolateParams {
  static constexpr std::string_view kNote = "— Layers panel lists only the selected layers → {isolated, layers}";
  std::optional<json::Value> on;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "on",
                          .shown = "bool? (default: toggle)",
                          .bare = true,
                          .takes = record::json_type::boolean},
          self.on);
  }
};

CommandResult isolate_layers(Session& s, const IsolateParams& p) {
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const bool* on = p.on ? p.on->if_bool() : nullptr;
  const bool now = on != nullptr ? *on : st->isolated.empty();
  st->isolated = now ? st->selected_layers() : std::vector<LayerId>{};
  ++st->revision;
  json::Array ids;
  for (const LayerId id : st->isolated) ids.push_back(json::Value(id.value));
  return json::Value(json::Object{{"isolated", !st->isolated.empty()}, {"layers", std::move(ids)}});
}

}  // namespace

std::expected<H, EngineError> selection_transform(const TransformSelectionParams& p, const std::array<double, 4>& frame) {
  const auto [x0, y0, x1, y1] = frame;
  std::optional<Homography> h;
  const json::Value* quad = p.quad ? &*p.quad : sel_extra_given(p.corners);
  if (const auto q = sel_extra_quad(quad)) {
    // The frame's corners (top-left, top-right, bottom-right, bottom-left) go to the quad,
    // through the unit square so that a frame given right to left or bottom to top flips.
    // A quad whose mapping has no inverse (all corners on a line) is degenerate.
    const auto to_quad = Homography::rect_to_quad(0.0, 0.0, 1.0, 1.0, *q);
    const double w = x1 - x0, hh = y1 - y0;
    if (!to_quad || !to_quad->inverse() || !(std::fabs(w) > 0.0) || !(std::fabs(hh) > 0.0))
      return std::unexpected(sel_extra_bad("degenerate quad"));
    const Homography from_frame{{1.0 / w, 0, -x0 / w, 0, 1.0 / hh, -y0 / hh, 0, 0, 1}};
    h = Homography::mul(*to_quad, from_frame);
  } else if (const json::Value* m = sel_extra_given(p.matrix); m != nullptr && m->is_array()) {
    std::vector<double> n;
    for (const json::Value& e : *m->if_array())
      if (const auto x = sel_extra_number(&e)) n.push_back(*x);
    if (n.size() != 6) return std::unexpected(sel_extra_bad("matrix must be [a, b, c, d, e, f]"));
    h = Homography{{n[0], n[2], n[4], n[1], n[3], n[5], 0, 0, 1}};
  } else {
    double rx = (x0 + x1) / 2.0, ry = (y0 + y1) / 2.0;
    if (const json::Value* r = sel_extra_given(p.reference)) {
      if (const std::string* t = r->if_string()) {
        if (*t == "top") ry = y0;
        if (*t == "bottom") ry = y1;
        if (*t == "left") rx = x0;
        if (*t == "right") rx = x1;
        if (*t == "topLeft") rx = x0, ry = y0;
        if (*t == "topRight") rx = x1, ry = y0;
        if (*t == "bottomLeft") rx = x0, ry = y1;
        if (*t == "bottomRight") rx = x1, ry = y1;
      } else if (const json::Array* a = r->if_array(); a != nullptr && a->size() >= 2) {
        rx = sel_extra_number(&(*a)[0]).value_or(rx);
        ry = sel_extra_number(&(*a)[1]).value_or(ry);
      }
    }
    auto num = [](const std::optional<json::Value>& v, double fallback) {
      return sel_extra_number(sel_extra_given(v)).value_or(fallback);
    };
    const double sx = num(p.scale_x, 100.0) / 100.0, sy = num(p.scale_y, 100.0) / 100.0;
    const double deg = std::numbers::pi / 180.0;
    const double t = num(p.rotate, 0.0) * deg, kx = num(p.skew_x, 0.0) * deg, ky = num(p.skew_y, 0.0) * deg;
    const double dx = num(p.dx, num(p.x, 0.0)), dy = num(p.dy, num(p.y, 0.0));
    const Homography back{{1, 0, rx + dx, 0, 1, ry + dy, 0, 0, 1}};
    const Homography rot{{std::cos(t), -std::sin(t), 0, std::sin(t), std::cos(t), 0, 0, 0, 1}};
    const Homography skew{{1, std::tan(kx), 0, std::tan(ky), 1, 0, 0, 0, 1}};
    const Homography scale{{sx, 0, 0, 0, sy, 0, 0, 0, 1}};
    const Homography there{{1, 0, -rx, 0, 1, -ry, 0, 0, 1}};
    using HM = Homography;
    h = HM::mul(HM::mul(HM::mul(HM::mul(back, rot), skew), scale), there);
  }
  if (!h->inverse()) return std::unexpected(sel_extra_bad("the transform collapses the selection"));
  return h->m;
}

json::Value bounds_json(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr || !st->doc->selection) return json::Value();
  const Rect b = st->doc->selection->content_bounds();
  return json::Value(json::Array{json::Value(std::int64_t{b.x0}), json::Value(std::int64_t{b.y0}),
                                 json::Value(std::int64_t{std::max(b.x1 - b.x0, 0)}),
                                 json::Value(std::int64_t{std::max(b.y1 - b.y0, 0)})});
}

bool isolation_shows(const std::vector<LayerId>& list, const Layer& layer) {
  if (list.empty()) return true;
  std::vector<const Layer*> work{&layer};
  while (!work.empty()) {
    const Layer* l = work.back();
    work.pop_back();
    if (std::find(list.begin(), list.end(), l->id) != list.end()) return true;
    if (const auto* g = l->content.get_if<LayerContent::Group>())
      for (const Layer& c : g->children) work.push_back(&c);
  }
  return false;
}

std::vector<CommandSpec> specs() {
  using commands::command;
  using commands::with_summary;
  return {
      smartselect_cmds::sky_spec(),
      command<IsolateParams, isolate_layers>("select.isolateLayers", "Isolate Layers", kSelExtraMenu,
                                                          layer_style::has_layer, std::nullopt, false),
      // Transform Selection keeps its own summary: it shows "quad" and "corners", and the
      // warp keys, as alternatives of one key, and has never listed the "x" and "y" it reads.
      with_summary(command<TransformSelectionParams, transform_selection>("select.transformSelection",
                                                                          "Transform Selection", kSelExtraMenu,
                                                                          vector_cmds::has_selection),
                   kTransformSummary),
  };
}

}  // namespace brevanto::select_extra_cmds
