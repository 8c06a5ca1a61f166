/*
 * Finds the main subject of a layer or of the whole composite and installs it as a layer mask.
 * `run` reads the parameters and hands them to `run_typed`, which settles the target layer, tests
 * it with `check` and starts an edit job. The job calls `job_body` on its own copy of the
 * document, and `result` turns the rectangle it returns into the answer. `enabled` uses the same
 * `check` on the active layer, so the enable test and the handler refuse with the same words.
 */
#include "engine/commands/remove_background/cutout_cmds.hpp"

#include <algorithm>
#include <climits>
#include <memory>

#include "algo/matting/refine.hpp"
#include "algo/segment/sampler.hpp"
#include "algo/segment/subject.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/editing/composite_sampler.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/editing/targets.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/jobs/job_ctx.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::cutout_cmds {

namespace {

using commands::Param;
using Bounds = std::array<std::int32_t, 4>;

constexpr std::string_view kId = "layer.removeBackground";
constexpr std::string_view kLabel = "Remove Background";

// The summary, verbatim: the arrow and the note say what the schema can't.
constexpr std::string_view kSummary =
    R"({"layer":id?,"sampleAllLayers":bool=false,"refine":bool=true} → {layer,bounds} (adds a layer mask from Select Subject; the Background becomes a normal layer))";

// The fixed edge refinement: radius 2, smooth 10, feather 0.5, contrast 10, no shift,
// smart radius.
constexpr matting::RefineParams kRefine{2.0f, 10.0f, 0.5f, 10.0f, 0.0f, true};

struct RemoveBackgroundParams {
  std::optional<LayerId> layer;
  bool sample_all_layers = false;
  bool refine = true;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    v.opt("sampleAllLayers", self.sample_all_layers);
    v.opt("refine", self.refine);
  }
};

// The layer is checked again here because `enabled` looks at the active layer only, while "layer"
// may name another one. With layer 3 active and {"layer":7}, it is layer 7 that must be an
// unlocked pixel layer.
std::expected<json::Value, EngineError> run_typed(Session& s, const RemoveBackgroundParams& p) {
  // commands::layer_param's rule: the given id, else the active layer.
  auto target = commands::layer_or_active(s, p.layer);
  if (!target) return std::unexpected(std::move(target.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Layer* l = st->doc->layer(*target);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*target));
  if (auto why = check(*st->doc, *l)) return std::unexpected(EngineError::failed(std::move(*why)));
  // Plain values are captured, not `p`, `st` or `l`: the body works on another copy of the
  // document and has to look the layer up there by id.
  const LayerId id = *target;
  const bool sample_all = p.sample_all_layers, refine = p.refine;
  return jobs::edit_job(
      s, kLabel,
      [id, sample_all, refine](Document& doc, JobCtx& ctx) { return job_body(id, sample_all, refine, doc, ctx); },
      [id](const Bounds& b) { return result(id, b); });
}

}  // namespace

std::optional<std::string> enabled(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  auto active = active_layer_of(s);
  if (!active) return std::string(active.error());
  return check(*st->doc, **active);
}

// The kind is tested before the locks, so a locked layer that holds no pixels is refused for its
// kind. Only the `pixels` and `all` locks refuse; other locks let the command through.
std::optional<std::string> check(const Document& doc, const Layer& layer) {
  if (layer.content.kind() != LayerContent::Kind::Raster)
    return "the layer is " + commands::kind_with_article(layer) + " layer, not a pixel layer";
  const Locks locks = doc.effective_locks(layer.id);
  if (locks.pixels || locks.all)
    return "Could not complete your request because the layer \"" + layer.name + "\" is locked";
  return std::nullopt;
}

std::expected<json::Value, EngineError> run(Session& s, const json::Value& params) {
  auto p = commands::read_params<RemoveBackgroundParams>(params, kId);
  if (!p) return std::unexpected(std::move(p.error()));
  return run_typed(s, *p);
}

// Everything that can fail in the analysis, and both cancel checks, come before the first write to
// `doc`. Keep new failure paths above the Background conversion, so that a refused or cancelled
// run leaves even the copy as it was.
std::expected<Bounds, EngineError> job_body(LayerId id, bool sample_all_layers, bool refine, Document& doc,
                                            const JobCtx& ctx) {
  ctx.progress("Finding subject", 0.1f);
  const Rect canvas = image_cmds::canvas_rect(doc);
  // The pixels analysed: the target's own surface, else the composite of the copy.
  const std::shared_ptr<const Document> view = std::make_shared<const Document>(doc);
  // The layer is taken from `view`, not from `doc`: the sampler then reads pixels that stay
  // unchanged while `doc` is edited below. `view` has to outlive `sampler`, which may refer to a
  // surface inside it. A target without a surface falls back to the composite.
  const Layer* target = view->layer(id);
  const Surface* own = !sample_all_layers && target != nullptr ? target->surface() : nullptr;
  std::unique_ptr<segment::Sampler> sampler;
  if (own != nullptr)
    sampler = std::make_unique<segment::SurfaceSampler>(*own);
  else
    sampler = std::make_unique<CompositeSampler>(view);
  auto found = segment::subject::select_subject(*sampler, canvas);
  // Two levels of result: the outer one is a segmentation error, the inner one is empty when the
  // search worked but found no subject. Both end the run, with different messages.
  if (!found) return std::unexpected(segmentation_error("Remove Background", found.error()));
  if (!*found) return std::unexpected(EngineError::failed("no subject found"));
  selection::Region mask = std::move(**found);
  if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
  if (refine) {
    ctx.progress("Refining edge", 0.6f);
    auto refined = matting::refine_mask_with(*sampler, matting::region_reader(mask), mask.bounds, canvas, kRefine,
                                             nullptr);
    if (!refined) return std::unexpected(segmentation_error("Remove Background", refined.error()));
    // An empty refinement is not an error; the unrefined mask is kept.
    if (*refined) mask = std::move(**refined);
    if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
  }
  // The conversion comes before `layer_mut`, so the pointer written through below is fetched after
  // the layer list has changed.
  extra_cmds::background_to_layer_for_mask(doc.layers, id);
  Surface surface = matting::region_surface(&mask);
  Layer* l = doc.layer_mut(id);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
  LayerMask m = LayerMask::hide_all();
  m.surface = std::move(surface);
  m.enabled = true;
  m.linked = true;
  m.density = 1.0f;
  m.feather = 0.0f;
  // The whole mask is replaced, including one the layer already had, together with its density,
  // feather and link settings.
  l->mask = std::move(m);
  doc.selection.reset();
  const Rect& r = mask.bounds;
  // Turns corners into x, y, width, height. The subtraction is done in 64 bits so that far-apart
  // corners can't overflow it, and an inverted side counts as 0: x0 = 40, x1 = 100 gives width 60,
  // x0 = 5, x1 = 3 gives 0.
  return Bounds{r.x0, r.y0, static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{r.x1} - r.x0, 0)),
                static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{r.y1} - r.y0, 0))};
}

json::Value result(LayerId layer, const Bounds& b) {
  return json::Value(json::Object{
      {"layer", json::Value(layer.value)},
      {"bounds", json::Value(json::Array{json::Value(std::int64_t{b[0]}), json::Value(std::int64_t{b[1]}),
                                         json::Value(std::int64_t{b[2]}), json::Value(std::int64_t{b[3]})})}});
}

std::vector<CommandSpec> specs() {
  return {commands::with_summary(
      commands::command<RemoveBackgroundParams, run_typed>(kId, kLabel, {}, enabled), kSummary)};
}

}  // namespace brevanto::cutout_cmds
