#include "engine/commands/distort/distort_cmds.hpp"

#include <utility>

#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/smart_objects/smart_filters.hpp"
#include "engine/commands/transform/transform_cmds.hpp"
#include "engine/editing/targets.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::distort_cmds {

std::expected<json::Value, EngineError> run_on_layer(Session& s, std::string_view id, std::string_view label,
                                                     const json::Value& params, bool convert_background,
                                                     const SurfaceWarp& surface_warp, const MaskWarp& mask_warp) {
  // 1. and 2. The target, and the parameters a smart filter keeps.
  const auto target = brush_cmds::layer_id(s, params);
  if (!target) return std::unexpected(target.error());
  json::Value stored = params;
  if (json::Object* o = stored.if_object()) o->erase("layer");
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());

  // 3. to 7. on the transaction's copy; a refusal drops the copy.
  bool unchanged = false;
  auto done = s.edit(label, [&](Document& doc, std::optional<LayerId>&) -> std::expected<void, EngineError> {
    const Surface* selection = doc.selection ? &*doc.selection : nullptr;
    Layer* layer = doc.layer_mut(*target);
    if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(*target));
    const Locks inherited = transform_cmds::group_locks(doc, *target);
    if (layer->content.kind() == LayerContent::Kind::Smart) {
      SmartFilter filter{std::string(id), stored, BlendMode::Normal, 1.0f, true};
      const std::optional<Surface> mask = selection ? std::optional<Surface>(*selection) : std::nullopt;
      smart_cmds::SmartRender render = [&](const Surface& rendered) { return surface_warp(rendered, selection); };
      return smart_cmds::add_smart_filter(doc, *target, std::move(filter), mask, render);
    }
    if (convert_background && layer->locks.position && layer->name == "Background") {
      layer->locks.position = false;
      layer->locks.transparency = false;
      layer->name = "Layer 0";
    }
    const bool locked = layer->locks.pixels || inherited.pixels || layer->locks.all || inherited.all ||
                        (convert_background && (layer->locks.position || inherited.position));
    if (locked) return std::unexpected(EngineError::failed("layer \"" + layer->name + "\" is locked"));
    Surface* pixels = layer->content.get_if<LayerContent::Raster>();
    if (pixels == nullptr)
      return std::unexpected(EngineError::failed(std::string(label) + " needs a pixel layer (rasterize it first)"));
    auto warped = surface_warp(*pixels, selection);
    if (!warped) return std::unexpected(std::move(warped.error()));
    bool moved = !(*warped == *pixels);
    *pixels = std::move(*warped);
    // Read through the const side first, so an unlinked mask's record stays shared.
    if (mask_warp && layer->mask && std::as_const(*layer).mask->linked) {
      Surface warped_mask = mask_warp(std::as_const(*layer).mask->surface);
      if (!(warped_mask == std::as_const(*layer).mask->surface)) {
        layer->mask.value().surface = std::move(warped_mask);
        moved = true;
      }
    }
    // A warp that moved no pixel (a fully transparent layer, a shrink that empties it) changes
    // nothing: the edit is given up, so that no undo step is recorded.
    if (!moved) {
      unchanged = true;
      return std::unexpected(EngineError::cancelled());
    }
    return {};
  });
  if (!done && unchanged)
    return json::Value(json::Object{{"layer", json::Value(static_cast<unsigned long long>(target->value))},
                                    {"changed", json::Value(false)}});
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"layer", json::Value(static_cast<unsigned long long>(target->value))},
                                  {"changed", json::Value(true)}});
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
