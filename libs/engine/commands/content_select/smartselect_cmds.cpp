/*
 * Runs the smart selections and merges what they find into the document's selection. Each handler
 * picks its pixels with choose_source and searches them through a sampler. Quick Selection, Object
 * Selection and Select Sky search at once and finish in apply, while Focus Area and Select Subject
 * go through smart_job, which searches a snapshot on another thread and installs the answer with
 * commit_answer. Select Subject also keeps its last answer in the session and reuses it while the
 * pixels stay the same. The rest holds the parameter checks made ahead of a command, the registry
 * rows and two services lent to other command families.
 */
#include "engine/commands/content_select/smartselect_cmds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "algo/matting/decontaminate.hpp"
#include "algo/matting/refine.hpp"
#include "algo/segment/focus.hpp"
#include "algo/segment/grabcut.hpp"
#include "algo/segment/quick.hpp"
#include "algo/segment/sampler.hpp"
#include "algo/segment/sky.hpp"
#include "algo/segment/subject.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/content_select/refine_edge.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/model/layer_pixels.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::smartselect_cmds {

namespace {

using commands::Param;
using Result = std::expected<json::Value, EngineError>;

constexpr std::array<std::string_view, 1> kSelectMenu{"Select"};
constexpr std::string_view kQuickId = "select.quick";
constexpr std::string_view kObjectId = "select.object";
constexpr std::size_t kObjectBudget = 160000;

// The pixels a smart selection analyses: the active layer's own surface unless
// "sampleAllLayers" asks for the composite (or there is no such surface).
struct SmartSource {
  const Surface* surface = nullptr;  // null: the composite
  LayerId layer;
};

// An empty result means the composite, and the layer id is filled in just together with a surface.
// The surface is a bare pointer into the state's document, so that document must stay alive while
// the result is in use.
SmartSource choose_source(const DocState& st, bool sample_all) {
  if (sample_all || !st.active_layer) return {};
  const Layer* l = st.doc->layer(*st.active_layer);
  if (l == nullptr) return {};
  if (const Surface* px = l->surface()) return {px, *st.active_layer};
  return {};
}

// Runs `find` on the sampler of the source, a surface of `doc` or its composite.
template <class F>
auto with_sampler_of(const std::shared_ptr<const Document>& doc, const SmartSource& src, F&& find) {
  // The sampler lives on this stack frame, so `find` must not keep a reference to it. Both
  // branches have to return the same type for the deduced return type to work.
  if (src.surface != nullptr) {
    segment::SurfaceSampler sampler(*src.surface);
    return find(static_cast<segment::Sampler&>(sampler));
  }
  CompositeSampler sampler(doc);
  return find(static_cast<segment::Sampler&>(sampler));
}

template <class F>
auto with_sampler(const DocState& st, const SmartSource& src, F&& find) {
  return with_sampler_of(st.doc, src, std::forward<F>(find));
}

// Turns corners into [x, y, width, height]: x0 = 10 and x1 = 25 give x 10 and width 15. The
// subtraction is done in 64 bits so that far-apart corners cannot overflow, and an inverted
// rectangle gets size 0.
json::Value smart_bounds(const Rect& r) {
  return json::Value(json::Array{json::Value(std::int64_t{r.x0}), json::Value(std::int64_t{r.y0}),
                                 json::Value(std::max<std::int64_t>(std::int64_t{r.x1} - r.x0, 0)),
                                 json::Value(std::max<std::int64_t>(std::int64_t{r.y1} - r.y0, 0))});
}

// ---- Parameter records --------------------------------------------------------------

struct QuickSelectParams {
  std::optional<json::Value> points;
  double size = 30.0;
  // A quick selection adds to the selection unless told otherwise, while the other records here
  // start from "replace".
  std::string mode = "add";
  bool sample_all_layers = false;
  bool enhance_edge = false;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "points",
                .shown = "[[x,y],…]",
                .bare = true,
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.points);
    v.opt(Param{.key = "size", .min = 1, .max = 5000, .shown = "px", .length = true}, self.size);
    v.opt(Param{.key = "mode", .words = "add|subtract|replace"}, self.mode);
    v.opt("sampleAllLayers", self.sample_all_layers);
    v.opt("enhanceEdge", self.enhance_edge);
  }
};
constexpr std::string_view kQuickSummary =
    R"({"points":[[x,y],…],"size":px=30,"mode":"add|subtract|replace"="add","sampleAllLayers":bool=false,"enhanceEdge":bool=false})";

