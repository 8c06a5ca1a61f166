/*
 * Turns computed layer content into pixels for one layer, for the targeted layers or for the whole
 * document. The command rows lead through thin adapters to rasterize or rasterize_all, which
 * collect ids and hand them one at a time to rasterize_one. That method either bakes the layer
 * here, through render_into_pixels, or executes another registered command through run_step. A
 * request for the kind "smart" leaves this path early and runs as one edit job, which shares
 * bake_into_pixels with the direct path. The key that ties the steps together is built once,
 * before the first step edits the document.
 */
#include "engine/commands/layer/rasterize.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "doc/model/document.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/automate/file_automate.hpp"
#include "engine/editing/canvas_geom.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::extra_cmds {

namespace {

using Result = std::expected<json::Value, EngineError>;

constexpr std::array<std::string_view, 2> kRasterizeMenu{"Layer", "Rasterize"};

// ---- Layer › Rasterize --------------------------------------------------------------

struct RasterizeParams {
  static constexpr std::string_view kNote = "(no layer: every selected layer it applies to)";
  commands::Given<std::optional<LayerId>> layer;
  // Self is deduced, so one field list serves both const and mutable parameter records.
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
  }
};

// These texts serve twice: as the kind that rasterize_one compares against, and as the word in the
// refusal, as in "the layer is not a fill layer". No row here asks for "shape", so kind_text
// spells that one out itself.
constexpr std::string_view kFill = "fill";
constexpr std::string_view kType = "type";
constexpr std::string_view kSmart = "smart";

// The kind arrives as a pointer because a string_view cannot itself be a template argument, while
// the address of a namespace constant can. A null pointer means any kind, and `if constexpr` keeps
// that instantiation from dereferencing it.
template <const std::string_view* Kind>
Result run_rasterize(Session& s, const RasterizeParams& p) {
  if constexpr (Kind == nullptr) return rasterize(s, p.layer, std::nullopt);
  else return rasterize(s, p.layer, *Kind);
}

Result run_rasterize_all(Session& s, const commands::NoParams&) { return rasterize_all(s); }

