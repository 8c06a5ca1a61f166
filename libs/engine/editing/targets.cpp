/*
 * Finds the surface an edit may write and carries out mask changes and destructive adjustments on
 * it. The enable tests answer nothing when a command may run, else the reason it may not. New
 * masks come from a path, the selection or reveal-all, and set_mask puts one on its targets or
 * takes one away within a single edit. destructive_adjust looks its target up twice: first on a
 * throwaway copy, so that refusals come at once, then in the document the job works on.
 */
#include "engine/editing/targets.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "doc/adjust/adjustment.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/editing/path_forms.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/editing/paths.hpp"
#include "engine/pixels/pixels.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/session/edit.hpp"

namespace brevanto {

namespace {

// The colour mode number the pixel utilities take for masks and single channels.
constexpr std::uint32_t kGreyMode = static_cast<std::uint32_t>(ColorMode::Grayscale);

EngineError locked_error(const Layer& l) {
  return EngineError::failed("Could not complete your request because the layer \"" + l.name +
                             "\" is locked");
}

std::expected<Path, EngineError> mask_path(const Document& doc, const json::Value& value,
                                           std::string_view id) {
  // A text is a name and anything else is path data for the reader. The work path's names are
  // tested first, so a saved path bearing one of them can't be reached by name; of saved paths
  // with equal names the first wins.
  if (const std::string* text = value.if_string()) {
    if (vector_cmds::names_work_path(*text)) {
      if (!doc.work_path) return std::unexpected(EngineError::invalid_params(id, "no work path"));
      return *doc.work_path;
    }
    for (const NamedPath& p : doc.paths)
      if (p.name == *text) return p.path;
    return std::unexpected(EngineError::invalid_params(id, "no path named \"" + *text + "\""));
  }
  static constexpr commands::PathReader kReader = &vector_cmds::parse_path;
  const commands::PathReader reader = StandIn<commands::PathReader, commands::PathReaderTag>::get(kReader);
  if (reader == nullptr) return std::unexpected(EngineError::invalid_params(id, commands::kNoPathReader));
  auto path = reader(value);
  if (!path) return std::unexpected(EngineError::invalid_params(id, path.error()));
  return std::move(*path);
}

// The whole mask through the adjustment: its default pixel adjusted as a one-pixel
// surface, every stored tile's area adjusted onto a surface with that default, tiles
// equal to it dropped.
void adjust_whole_mask(Surface& mask, const adjust::Adjustment& a) {
  // Areas without stored tiles show the default pixel, so the default has to go through the
  // adjustment too. An invert of a mask with default 1.0 and no stored tiles gives default 0.0 and
  // writes no region.
  const Rect one{0, 0, 1, 1};
  const Surface unit = Surface::with_default(mask.format, mask.default_pixel());
  const std::vector<float> def = pixels::adjusted(unit, one, a, nullptr, kGreyMode);
  Surface out = Surface::with_default(mask.format, def);
  const Rect stored = mask.tile_bounds();
  if (!stored.is_empty()) out.write_region(stored, pixels::adjusted(mask, stored, a, nullptr, kGreyMode));
  out.prune();
  mask = std::move(out);
}

}  // namespace

namespace commands {

bool is_mask_target(const json::Value& params) {
  return channel_cmds::target_of(params).kind == channel_cmds::Target::Kind::Mask;
}

std::optional<LayerId> background_layer(const LayerList& layers) {
  // front() needs a list with at least one layer.
  if (layers.empty()) return std::nullopt;
  const Layer& l = layers.front();
  if (l.name == "Background" && l.locks.transparency && l.locks.position &&
      l.content.kind() == LayerContent::Kind::Raster)
    return l.id;
  return std::nullopt;
}

std::string_view kind_label(const Layer& layer) {
  // In the order of LayerContent::Kind.
  static constexpr std::array<std::string_view, 7> kKindLabels{
      "Pixel", "Group", "Adjustment", "Fill", "Type", "Shape", "Smart Object"};
  // The kind's number is the index and is not range-checked, so a new kind needs its label at the
  // same place in the table. The views point at literals and outlive the layer.
  return kKindLabels[static_cast<std::size_t>(layer.content.kind())];
}

std::string kind_with_article(const Layer& layer) {
  // "Adjustment" is the only label that starts with a vowel.
  const bool an = layer.content.kind() == LayerContent::Kind::Adjustment;
  return std::string(an ? "an " : "a ") + std::string(kind_label(layer));
}

std::expected<Surface*, EngineError> paint_surface(Document& doc, LayerId layer,
                                                   const json::Value& params) {
  return paint_surface(doc, layer, channel_cmds::target_of(params));
}

// The pointer leads into `doc` and is good only while that layer and its content or mask stay in
// place. Each target kind but Mask ends at the layer's pixels, so a caller with a channel target
// has to find its plane elsewhere, as destructive_adjust does.
std::expected<Surface*, EngineError> paint_surface(Document& doc, LayerId layer,
                                                   const channel_cmds::Target& target) {
  const bool mask = target.kind == channel_cmds::Target::Kind::Mask;
  const Locks locks = doc.effective_locks(layer);
  Layer* l = doc.layer_mut(layer);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(layer));
  if (locks.all || (!mask && locks.pixels)) return std::unexpected(locked_error(*l));
  if (mask) {
    if (!l->mask) return std::unexpected(EngineError::failed("layer has no mask"));
    return &l->mask->surface;
  }
  Surface* px = l->content.get_if<Surface>();
  if (px == nullptr) return std::unexpected(EngineError::failed("not a pixel layer"));
  return px;
}

// Asks about existence and locks but not about the kind: an unlocked group or text layer passes.
std::expected<void, EngineError> check_pixels_unlocked(const Document& doc, LayerId layer) {
  const Layer* l = doc.layer(layer);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(layer));
  const Locks locks = doc.effective_locks(layer);
  if (locks.all || locks.pixels) return std::unexpected(locked_error(*l));
  return {};
}