struct ObjectSelectParams {
  std::optional<json::Value> rect;
  std::string mode = "replace";
  bool sample_all_layers = false;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "rect",
                .shown = "[x,y,w,h]",
                .bare = true,
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.rect);
    v.opt(Param{.key = "mode", .words = "replace|add|subtract|intersect"}, self.mode);
    v.opt("sampleAllLayers", self.sample_all_layers);
  }
};
constexpr std::string_view kObjectSummary =
    R"({"rect":[x,y,w,h],"mode":"replace|add|subtract|intersect"="replace","sampleAllLayers":bool=false})";

struct SubjectParams {
  // Searches the composite by default, whereas the Quick and Object records start with the active
  // layer's own pixels.
  bool sample_all_layers = true;
  std::string mode = "replace";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("sampleAllLayers", self.sample_all_layers);
    v.opt(Param{.key = "mode", .words = "replace|add|subtract|intersect"}, self.mode);
  }
};
constexpr std::string_view kSubjectSummary =
    R"({"sampleAllLayers":bool=true,"mode":"replace|add|subtract|intersect"="replace"})";

struct FocusParams {
  double range = 0.5, noise = 0.0;
  bool sample_all_layers = true;
  std::string mode = "replace";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{"range", 0, 1}, self.range);
    v.opt(Param{"noise", 0, 1}, self.noise);
    v.opt("sampleAllLayers", self.sample_all_layers);
    v.opt(Param{.key = "mode", .words = "replace|add|subtract|intersect"}, self.mode);
  }
};
constexpr std::string_view kFocusSummary =
    R"({"range":0..1=0.5,"noise":0..1=0,"sampleAllLayers":bool=true,"mode":"replace|add|subtract|intersect"="replace"})";

// Select Sky's keys: wrong types fall back to the defaults, and the numbers go to the
// detector as they are (it clamps them).
struct SkyParams {
  static constexpr std::string_view kNote = "→ {selected, changed, coverage (0–1 of the canvas), bounds [x,y,w,h]}";
  std::string mode = "replace";
  bool sample_all_layers = true;
  double threshold = 50, softness = 50;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "mode", .words = "replace|add|subtract|intersect"}, self.mode);
    v.opt("sampleAllLayers", self.sample_all_layers);
    v.opt(Param{.key = "threshold", .shown = "0..100", .note = "higher = stricter"}, self.threshold);
    v.opt(Param{.key = "softness", .shown = "0..100", .note = "edge softness"}, self.softness);
  }
};

// An unknown word falls through to Replace, the default of the records whose handlers call this.
selection::Mode smart_mode(const std::string& word) {
  if (word == "intersect") return selection::Mode::Intersect;
  if (word == "subtract") return selection::Mode::Subtract;
  if (word == "add") return selection::Mode::Add;
  return selection::Mode::Replace;
}

std::optional<double> smart_number(const json::Value& v) {
  if (const json::Number* n = v.if_number()) return n->as_f64();
  return std::nullopt;
}

// ---- Handlers -------------------------------------------------------------------------

// The usable [x, y] entries of "points" (other entries skipped), as 32-bit floats.
std::vector<segment::quick::Point> smart_points(const json::Value* points) {
  std::vector<segment::quick::Point> out;
  if (const json::Array* a = points != nullptr ? points->if_array() : nullptr)
    for (const json::Value& e : *a) {
      const json::Array* xy = e.if_array();
      // Looser than the stroke rules of Refine Edge: extra numbers are ignored and bad entries
      // dropped. [[1,2],["a",3],[4,5,6]] gives the points (1,2) and (4,5).
      if (xy == nullptr || xy->size() < 2) continue;
      const auto x = smart_number((*xy)[0]), y = smart_number((*xy)[1]);
      if (!x || !y) continue;
      out.push_back({static_cast<float>(*x), static_cast<float>(*y)});
    }
  return out;
}