// Runs another module's rasterize command on one layer under the shared key.
std::expected<void, EngineError> run_step(Session& s, std::string_view id, LayerId layer, const std::string& key) {
  // Looked up before executing, so that an unregistered id is refused with this text.
  if (find(id) == nullptr)
    return std::unexpected(EngineError::failed(std::string(id) + " is not available in this build"));
  // The layer is named outright, so the step does not depend on the current selection, and the key
  // travels as a parameter because the other command makes its own edit.
  auto r = s.execute(id, json::Value(json::Object{{"layer", json::Value(layer.value)}, {"coalesce", json::Value(key)}}));
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

// A fill layer or smart object rendered alone over the canvas becomes pixels in the layer
// pixel format; everything but the content and its fill cache stays.
std::expected<void, EngineError> bake_into_pixels(Document& d, LayerId id) {
  Layer* l = d.layer_mut(id);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
  // The masks are stripped from a copy, not from the layer. Baked in, they would be applied a
  // second time by the masks the layer keeps.
  Layer copy = *l;
  copy.mask = std::nullopt;
  copy.vector_mask = std::nullopt;
  const Rect canvas = image_cmds::canvas_rect(d);
  auto pixels = file_cmds::bake(copy, canvas, canvas_geom::render_format(d), false);
  if (!pixels) return std::unexpected(std::move(pixels.error()));
  // Content is replaced only after the bake has succeeded; a failed bake returns above with the
  // layer as it was. The fill cache belonged to the old content and must go with it.
  l->content = LayerContent(std::move(*pixels));
  l->fill_cache = std::nullopt;
  return {};
}

// The same as one step of the active document.
std::expected<void, EngineError> render_into_pixels(Session& s, LayerId id, std::string_view label,
                                                    const std::string& key) {
  // The key has to be on the session before s.edit runs and off it afterwards, or the next
  // unrelated edit would carry it too. The destructor clears it on the error return as well as on
  // success.
  s.coalesce = key;
  struct ClearKey {
    Session& s;
    ~ClearKey() { s.coalesce.reset(); }
  } clear{s};
  auto done = s.edit(label, [&](Document& d, std::optional<LayerId>&) -> Result {
    if (auto r = bake_into_pixels(d, id); !r) return std::unexpected(std::move(r.error()));
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

// The smart objects among `ids` rendered into pixels as one step, computed as an edit job
// on the document's copy a layer at a time; none when `ids` holds no smart object (the
// caller then gives the refusal).
std::optional<Result> rasterize_smart_objects(Session& s, const std::vector<LayerId>& ids) {
  const DocState* st = s.active_state();
  // No document also answers "none", so the caller's ordinary path decides what to report.
  if (st == nullptr) return std::nullopt;
  std::vector<LayerId> smart;
  for (LayerId id : ids)
    if (const Layer* l = st->doc->layer(id); l != nullptr && l->content.kind() == LayerContent::Kind::Smart)
      smart.push_back(id);
  if (smart.empty()) return std::nullopt;
  // Asked only once a smart object is known to be there, so a selection without one gets the
  // refusal about its kind and not one about jobs.
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  json::Array done;
  for (LayerId id : smart) done.push_back(json::Value(id.value));
  // An empty active_layer equals no id, so a hit proves that it holds a value and may be
  // dereferenced. With smart objects 4 and 7, active layer 7 gives 7, and active layer 9 gives 4.
  const LayerId shown = std::ranges::find(smart, st->active_layer) != smart.end() ? *st->active_layer : smart.front();
  // Built before the job starts, because `smart` is moved into the work function below. Ids stay
  // the same through a bake, so the answer can be fixed in advance.
  json::Value answer(json::Object{{"layer", json::Value(shown.value)}, {"layers", json::Value(std::move(done))}});
  return jobs::edit_job(
      s, "Rasterize Smart Object",
      [smart = std::move(smart)](Document& d, JobCtx& ctx) -> std::expected<bool, EngineError> {
        static constexpr std::string_view kLabel = "Rasterize Smart Object";
        // A layer's render reads no cancel: it is read before and after each one.
        for (std::size_t i = 0; i < smart.size(); ++i) {
          // Progress is the share already finished: four layers report 0, 0.25, 0.5 and 0.75, and
          // 1 follows after the loop.
          ctx.progress(kLabel, static_cast<float>(i) / static_cast<float>(smart.size()));
          if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
          if (auto r = bake_into_pixels(d, smart[i]); !r) return std::unexpected(std::move(r.error()));
        }
        // Catches a cancel that came during the last bake, which the check at the head of the loop
        // no longer sees.
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 1.0f);
        return true;
      },
      [answer = std::move(answer)](bool) { return Result(answer); });
}

// Gives texts such as "rasterize#12", so runs started at different revisions get different keys.
// Callers build it once before their loop; built per layer, it could change as soon as a step
// changes the revision.
std::string coalesce_key(const Session& s, std::string_view word) {
  const DocState* st = s.active_state();
  return std::string(word) + "#" + std::to_string(st != nullptr ? st->revision : 0);
}

}  // namespace

std::optional<std::string_view> kind_text(const Layer& l) {
  switch (l.content.kind()) {
    case LayerContent::Kind::Fill: return kFill;
    case LayerContent::Kind::Text: return kType;
    case LayerContent::Kind::Shape: return "shape";
    case LayerContent::Kind::Smart: return kSmart;
    // Raster, group and adjustment layers have no content to convert here. Such a layer can still
    // count as rasterized through its vector mask when no kind is asked for.
    default: return std::nullopt;
  }
}

std::expected<bool, EngineError> rasterize_one(Session& s, LayerId id, std::optional<std::string_view> kind,
                                               const std::string& key) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Layer* l = st->doc->layer(id);
  // `vm` and `own` are settled before the first step, since that step edits the document and `l`
  // must not be read afterwards. `own` views constant text and stays valid.
  const bool vm = !kind && l != nullptr && l->vector_mask;
  const std::optional<std::string_view> own = l != nullptr ? kind_text(*l) : std::nullopt;
  // Asking for "fill" on a text layer matches nothing and returns false. With no kind, a raster
  // layer with a vector mask passes the `else if` and goes on to the mask step. An id that finds
  // no layer has neither and returns false.
  if (own && (!kind || *kind == *own)) {
    std::expected<void, EngineError> r;
    if (*own == kType) r = run_step(s, "type.rasterize", id, key);
    else if (*own == kFill) r = render_into_pixels(s, id, "Rasterize Fill Content", key);
    else if (*own == kSmart) r = render_into_pixels(s, id, "Rasterize Smart Object", key);
    else r = run_step(s, "layer.rasterize.shape", id, key);
    if (!r) return std::unexpected(std::move(r.error()));
  } else if (!vm) {
    return false;
  }
  if (vm)
    if (auto r = run_step(s, "layer.rasterize.vectorMask", id, key); !r) return std::unexpected(std::move(r.error()));
  return true;
}

Result rasterize(Session& s, const commands::Given<std::optional<LayerId>>& layer, std::optional<std::string_view> kind) {
  auto ids = layer_multi_cmds::targets(s, layer);
  if (!ids) return std::unexpected(std::move(ids.error()));
  // Only an explicit "smart" request becomes a job; with no kind given, smart objects are baked in
  // the loop below like the rest. An empty result falls through to that loop.
  if (kind && *kind == kSmart)
    if (auto jobbed = rasterize_smart_objects(s, *ids)) return std::move(*jobbed);
  const std::string key = coalesce_key(s, "rasterize");
  json::Array done;
  std::optional<LayerId> first, active_done;
  const DocState* st = s.active_state();
  // Copied before the loop, so the answer refers to the layer that was active when the command
  // began, whatever the steps do to the session.
  const std::optional<LayerId> active = st != nullptr ? st->active_layer : std::nullopt;
  for (LayerId id : *ids) {
    auto r = rasterize_one(s, id, kind, key);
    if (!r) return std::unexpected(std::move(r.error()));
    if (!*r) continue;
    done.push_back(json::Value(id.value));
    if (!first) first = id;
    if (active && *active == id) active_done = id;
  }
  // Nothing done is an error here, unlike in rasterize_all. The wording follows the number of
  // targets, not the number of matches.
  if (!first) {
    const bool many = ids->size() >= 2;
    if (kind)
      return std::unexpected(EngineError::failed(many ? "none of the selected layers is a " + std::string(*kind) + " layer"
                                                      : "the layer is not a " + std::string(*kind) + " layer"));
    return std::unexpected(EngineError::failed(many ? "none of the selected layers has anything to rasterize"
                                                    : "the layer has nothing to rasterize"));
  }
  // For targets 3, 5 and 8, where 5 has nothing to rasterize, "layers" is [3, 8]; "layer" is 8 if
  // 8 was active, and 3 if 5 was.
  return json::Value(json::Object{{"layer", json::Value(active_done.value_or(*first).value)},
                                  {"layers", json::Value(std::move(done))}});
}

Result rasterize_all(Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  std::vector<LayerId> ids;
  // Walk entries point into the document, so the ids are copied out before any step edits it.
  for (const Document::WalkEntry& e : st->doc->walk()) ids.push_back(e.layer->id);
  const std::string key = coalesce_key(s, "rasterizeAll");
  std::int64_t count = 0;
  for (LayerId id : ids) {
    auto r = rasterize_one(s, id, std::nullopt, key);
    if (!r) return std::unexpected(std::move(r.error()));
    count += *r ? 1 : 0;
  }
  // A document with nothing to rasterize succeeds with a count of 0.
  return json::Value(json::Object{{"rasterized", json::Value(count)}});
}

std::vector<CommandSpec> rasterize_rows() {
  using commands::command;
  constexpr auto has_layer = layer_style::has_layer;
  return {
      command<RasterizeParams, run_rasterize<nullptr>>("layer.rasterize.layer", "Layer", kRasterizeMenu, has_layer),
      command<commands::NoParams, run_rasterize_all>("layer.rasterize.allLayers", "All Layers", kRasterizeMenu,
                                                     color_cmds::has_doc),
      command<RasterizeParams, run_rasterize<&kType>>("layer.rasterize.type", "Type", kRasterizeMenu, has_layer),
      command<RasterizeParams, run_rasterize<&kFill>>("layer.rasterize.fillContent", "Fill Content", kRasterizeMenu,
                                                      has_layer),
      command<RasterizeParams, run_rasterize<&kSmart>>("layer.rasterize.smartObject", "Smart Object", kRasterizeMenu,
                                                       has_layer),
  };
}

}  // namespace brevanto::extra_cmds
