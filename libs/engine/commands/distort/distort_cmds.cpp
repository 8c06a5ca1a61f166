#include "engine/commands/distort/distort_cmds.hpp"

#include <utility>

#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/smart_objects/smart_filters.hpp"
#include "engine/commands/transform/transform_cmds.hpp"
#include "engine/editing/targets.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::distort_cmds {

namespace {

// Why `target` of `doc` cannot take the warp (the layer missing, locked, or not a pixel
// layer), checked on the document as it is before the job starts, so that a refusal answers
// at once; nothing for a smart object, which takes a smart filter.
std::optional<EngineError> refusal(const Document& doc, LayerId target, std::string_view label,
                                   bool convert_background) {
  const Layer* layer = doc.layer(target);
  if (layer == nullptr) return EngineError::no_such_layer(target);
  if (layer->content.kind() == LayerContent::Kind::Smart) return std::nullopt;
  const Locks inherited = transform_cmds::group_locks(doc, target);
  // A Background layer loses its position lock as it becomes "Layer 0".
  const bool becomes_layer = convert_background && layer->locks.position && layer->name == "Background";
  const bool position = layer->locks.position && !becomes_layer;
  const bool locked = layer->locks.pixels || inherited.pixels || layer->locks.all || inherited.all ||
                      (convert_background && (position || inherited.position));
  // Refused under the name the layer would have taken.
  if (locked) return EngineError::failed("layer \"" + (becomes_layer ? std::string("Layer 0") : layer->name) + "\" is locked");
  if (layer->content.get_if<LayerContent::Raster>() == nullptr)
    return EngineError::failed(std::string(label) + " needs a pixel layer (rasterize it first)");
  return std::nullopt;
}

// The warp of one layer of `doc` (the job's own copy): whether anything moved, or the
// refusal.
std::expected<bool, EngineError> warp_layer(Document& doc, LayerId target, std::string_view id, std::string_view label,
                                            const json::Value& stored, bool convert_background,
                                            const SurfaceWarp& surface_warp, const MaskWarp& mask_warp,
                                            const Interrupt& interrupt) {
  if (auto refused = refusal(doc, target, label, convert_background)) return std::unexpected(std::move(*refused));
  const Surface* selection = doc.selection ? &*doc.selection : nullptr;
  Layer* layer = doc.layer_mut(target);
  if (layer->content.kind() == LayerContent::Kind::Smart) {
    SmartFilter filter{std::string(id), stored, BlendMode::Normal, 1.0f, true};
    const std::optional<Surface> mask = selection ? std::optional<Surface>(*selection) : std::nullopt;
    smart_cmds::SmartRender render = [&](const Surface& rendered) { return surface_warp(rendered, selection, interrupt); };
    auto added = smart_cmds::add_smart_filter(doc, target, std::move(filter), mask, render);
    if (!added) return std::unexpected(std::move(added.error()));
    return true;
  }
  if (convert_background && layer->locks.position && layer->name == "Background") {
    layer->locks.position = false;
    layer->locks.transparency = false;
    layer->name = "Layer 0";
  }
  Surface* pixels = layer->content.get_if<LayerContent::Raster>();
  auto warped = surface_warp(*pixels, selection, interrupt);
  if (!warped) return std::unexpected(std::move(warped.error()));
  bool moved = !(*warped == *pixels);
  *pixels = std::move(*warped);
  // Read through the const side first, so an unlinked mask's record stays shared.
  if (mask_warp && layer->mask && std::as_const(*layer).mask->linked) {
    // The mask's bands read the cancel; the progress stays with the pixels' warp.
    auto warped_mask = mask_warp(std::as_const(*layer).mask->surface, Interrupt{interrupt.cancelled, {}});
    if (!warped_mask) return std::unexpected(std::move(warped_mask.error()));
    if (!(*warped_mask == std::as_const(*layer).mask->surface)) {
      layer->mask.value().surface = std::move(*warped_mask);
      moved = true;
    }
  }
  return moved;
}

}  // namespace