// The numbers of "rect" in order (non-numbers skipped).
std::vector<double> smart_rect_numbers(const json::Value* rect) {
  // The result may have any length; callers test for at least four numbers and use the first four.
  std::vector<double> n;
  if (const json::Array* a = rect != nullptr ? rect->if_array() : nullptr)
    for (const json::Value& e : *a)
      if (const auto v = smart_number(e)) n.push_back(*v);
  return n;
}

// This error and the next are each made in one place, because both validate and the handler return
// them.
EngineError no_points() { return brevanto::bad(kQuickId, "needs at least one point"); }
EngineError no_rect() { return brevanto::bad(kObjectId, R"(needs "rect": [x, y, w, h])"); }

// Searches once from the points and, with enhanceEdge, a second time to refine the edge of the
// first answer. A search that finds nothing skips the second pass and reaches apply as null, which
// leaves the selection alone.
Result quick_selection(Session& s, const QuickSelectParams& p) {
  const std::vector<segment::quick::Point> points = smart_points(p.points ? &*p.points : nullptr);
  if (points.empty()) return std::unexpected(no_points());
  const float size = static_cast<float>(std::clamp(p.size, 1.0, 5000.0));
  // Set apart from smart_mode because the fallback differs: an unknown word means Add here, and
  // "new" is taken as "replace".
  selection::Mode mode = selection::Mode::Add;
  if (p.mode == "replace" || p.mode == "new") mode = selection::Mode::Replace;
  if (p.mode == "subtract") mode = selection::Mode::Subtract;
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const SmartSource src = choose_source(*st, p.sample_all_layers);
  const segment::quick::QuickParams tuning{};
  auto found = with_sampler(*st, src, [&](segment::Sampler& sampler) {
    return segment::quick::quick_select_with(sampler, image_cmds::canvas_rect(*st->doc), points, tuning, size);
  });
  if (!found) return std::unexpected(segmentation_error("Quick Selection", found.error()));
  if (*found && p.enhance_edge) {
    // Enhance Edge: the answer's edge refined against the same pixels.
    const selection::Region answer = std::move(**found);
    // The values are given by position, so reordering the fields of RefineParams would change
    // their meaning here without an error.
    const matting::RefineParams enhance{4, 15, 0, 25, 0, true};
    found = with_sampler(*st, src, [&](segment::Sampler& sampler) {
      return matting::refine_mask_with(sampler, matting::region_reader(answer), answer.bounds, image_cmds::canvas_rect(*st->doc),
                                       enhance, nullptr);
    });
    if (!found) return std::unexpected(segmentation_error("Quick Selection", found.error()));
  }
  return apply(s, "Quick Selection", *found ? &**found : nullptr, mode);
}

Result object_selection(Session& s, const ObjectSelectParams& p) {
  const std::vector<double> n = smart_rect_numbers(p.rect ? &*p.rect : nullptr);
  if (n.size() < 4) return std::unexpected(no_rect());
  // Clamped before the cast, since converting a double outside the 32-bit range is undefined
  // behaviour.
  const auto to_i32 = [](double v) { return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0)); };
  // Taking the smaller and larger of start and start plus size lets a rectangle be dragged in any
  // direction, and rounding outwards keeps partly covered pixels. [100, 50, -40.5, 20] spans 59.5
  // to 100 across and becomes x 59..100, y 50..70.
  const Rect box{to_i32(std::floor(std::min(n[0], n[0] + n[2]))), to_i32(std::floor(std::min(n[1], n[1] + n[3]))),
                 to_i32(std::ceil(std::max(n[0], n[0] + n[2]))), to_i32(std::ceil(std::max(n[1], n[1] + n[3])))};
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const SmartSource src = choose_source(*st, p.sample_all_layers);
  auto found = with_sampler(*st, src, [&](segment::Sampler& sampler) {
    return segment::grabcut::object_select(sampler, image_cmds::canvas_rect(*st->doc), box, kObjectBudget);
  });
  if (!found) return std::unexpected(segmentation_error("Object Selection", found.error()));
  return apply(s, "Object Selection", *found ? &**found : nullptr, smart_mode(p.mode));
}

