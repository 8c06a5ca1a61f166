/*
 * Bakes the look of a layer's style into its pixels and then clears the style, for each targeted
 * layer that can_bake accepts. If none of them needs its content rasterized first, one edit job
 * bakes them in turn; otherwise each is handled directly in the session, with a shared coalesce
 * key tying the edits together. Both routes end in bake_one, which expects raster content and
 * works on whichever Document it is handed. The enable test relies on can_bake as well, so it and
 * the command agree on what qualifies.
 */
#include "engine/commands/layer_style/rasterize_style.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "color/pixel.hpp"
#include "compose/core/bounds.hpp"
#include "compose/core/renderer.hpp"
#include "compose/effects/effect_queries.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/canvas_geom.hpp"
#include "engine/commands/layer/rasterize.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::rasterize_style_cmds {

namespace {

using Result = std::expected<json::Value, EngineError>;

struct StyleParams {
  static constexpr std::string_view kNote =
      "(no layer: every selected layer with effects; bakes the effects, fill opacity and masks into the pixels)";
  commands::Given<std::optional<LayerId>> layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
  }
};

// The sum is formed in 64 bits and clamped, so a bound near the end of the 32-bit range saturates
// instead of overflowing: 2147483600 grown by 100 gives 2147483647.
std::int32_t grown(std::int32_t v, std::int64_t d) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{v} + d, INT32_MIN, INT32_MAX));
}

// The edit of one layer whose content is pixels by now.
Result bake_one(Document& d, LayerId id) {
  Layer* l = d.layer_mut(id);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
  if (l->content.kind() != LayerContent::Kind::Raster)
    return std::unexpected(EngineError::failed("the layer could not be rasterized"));
  const Rect canvas = image_cmds::canvas_rect(d);
  const Rect b = layer_bounds(*l, canvas);
  const std::int64_t m = std::max<std::int32_t>(0, effects_margin(*l));
  // The layer's bounds are widened by the effects margin on each side, since a shadow or glow can
  // reach past the content: 10 to 50 with a margin of 8 becomes 2 to 58.
  const Rect r{grown(b.x0, -m), grown(b.y0, -m), grown(b.x1, m), grown(b.y1, m)};
  const PixelFormat format = canvas_geom::render_format(d);
  Surface out(format);
  if (!r.is_empty()) {
    Layer copy = *l;
    // These settings stay on the real layer and act again when the document is composed, so the
    // copy is rendered with them neutral; otherwise an opacity of 0.5 would count twice and show
    // as 0.25. Fill opacity, masks and effects are left in the copy because they are what gets
    // baked.
    copy.visible = true;
    copy.opacity = 1.0f;
    copy.blend = BlendMode::Normal;
    copy.clipped = false;
    copy.advanced.knockout = advanced::Knockout::none;
    Document scratch = d;
    scratch.layers.clear();
    scratch.layers.push_back(std::move(copy));
    auto rendered = render_tiled(std::make_shared<const Document>(std::move(scratch)), r, 256);
    if (!rendered) return std::unexpected(EngineError::failed(rendered.error().message()));
    const std::size_t channels = format.channels();
    std::vector<float> samples(rendered->pixels.size() * channels);
    for (std::size_t i = 0; i < rendered->pixels.size(); ++i)
      from_rgba_into(format, rendered->pixels[i], std::span<float>(samples.data() + i * channels, channels));
    out.write_region(r, samples);
  }
  out.prune();
  // The layer's settings are not touched before this point, so a failed render leaves them whole.
  // What the render has absorbed is now reset, or it would apply a second time to the baked
  // pixels. An empty area comes here too, with an empty surface.
  l->content = LayerContent(std::move(out));
  l->fill_cache = std::nullopt;
  l->fill_opacity = 1.0f;
  l->mask = std::nullopt;
  l->vector_mask = std::nullopt;
  l->effects = Effects{};
  l->advanced.blendInterior = false;
  l->advanced.layerMaskHidesEffects = false;
  l->advanced.vectorMaskHidesEffects = false;
  return json::Value();
}

