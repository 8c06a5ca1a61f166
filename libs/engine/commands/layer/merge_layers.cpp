// Merge Layers, an edit job (Merge Down's with one layer selected, its own with more), and
// the small settings edits of the selected layers: locks, renaming and visibility.
#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/layer/layer_moves.hpp"
#include "engine/commands/layer/merge_jobs.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/pixels/pixels.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/recorded_targets.hpp"
#include "engine/session/session.hpp"

namespace brevanto::layer_multi_cmds {

namespace {

// Why Merge Layers of `chosen` cannot run on `d`: no top-level layer among them, the
// upper one gone, or all of them hidden.
std::optional<EngineError> merge_refusal(const Document& d, const std::vector<LayerId>& chosen) {
  const std::vector<LayerId> set = top_level(d, chosen);
  if (set.empty()) return EngineError::failed("Merge Layers needs two or more layers");
  if (d.layer(set.back()) == nullptr) return EngineError::no_such_layer(set.back());
  for (LayerId id : set)
    if (const Layer* l = d.layer(id); l != nullptr && l->visible) return std::nullopt;
  return EngineError::failed("the selected layers are all hidden");
}

}  // namespace

std::expected<json::Value, EngineError> merge_layers(Session& s, const commands::NoParams&) {
  const DocState* st = s.active_state();
  if (st == nullptr || st->selected_layers().size() < 2) {
    // One layer: Merge Down's work, as its own job, recorded as Merge Down run from this
    // command (what running it through execute records, which would run it inline).
    static constexpr std::string_view kMergeDown = "layer.mergeDown";
    const json::Value params = json::Value(json::Object{});
    if (auto refused = s.nested_refusal(kMergeDown, params)) return std::unexpected(std::move(*refused));
    const CommandSpec* spec = find(kMergeDown);
    std::optional<json::Value> recorded;
    if (spec != nullptr && spec->recordable) recorded = recorded_targets::recorded_form(s, *spec, params);
    const auto upper = commands::layer_or_active(s, std::nullopt);
    if (!upper) return std::unexpected(upper.error());
    // Merge Down is run without a coalescing key, so its step never joins an earlier one.
    s.coalesce.reset();
    return commands::merge_down_job(s, *upper, [params, recorded = std::move(recorded)](Session& s2) {
      s2.after_nested_command(kMergeDown, params, recorded);
    });
  }
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  const std::vector<LayerId> chosen = st->selected_layers();
  // What the work would refuse, answered before a job starts.
  if (auto refused = merge_refusal(*st->doc, chosen)) return std::unexpected(std::move(*refused));
  // One step, computed as an edit job on the document's copy: the visible members
  // flattened in bands that read the cancel.
  return jobs::edit_job(
      s, "Merge Layers",
      [chosen](Document& d, std::optional<LayerId>& active, JobCtx& ctx) -> std::expected<LayerId, EngineError> {
        static constexpr std::string_view kLabel = "Merge Layers";
        ctx.progress(kLabel, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        if (auto refused = merge_refusal(d, chosen)) return std::unexpected(std::move(*refused));
        const std::vector<LayerId> set = top_level(d, chosen);
        const LayerId anchor_id = set.back();
        const Layer* anchor = d.layer(anchor_id);

        // The visible members alone, as if they were the whole document; everything else the
        // rendering reads from the document (global light, patterns, profile) is kept.
        Document alone = d;
        alone.layers.clear();
        for (LayerId id : set)
          if (const Layer* l = d.layer(id); l != nullptr && l->visible) alone.layers.push_back(*l);
        auto surface = pixels::composite_layers(alone, layer_pixel_format(d), CompositeOptions{},
                                                ctx.interrupt(kLabel, 0.0f, 0.95f));
        if (!surface) return std::unexpected(std::move(surface.error()));
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());

        Layer merged = Layer::create(anchor->name, LayerContent(std::move(*surface)));
        merged.locks = anchor->locks;
        const LayerId merged_id = merged.id;
        for (LayerId id : set)
          if (id != anchor_id) d.remove(id);
        Layer* slot = d.layer_mut(anchor_id);
        if (slot == nullptr) return std::unexpected(EngineError::no_such_layer(anchor_id));
        *slot = std::move(merged);
        active = merged_id;
        ctx.progress(kLabel, 1.0f);
        return merged_id;
      },
      [](Session& s2, LayerId merged_id) -> CommandResult {
        reselect(s2, {merged_id}, merged_id);
        return json::Value(json::Object{{"layer", json::Value(merged_id.value)}});
      });
}

std::expected<json::Value, EngineError> lock_layers(Session& s, const LockLayersParams& params) {
  // The locks given, numbered in the record's order.
  std::vector<std::pair<std::size_t, bool>> wanted;
  const std::array<const std::optional<bool>*, 5> given{&params.transparency, &params.pixels, &params.position,
                                                        &params.artboard, &params.all};
  for (std::size_t i = 0; i < given.size(); ++i)
    if (*given[i]) wanted.emplace_back(i, **given[i]);
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::vector<LayerId> chosen = st->selected_layers();
  return s.edit("Lock Layers", [&](Document& d, std::optional<LayerId>&)
                                   -> std::expected<json::Value, EngineError> {
    if (wanted.empty()) {
      const bool all_locked = std::all_of(chosen.begin(), chosen.end(), [&](LayerId id) {
        const Layer* l = d.layer(id);
        return l != nullptr && l->locks.all;
      });
      wanted.emplace_back(4, !all_locked);
    }
    for (LayerId id : chosen)
      if (d.layer(id) == nullptr) return std::unexpected(EngineError::no_such_layer(id));
    for (LayerId id : chosen) {
      Locks& k = d.layer_mut(id)->locks;
      const std::array<bool*, 5> flags{&k.transparency, &k.pixels, &k.position, &k.artboard,
                                       &k.all};
      for (const auto& [i, on] : wanted) *flags[i] = on;
    }
    return json::Value(json::Object{{"layers", json::Value(chosen.size())}});
  });
}

std::expected<json::Value, EngineError> rename_layer(Session& s, const RenameParams& params) {
  const std::string* name = &params.name;
  const bool blank = std::all_of(name->begin(), name->end(), [](char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
  });
  if (blank) return std::unexpected(bad("layer.renameLayer", "missing `name`"));
  const auto id = commands::layer_or_active(s, params.layer);
  if (!id) return std::unexpected(id.error());
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  auto r = s.edit("Rename Layer", [&](Document& d, std::optional<LayerId>&)
                                      -> std::expected<int, EngineError> {
    Layer* l = d.layer_mut(*id);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
    l->name = *name;
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json::Value();
}

std::expected<json::Value, EngineError> set_visible_selected(Session& s, bool visible) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::vector<LayerId> chosen = st->selected_layers();
  auto r = s.edit(visible ? "Show Layers" : "Hide Layers",
                  [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
                    for (LayerId id : chosen) {
                      Layer* l = d.layer_mut(id);
                      if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
                      l->visible = visible;
                    }
                    return 0;
                  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json::Value();
}

}  // namespace brevanto::layer_multi_cmds