// What a smart selection's job finds: the region (none: nothing was found) and the
// selection it makes merged into the snapshot's by the command's mode.
struct SmartAnswer {
  // Shared rather than owned outright, because Select Subject's cache keeps the same region after
  // the answer has been committed.
  std::shared_ptr<const selection::Region> region;
  std::optional<Surface> merged;
};

// The answer's step: without a region {"selected", "changed": false} and no step; with one,
// the merged selection installed as one edit labelled `label`, as `apply` would make it
// from the same document value.
Result commit_answer(Session& s, std::string_view label, SmartAnswer a) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Nothing found means no edit and therefore no undo step, and the existing selection stays
  // whatever the mode, even Replace.
  if (a.region == nullptr)
    return json::Value(json::Object{{"selected", st->doc->selection.has_value()}, {"changed", false}});
  auto done = s.edit(label, [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    // The merge was already made on the job's thread, so the session thread just moves the surface
    // in.
    d.selection = std::move(a.merged);
    return 0;
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // The edit replaces the document state, so the answer reads the new one; a merge can end with no
  // selection at all.
  const DocState* after = s.active_state();
  return json::Value(json::Object{{"selected", after != nullptr && after->doc->selection.has_value()},
                                  {"changed", true},
                                  {"bounds", smart_bounds(a.region->bounds)}});
}

// A smart selection as a job tied to the active document: `find(Sampler&)` looks for the
// region on the job's thread over the snapshot taken now (the source's surface or its
// composite), where the region is also merged into the snapshot's selection; the search has
// no cancel of its own, so the cancel is read before and after it. On the session thread,
// `then(Session&, const SmartAnswer&)` runs first (Select Subject keeps its cache there),
// then the answer's step is committed, then `after(Session&)` runs once it is.
template <class F, class T, class A>
Result smart_job(Session& s, std::string_view label, const SmartSource& src, selection::Mode how, F find, T then,
                 A after) {
  // Both refusals are made here, before any work is queued, so the caller gets them straight away.
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // The first lambda runs on the job's thread and uses its captures, not the session. Its
  // `snapshot` shares ownership of the document, which keeps `src.surface`, a bare pointer into
  // it, valid even if the session moves on. The second lambda gets the session again and does all
  // the writing to it.
  return jobs::run(
      s, label, true,
      [snapshot = st->doc, src, how, label, f = std::move(find)](JobCtx& ctx) mutable -> std::expected<SmartAnswer, EngineError> {
        ctx.progress(label, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        auto found = with_sampler_of(snapshot, src, f);
        if (!found) return std::unexpected(segmentation_error(label, found.error()));
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(label, 0.9f);
        SmartAnswer a;
        if (*found) {
          // Moved into shared ownership first, and the merge on the next line then reads it from
          // there.
          a.region = std::make_shared<const selection::Region>(std::move(**found));
          // Merging here keeps the pixel work off the session thread. The outcome fits just the
          // selection of the snapshot, so it must not be installed over a different document
          // state.
          a.merged = selection::combine_region(snapshot->selection ? &*snapshot->selection : nullptr, a.region.get(), how);
        }
        ctx.progress(label, 1.0f);
        return a;
      },
      [label, t = std::move(then), done_step = std::move(after)](Session& s2, SmartAnswer a) mutable -> Result {
        // The order matters: `then` sees the answer before commit_answer moves it away, and sees
        // the session while it still holds the searched document.
        t(s2, std::as_const(a));
        Result r = commit_answer(s2, label, std::move(a));
        // Runs after a successful step, which includes an answer without a region; a failed commit
        // skips it.
        if (r) done_step(s2);
        return r;
      });
}

Result focus_area(Session& s, const FocusParams& p) {
  // Clamped as doubles before narrowing, so the search gets both values within 0..1.
  const float range = static_cast<float>(std::clamp(p.range, 0.0, 1.0));
  const float noise = static_cast<float>(std::clamp(p.noise, 0.0, 1.0));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const SmartSource src = choose_source(*st, p.sample_all_layers);
  const Rect canvas = image_cmds::canvas_rect(*st->doc);
  // The canvas and both numbers are copied into the search because it runs after this function has
  // returned. Focus Area keeps no cache, so both hooks are empty.
  return smart_job(
      s, "Focus Area", src, smart_mode(p.mode),
      [canvas, range, noise](segment::Sampler& sampler) { return segment::focus::focus_area(sampler, canvas, range, noise); },
      [](Session&, const SmartAnswer&) {}, [](Session&) {});
}

// The region's share of the canvas: its coverage summed as bytes / 255 over the canvas
// area, an area of at most 1 (or a height below 1) counting as 1.
double sky_coverage(const selection::Region& r, const Document& d) {
  // On a 100 x 100 canvas, 5000 fully covered pixels sum to 1 275 000; divided by 255 that is
  // 5000, and over 10 000 pixels the share is 0.5. Partly covered pixels count in proportion.
  std::uint64_t sum = 0;
  for (const std::uint8_t v : r.coverage) sum += v;
  const double area = static_cast<double>(d.width) * static_cast<double>(d.height);
  return static_cast<double>(sum) / 255.0 / (d.height < 1 || area <= 1.0 ? 1.0 : area);
}

// Searches on the calling thread, with no job and no cancel. Whatever it finds goes through apply,
// whose answer then gains the "coverage" member.
Result select_sky(Session& s, const SkyParams& p) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const SmartSource src = choose_source(*st, p.sample_all_layers);
  // The detector clamps both to 0..100; here they only have to fit a float.
  const auto as_float = [](double v) {
    return static_cast<float>(std::clamp(v, -double(std::numeric_limits<float>::max()),
                                         double(std::numeric_limits<float>::max())));
  };
  auto found = with_sampler(*st, src, [&](segment::Sampler& sampler) {
    return segment::sky::select_sky(sampler, image_cmds::canvas_rect(*st->doc), as_float(p.threshold), as_float(p.softness));
  });
  if (!found) return std::unexpected(segmentation_error("Select Sky", found.error()));
  // No sky is a normal answer, not an error: nothing is edited, and the message tells the caller
  // why.
  if (!*found)
    return json::Value(json::Object{{"selected", st->doc->selection.has_value()},
                                    {"changed", false},
                                    {"coverage", 0.0},
                                    {"message", "No sky was detected"}});
  // Measured before apply, while `st` still describes the searched document, and on the detected
  // region alone. It is therefore the share of sky, not of the selection after an add or
  // intersect.
  const double coverage = sky_coverage(**found, *st->doc);
  auto done = apply(s, "Select Sky", &**found, smart_mode(p.mode));
  if (!done) return done;
  // A share that is not finite is written as an empty json::Value, since JSON has no number for
  // it.
  if (json::Object* o = done->if_object())
    (*o)["coverage"] = std::isfinite(coverage) ? json::Value(coverage) : json::Value();
  return done;
}

// Whether the cached answer serves this source on the active document.
bool cache_serves(const Session& s, const DocState& st, const SmartSource& src) {
  // An answer is reused when it came from the same kind of source, from the same layer if it was a
  // layer, and when same_pixels finds the searched document equal to the present one. A change of
  // selection alone therefore need not cause a new search.
  const SubjectCache* c = s.subject_cache.get();
  if (c == nullptr) return false;
  const bool layer_source = src.surface != nullptr;
  if (c->from_layer != layer_source || (layer_source && c->layer != src.layer)) return false;
  // The cache holds the document weakly, so it does not keep an old state alive. Once that state
  // is gone the answer can no longer be checked and is not used.
  const std::shared_ptr<const Document> then = c->document.lock();
  return then != nullptr && layer_multi_cmds::same_pixels(*then, *st.doc);
}

// Keeps the cache pointing at the active document's state after a step that shows the same
// pixels, so that the next call reuses the answer after this selection change.
void follow_subject_cache(Session& s) {
  // Without this, the weak pointer would stay on the state before the edit and the cache would be
  // lost when that state is freed. All the tests must hold before it moves on: a filled cache, the
  // same document id, a state still alive and the same pixels.
  if (SubjectCache* c = s.subject_cache.get(); c != nullptr && c->valid)
    if (const DocState* now = s.active_state(); now != nullptr && now->doc->id == c->document_id)
      if (const auto then = c->document.lock(); then != nullptr && layer_multi_cmds::same_pixels(*then, *now->doc))
        c->document = now->doc;
}

// Answers from the session's cache when cache_serves allows it and otherwise starts a job that
// fills the cache. In both cases follow_subject_cache runs after the step, because installing the
// selection makes a new document state.
Result select_subject(Session& s, const SubjectParams& p) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const SmartSource src = choose_source(*st, p.sample_all_layers);
  const selection::Mode how = smart_mode(p.mode);
  if (cache_serves(s, *st, src)) {
    // The cached answer is merged at once: there is nothing to search for.
    const std::shared_ptr<const selection::Region> region = s.subject_cache->region;
    auto done = apply(s, "Select Subject", region.get(), how);
    if (done) follow_subject_cache(s);
    return done;
  }
  // The search runs as a job; the cache is filled from its answer on the session thread,
  // with the document state it searched (the job's end applies only while the document
  // holds that very value), also when nothing was found.
  const Rect canvas = image_cmds::canvas_rect(*st->doc);
  // The first hook stores the answer against the searched state, and the last one moves the cache
  // on to the state that the commit made.
  return smart_job(
      s, "Select Subject", src, how,
      [canvas](segment::Sampler& sampler) { return segment::subject::select_subject(sampler, canvas); },
      [from_layer = src.surface != nullptr, layer = src.layer](Session& s2, const SmartAnswer& a) {
        // Called before the commit, so this is still the state that was searched. Taking it after
        // the commit would tie the cache to a state that was never looked at.
        const DocState* now = s2.active_state();
        if (now == nullptr) return;
        SubjectCache& c = s2.subject_cache.emplace();
        c.valid = true;
        c.document_id = now->doc->id;
        c.from_layer = from_layer;
        c.layer = layer;
        c.document = now->doc;
        c.region = a.region;
        s2.subject_cache_doc = now->doc->id;
      },
      follow_subject_cache);
}

}  // namespace