Result rasterize_layer_style(Session& s, const StyleParams& p) {
  auto ids = layer_multi_cmds::targets(s, p.layer);
  if (!ids) return std::unexpected(std::move(ids.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Layers whose effects bake straight into their pixels: one step computed as an edit job
  // on the document's copy, a layer at a time. A text, shape or smart object layer is made
  // pixels first by its own command, so a choice holding one runs here step by step.
  std::vector<LayerId> bakes;
  bool all_pixels = true;
  for (LayerId id : *ids)
    if (const Layer* l = st->doc->layer(id); l != nullptr && can_bake(*l)) {
      bakes.push_back(id);
      if (extra_cmds::kind_text(*l)) all_pixels = false;
    }
  // With nothing to bake, control falls through to the loop below, which skips each layer and ends
  // in the failure text.
  if (!bakes.empty() && all_pixels) {
    if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
    json::Array done;
    for (LayerId id : bakes) done.push_back(json::Value(id.value));
    // The answer names the active layer if it is among the baked ones, else the first: for bakes 4
    // and 7, active 7 gives 7 and active 9 gives 4. It is built before the list is moved into the
    // job.
    const LayerId shown = std::ranges::find(bakes, st->active_layer) != bakes.end() ? *st->active_layer : bakes.front();
    json::Value answer(json::Object{{"layer", json::Value(shown.value)}, {"layers", json::Value(std::move(done))}});
    return jobs::edit_job(
        s, "Rasterize Layer Style",
        [bakes = std::move(bakes)](Document& d, JobCtx& ctx) -> std::expected<bool, EngineError> {
          static constexpr std::string_view kLabel = "Rasterize Layer Style";
          // The render of a layer reads no cancel: it is read before and after each one.
          for (std::size_t i = 0; i < bakes.size(); ++i) {
            ctx.progress(kLabel, static_cast<float>(i) / static_cast<float>(bakes.size()));
            if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
            if (auto r = bake_one(d, bakes[i]); !r) return std::unexpected(std::move(r.error()));
          }
          // Catches a cancel that came during the last render, which the check inside the loop
          // can't see.
          if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
          ctx.progress(kLabel, 1.0f);
          return true;
        },
        [answer = std::move(answer)](bool) { return CommandResult(answer); });
  }
  // Taken once, before any edit: the same key lets the edits of this run merge into one undo step,
  // while the revision in it keeps the run apart from one started at another revision.
  const std::string key = "rasterizeLayerStyle#" + std::to_string(st->revision);
  const std::optional<LayerId> active = st->active_layer;
  // Holding the old document keeps its address from being reused, so the pointer comparison at the
  // end is a true test for change.
  const std::shared_ptr<const Document> before = st->doc;
  json::Array done;
  std::optional<LayerId> first, active_done;
  for (LayerId id : *ids) {
    // Looked up afresh in each round, because the edits below replace the current document; l must
    // not be used once rasterize_one has run.
    const Layer* l = s.active_state()->doc->layer(id);
    if (l == nullptr || !can_bake(*l)) continue;
    if (auto kind = extra_cmds::kind_text(*l))
      if (auto r = extra_cmds::rasterize_one(s, id, *kind, key); !r) return std::unexpected(std::move(r.error()));
    s.coalesce = key;
    auto r = s.edit("Rasterize Layer Style", [&](Document& d, std::optional<LayerId>&) { return bake_one(d, id); });
    // Cleared before the result is looked at, so that a failed edit doesn't leave the key behind
    // for a later, unrelated one.
    s.coalesce.reset();
    if (!r) return std::unexpected(std::move(r.error()));
    done.push_back(json::Value(id.value));
    if (!first) first = id;
    if (active == id) active_done = id;
  }
  if (!first)
    return std::unexpected(EngineError::failed(ids->size() <= 1 ? "the layer has no layer effects"
                                                                : "none of the selected layers has layer effects"));
  // A content rasterized first opened the merged step under its own label.
  // Nothing changed, no step: the current state keeps its label.
  if (DocState* now = s.active_state(); now != nullptr && now->doc != before)
    now->history.set_current_label("Rasterize Layer Style");
  return json::Value(json::Object{{"layer", json::Value(active_done.value_or(*first).value)},
                                  {"layers", json::Value(std::move(done))}});
}

}  // namespace

// The switch for the whole list and at least one effect's own switch must both be on; an empty
// list fails, as any_of finds nothing in it.
bool can_bake(const Layer& layer) {
  const LayerContent::Kind k = layer.content.kind();
  if (k == LayerContent::Kind::Group || k == LayerContent::Kind::Adjustment || !layer.effects->enabled) return false;
  return std::ranges::any_of(layer.effects->items, [](const effects::Effect& e) { return e.enabled(); });
}

std::optional<std::string> enabled(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return "no document open";
  std::vector<LayerId> ids = layer_multi_cmds::selected(s);
  if (st->active_layer) ids.push_back(*st->active_layer);
  for (LayerId id : ids)
    if (const Layer* l = st->doc->layer(id); l != nullptr && can_bake(*l)) return std::nullopt;
  return "no selected layer has layer effects to rasterize";
}

std::vector<CommandSpec> specs() {
  static constexpr std::array<std::string_view, 2> kMenu{"Layer", "Rasterize"};
  return {commands::command<StyleParams, rasterize_layer_style>("layer.rasterize.layerStyle", "Layer Style", kMenu,
                                                                 enabled)};
}

}  // namespace brevanto::rasterize_style_cmds