// Both tests count a channel plane to paint on (the Quick Mask while the composite is
// targeted, or a targeted alpha channel that exists) as the channel lookup of Clear does.
std::optional<std::string> has_paintable(const Session& s) {
  if (channel_cmds::targeted_channel(s)) return std::nullopt;
  const auto l = active_layer_of(s);
  if (!l) return std::string(l.error());
  if ((*l)->content.kind() == LayerContent::Kind::Raster || (*l)->mask) return std::nullopt;
  return "active layer is " + kind_with_article(**l) + " layer without a mask";
}

// Stricter than has_paintable: neither a targeted channel nor a layer mask is enough. A smart
// object counts only once it has rendered pixels for a filter to read.
std::optional<std::string> filter_target(const Session& s, std::string_view needs) {
  const auto l = active_layer_of(s);
  if (!l) return std::string(l.error());
  if ((*l)->content.kind() == LayerContent::Kind::Raster) return std::nullopt;
  if (const SmartObject* smart = (*l)->content.get_if<LayerContent::Smart>(); smart && smart->cache) return std::nullopt;
  return std::string(needs) + " (active layer is " + kind_with_article(**l) + " layer)";
}

// A layer mask does not count here. An adjustment layer with a mask passes has_paintable but is
// refused by this test unless a channel is targeted.
std::optional<std::string> has_pixel_or_channel(const Session& s) {
  if (channel_cmds::targeted_channel(s)) return std::nullopt;
  return extra_cmds::has_pixels(s);
}

std::optional<LayerMask> selection_mask(const Document& doc) {
  if (!doc.selection) return std::nullopt;
  LayerMask m;
  m.surface = *doc.selection;  // shares the tiles
  return m;
}

std::expected<void, EngineError> mask_new_layer(const Document& doc, Layer& layer,
                                                const json::Value& params, std::string_view id) {
  auto read = read_params<MaskPathParams>(params, id);
  // Parameters that can't be read as the record count as giving no path, so the layer then gets a
  // pixel mask.
  return mask_new_layer_at(doc, layer, read ? read->path : json::Value(), id);
}

std::expected<void, EngineError> mask_new_layer_at(const Document& doc, Layer& layer,
                                                   const json::Value& path, std::string_view id) {
  // A path takes precedence: the selection is not looked at, and the layer gets no pixel mask from
  // here.
  if (!path.is_null()) {
    auto p = mask_path(doc, path, id);
    if (!p) return std::unexpected(std::move(p.error()));
    layer.vector_mask = VectorMask{std::move(*p), true, true, 1.0f, 0.0f};
    return {};
  }
  auto m = selection_mask(doc);
  // Without a selection the layer still gets a mask, one that hides nothing, rather than none.
  layer.mask = m ? std::move(*m) : LayerMask::reveal_all();
  return {};
}