// Lets a missing point list, a short rectangle or a bad stroke be refused without looking at the
// document. Parameters that cannot be read into their record pass through without an error from
// here, and the two handlers repeat their own tests.
std::optional<EngineError> validate(const Session&, const CommandSpec& spec, const json::Value& params) {
  if (spec.id == "select.refineEdge") return validate_refine_edge(params);
  if (spec.id == kQuickId) {
    const auto p = commands::read_params<QuickSelectParams>(params, spec.id);
    if (p && smart_points(p->points ? &*p->points : nullptr).empty()) return no_points();
  }
  if (spec.id == kObjectId) {
    const auto p = commands::read_params<ObjectSelectParams>(params, spec.id);
    if (p && smart_rect_numbers(p->rect ? &*p->rect : nullptr).size() < 4) return no_rect();
  }
  return std::nullopt;
}

selection::Mode mode(const json::Value& params) {
  // SubjectParams serves just to read the "mode" key, with the same words and default as the
  // object, focus and sky records. Parameters that cannot be read give Replace.
  const auto p = commands::read_params<SubjectParams>(params, "");
  return p ? smart_mode(p->mode) : selection::Mode::Replace;
}

// The shared last step of the searches made on the session thread. A null region makes no edit and
// so no undo step, and the answer keeps the shape that commit_answer gives for jobs; a change to
// one answer belongs in the other too.
Result apply(Session& s, std::string_view label, const selection::Region* region, selection::Mode how) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (region == nullptr)
    return json::Value(json::Object{{"selected", st->doc->selection.has_value()}, {"changed", false}});
  auto done = s.edit(label, [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    // The merge reads the selection of the edit's own Document and then replaces it with the
    // outcome.
    d.selection = selection::combine_region(d.selection ? &*d.selection : nullptr, region, how);
    return 0;
  });
  if (!done) return std::unexpected(std::move(done.error()));
  const DocState* after = s.active_state();
  return json::Value(json::Object{{"selected", after != nullptr && after->doc->selection.has_value()},
                                  {"changed", true},
                                  {"bounds", smart_bounds(region->bounds)}});
}