std::expected<json::Value, EngineError> run_on_layer(Session& s, std::string_view id, std::string_view label,
                                                     const json::Value& params, bool convert_background,
                                                     SurfaceWarp surface_warp, MaskWarp mask_warp, Finish finish) {
  // 1. and 2. The target, and the parameters a smart filter keeps.
  const auto target = brush_cmds::layer_id(s, params);
  if (!target) return std::unexpected(target.error());
  json::Value stored = params;
  if (json::Object* o = stored.if_object()) o->erase("layer");
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (auto refused = refusal(*st->doc, *target, label, convert_background)) return std::unexpected(std::move(*refused));

  // 3. to 7. on the job's copy of the document as it is now; a refusal drops the copy.
  struct Warped {
    std::shared_ptr<Document> doc;
    std::optional<LayerId> active;
    bool moved = false;
  };
  const auto answer = [layer = *target](bool changed) {
    return json::Value(json::Object{{"layer", json::Value(static_cast<unsigned long long>(layer.value))},
                                    {"changed", json::Value(changed)}});
  };
  return jobs::run(
      s, label, true,
      [snapshot = st->doc, active = st->active_layer, layer = *target, id = std::string(id),
       label = std::string(label), stored = std::move(stored), convert_background,
       surface_warp = std::move(surface_warp),
       mask_warp = std::move(mask_warp)](JobCtx& ctx) mutable -> std::expected<Warped, EngineError> {
        ctx.progress(label, 0.0f);
        auto copy = std::make_shared<Document>(*snapshot);
        snapshot.reset();
        // The warp's bands carry the progress up to 0.95; the rest is the mask and the commit.
        const Interrupt interrupt = ctx.interrupt(label, 0.0f, 0.95f);
        auto moved =
            warp_layer(*copy, layer, id, label, stored, convert_background, surface_warp, mask_warp, interrupt);
        if (!moved) return std::unexpected(std::move(moved.error()));
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(label, 1.0f);
        return Warped{std::move(copy), active, *moved};
      },
      [answer, label = std::string(label), finish = std::move(finish)](Session& s2, Warped w) mutable -> CommandResult {
        // A warp that moved no pixel (a fully transparent layer, a shrink that empties it) changes
        // nothing: no undo step is recorded.
        json::Value out = answer(w.moved);
        if (w.moved) {
          auto prepared = edit_detail::prepare_commit(s2, std::move(*w.doc), w.active);
          if (!prepared) return std::unexpected(std::move(prepared.error()));
          edit_detail::commit(s2, std::move(*prepared), label);
        }
        if (finish) finish(*out.if_object());
        return out;
      });
}

std::optional<std::string> pixel_layer(const Session& s) {
  return commands::filter_target(s, "needs a pixel layer or smart object");
}

std::optional<std::string> smart_layer(const Session& s) {
  if (s.active_state() == nullptr) return std::string("no document open");
  const auto l = active_layer_of(s);
  if (l && (*l)->content.kind() == LayerContent::Kind::Smart) return std::nullopt;
  return std::string("the active layer is not a smart object");
}

std::optional<Surface> apply_to_surface(std::string_view id, const json::Value& params, const Surface& surface,
                                        const Rect& bounds) {
  if (id == "edit.puppetWarp" || id == "layer.smartObjects.puppetWarp") return puppet_filter_step(id, params, surface);
  if (id == "edit.perspectiveWarp" || id == "layer.smartObjects.perspectiveWarp") {
    auto planes = perspective_params(id, params);
    if (!planes) return std::nullopt;
    auto out = perspective_surface(surface, *planes, perspective_interpolation(params));
    if (!out) return std::nullopt;
    return std::move(*out);
  }
  if (id != "filter.liquify") return std::nullopt;
  auto p = liquify_params(id, params, bounds);
  if (!p) return std::nullopt;
  auto field = liquify::LiquifyField::from_strokes(bounds, p->strokes, p->mesh_size);
  if (!field) return std::nullopt;
  auto out = liquify::apply_liquify(surface, *field);
  if (!out) return std::nullopt;
  return std::move(*out);
}

bool apply_step(std::string_view id, const json::Value& params, const Surface& surface, const Surface*,
                const Rect& image, Surface& out) {
  auto r = apply_to_surface(id, params, surface, image);
  if (!r) return false;
  out = std::move(*r);
  return true;
}

}  // namespace brevanto::distort_cmds