std::expected<json::Value, EngineError> set_mask(Session& s, std::optional<LayerId> layer,
                                                 std::string_view label,
                                                 std::optional<LayerMask> mask) {
  std::vector<LayerId> targets;
  // Adding can reach several selected layers, while removing touches just one: the given layer or
  // the active one.
  if (mask) {
    auto t = layer_multi_cmds::mask_targets(s, layer);
    if (!t) return std::unexpected(std::move(t.error()));
    targets = std::move(*t);
  } else {
    auto t = layer_or_active(s, layer);
    if (!t) return std::unexpected(std::move(t.error()));
    targets.push_back(*t);
  }
  // mask_targets hands a given layer back without looking for a document, so that is tested here.
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  auto r = s.edit(label, [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    for (const LayerId id : targets) {
      // A given id has not been looked up before this point, and the layer_mut calls below are
      // dereferenced without a test.
      if (d.layer(id) == nullptr) return std::unexpected(EngineError::no_such_layer(id));
      if (mask) {
        // The Background is recognised by its name and locks, and this changes both, so it becomes
        // a normal layer in the same edit that gives it the mask. For other layers the call does
        // nothing.
        extra_cmds::background_to_layer_for_mask(d.layers, id);
        // Each target gets its own LayerMask, replacing one that it already has.
        d.layer_mut(id)->mask = *mask;  // shares the tiles
      } else {
        d.layer_mut(id)->mask.reset();
      }
    }
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json::Value();
}

std::expected<json::Value, EngineError> destructive_adjust(Session& s, std::string_view label,
                                                           adjust::Adjustment adjustment,
                                                           const json::Value& params) {
  return destructive_adjust(s, label, std::move(adjustment),
                            channel_cmds::target_of(s, channel_cmds::target_param(params)));
}

std::expected<json::Value, EngineError> destructive_adjust(Session& s, std::string_view label,
                                                           adjust::Adjustment adjustment,
                                                           const channel_cmds::Target& target) {
  using Kind = channel_cmds::Target::Kind;
  // The plane and its refusals, found now on a copy of the document as it is (layers share
  // their tiles), so that they answer before the job starts.
  std::optional<LayerId> layer;
  // The layer is settled by id now and captured by the job, which therefore keeps to this layer
  // even if another one becomes active. Channel targets leave it empty, and the job does not read
  // it for them.
  if (target.kind == Kind::Mask || target.kind == Kind::Pixels) {
    // Only the active layer: a "layer" parameter is not looked at.
    auto active = layer_or_active(s, std::nullopt);
    if (!active) return std::unexpected(std::move(active.error()));
    layer = *active;
  }
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  {
    // The lookups ask for a document they may change, so they get a copy that is dropped at the
    // end of the block. Pointers found in it must not reach the job.
    Document trial = *st->doc;
    if (target.kind == Kind::Mask) {
      const Layer* l = trial.layer(*layer);
      if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*layer));
      if (!l->mask) return std::unexpected(EngineError::failed("layer has no mask"));
    } else if (target.kind == Kind::Pixels) {
      if (auto px = paint_surface(trial, *layer); !px) return std::unexpected(std::move(px.error()));
    } else if (auto plane = channel_cmds::channel_surface_for_filter(trial, std::nullopt, target); !plane) {
      return std::unexpected(std::move(plane.error()));
    }
  }
  // Asked after the target tests, so a refusal of the target is reported ahead of one of the job.
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // One step, computed as an edit job with the cancel read before, between the bands of and
  // after the plane.
  return jobs::edit_job(
      s, label,
      [layer, target, a = std::move(adjustment), name = std::string(label)](
          Document& d, JobCtx& ctx) -> std::expected<bool, EngineError> {
        // The lambda holds its own copies of the layer id, target, adjustment and label, so it
        // does not depend on the caller's arguments staying alive.
        ctx.progress(name, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        // A pixel surface or channel is adjusted in bands of tile rows, the cancel read
        // between them and the share done reported after each.
        const Interrupt interrupt = ctx.interrupt(name);
        // The target is resolved again because `d` is not the copy tested above; a layer or mask
        // that is gone ends the job with an error.
        if (target.kind == Kind::Mask) {
          Layer* l = d.layer_mut(*layer);
          if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*layer));
          if (!l->mask) return std::unexpected(EngineError::failed("layer has no mask"));
          Surface& m = l->mask->surface;
          // Without a selection the mask's default must change as well, which takes a rebuilt
          // surface. With one, only the selection's content bounds are written and the default
          // stays. A selection with empty bounds changes nothing, yet the job still succeeds.
          if (!d.selection) {
            adjust_whole_mask(m, a);
          } else if (const Rect r = d.selection->content_bounds(); !r.is_empty()) {
            m.write_region(r, pixels::adjusted(m, r, a, &*d.selection, kGreyMode));
            m.prune();
          }
        } else if (target.kind == Kind::Pixels) {
          auto px = paint_surface(d, *layer);
          if (!px) return std::unexpected(std::move(px.error()));
          const Surface* sel = d.selection ? &*d.selection : nullptr;
          // Only the layer's content bounds are visited, so the adjustment does not reach the
          // empty area around them. A false result is taken as a cancel.
          if (!pixels::adjust_surface(**px, a, sel, static_cast<std::uint32_t>(d.mode), (*px)->content_bounds(),
                                      interrupt))
            return std::unexpected(EngineError::cancelled());
        } else {
          auto plane = channel_cmds::channel_surface_for_filter(d, std::nullopt, target);
          if (!plane) return std::unexpected(std::move(plane.error()));
          // The lookup can succeed with a null surface; there is nothing to adjust then, and the
          // job ends normally.
          if (Surface* surface = *plane) {
            // The channel's canvas tiles are all stored now; the whole canvas is adjusted, so an
            // empty channel inverts to white rather than staying as it was.
            const Surface* sel = d.selection ? &*d.selection : nullptr;
            const Rect canvas = image_cmds::canvas_rect(d);
            if (!pixels::adjust_surface(*surface, a, sel, kGreyMode, canvas, interrupt))
              return std::unexpected(EngineError::cancelled());
            // Drops the tiles that are equal to the default again, since the lookup had stored
            // them for the whole canvas.
            surface->prune();
          }
        }
        // The mask branch does not take the interrupt, so a cancel during it is noticed only here.
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(name, 1.0f);
        return true;
      },
      [](bool) { return CommandResult(json::Value()); });
}

}  // namespace commands