// An empty result means the command is enabled. The tests look for the same two masks as
// refine_edge, in the same order, so a change in one place must be made in the other.
std::optional<std::string> has_selection_or_mask(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  if (st->doc->selection) return std::nullopt;
  if (st->active_layer)
    if (const Layer* l = st->doc->layer(*st->active_layer); l != nullptr && l->mask) return std::nullopt;
  return std::string("no selection or layer mask");
}

namespace {

std::expected<std::optional<segment::SubjectMask>, EngineError> subject_service(segment::Sampler& source,
                                                                                const Rect& area) {
  // Three outcomes stay apart: a failed search is an error, a search without a subject an empty
  // optional, and a found subject its coverage and bounds. It searches the given area afresh and
  // does not touch the session's cache.
  auto found = segment::subject::select_subject(source, area);
  if (!found) return std::unexpected(segmentation_error("finding objects", found.error()));
  if (!*found) return std::optional<segment::SubjectMask>{};
  return std::optional<segment::SubjectMask>(segment::SubjectMask{std::move((*found)->coverage), (*found)->bounds});
}

// Colour decontamination of a layer under its own coverage (Layer > Matting > Color
// Decontaminate).
Surface decontaminate_service(const Surface& pixels, std::span<const std::uint8_t> coverage, const Rect& rect,
                              float radius, float amount) {
  // The span is copied because a Region owns its coverage bytes.
  const selection::Region region{std::vector<std::uint8_t>(coverage.begin(), coverage.end()), rect};
  return matting::decontaminate(pixels, region, radius, amount);
}

}  // namespace

// Hands out plain pointers to functions with no linkage outside this source, so other command
// families reach them through FamilyServices alone. They hold no state, so there is nothing to
// release.
void provide(commands::FamilyServices& services) {
  services.select_subject = &subject_service;
  services.decontaminate = &decontaminate_service;
}

// A row of its own, not part of the list that specs returns, so whoever builds the registry has to
// add both.
CommandSpec sky_spec() {
  return commands::command<SkyParams, select_sky>("select.sky", "Sky", kSelectMenu, color_cmds::has_doc);
}

std::vector<CommandSpec> specs() {
  using commands::command;
  using commands::with_summary;
  // An empty menu path: the rows given this have no place in a menu, while Subject and Focus Area
  // sit under Select.
  const std::span<const std::string_view> none{};
  return {
      with_summary(command<QuickSelectParams, quick_selection>(kQuickId, "Quick Selection", none, color_cmds::has_doc),
                   kQuickSummary),
      with_summary(command<ObjectSelectParams, object_selection>(kObjectId, "Object Selection", none, color_cmds::has_doc),
                   kObjectSummary),
      with_summary(command<SubjectParams, select_subject>("select.subject", "Subject", kSelectMenu, color_cmds::has_doc),
                   kSubjectSummary),
      refine_edge_spec(),
      // Chosen from the menu, Focus Area… asks for its range and noise in the command form.
      with_summary(command<FocusParams, focus_area>("select.focusArea", "Focus Area\u2026", kSelectMenu,
                                                    color_cmds::has_doc, std::nullopt, true, kAsksInForm),
                   kFocusSummary),
  };
}

}  // namespace brevanto::smartselect_cmds