namespace extra_cmds {

// Looks at the layer alone; has_pixel_or_channel puts the channel test in front of it.
std::optional<std::string> has_pixels(const Session& s) {
  const auto l = active_layer_of(s);
  if (!l) return std::string(l.error());
  if ((*l)->content.kind() == LayerContent::Kind::Raster) return std::nullopt;
  return "active layer is " + commands::kind_with_article(**l) + " layer, not a pixel layer";
}

void background_to_layer_for_mask(LayerList& layers, LayerId id) {
  // An empty optional is unequal to any id, so a list without a Background, or without layers,
  // returns before front() is reached.
  if (commands::background_layer(layers) != id) return;
  Layer& l = layers.front();
  // After these changes background_layer no longer recognises the layer, so a second call with the
  // same id does nothing.
  l.name = "Layer 0";
  l.locks.transparency = false;
  l.locks.position = false;
}

}  // namespace extra_cmds

namespace layer_multi_cmds {

std::expected<std::vector<LayerId>, EngineError> mask_targets(const Session& s,
                                                              std::optional<LayerId> layer) {
  // A given layer is passed on untested, even when it is the Background or has a mask; set_mask
  // looks for it inside its edit.
  if (layer) return std::vector<LayerId>{*layer};
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  std::vector<LayerId> selected = st->selected_layers();
  if (selected.empty()) {
    auto id = commands::layer_or_active(s, std::nullopt);
    if (!id) return std::unexpected(std::move(id.error()));
    return std::vector<LayerId>{*id};
  }
  // A single selected layer is kept as it is, so its mask can be replaced and a Background can be
  // converted. The filter below is only for several.
  if (selected.size() == 1) return selected;
  std::vector<LayerId> out;
  for (const LayerId id : selected) {
    const Layer* l = st->doc->layer(id);
    // With the Background, a masked layer and a plain layer selected, only the plain one is left.
    // Leaving out masked layers keeps their masks from being overwritten.
    if (l != nullptr && !l->mask && commands::background_layer(st->doc->layers) != id) out.push_back(id);
  }
  if (out.empty())
    return std::unexpected(EngineError::failed("none of the selected layers can take a layer mask"));
  return out;
}

}  // namespace layer_multi_cmds
}  // namespace brevanto
