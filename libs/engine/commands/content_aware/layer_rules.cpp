/*
 * Finds what the pixel commands work on: a layer, a surface to write and an alpha channel to read.
 * pixel_layer tests the session's current document, and has_pixel_layer reuses it, so enabling and
 * running a command cannot disagree. writable_surface takes the document it is handed instead, so
 * a LayerId from pixel_layer can be looked up again there.
 */
#include "engine/commands/content_aware/layer_rules.hpp"

#include "doc/model/channel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/targets.hpp"
#include "engine/session/session.hpp"

namespace brevanto::edit_menu_cmds {

std::expected<LayerId, std::string> pixel_layer(const Session& s) {
  const auto layer = active_layer_of(s);
  if (!layer) return std::unexpected(std::string(layer.error()));
  const Layer& l = **layer;
  if (l.content.kind() != LayerContent::Kind::Raster)
    return std::unexpected("active layer is " + commands::kind_with_article(l) +
                           " layer, not a pixel layer");
  const Locks locks = s.active_state()->doc->effective_locks(l.id);
  if (locks.all || locks.pixels) return std::unexpected("the layer \"" + l.name + "\" is locked");
  return l.id;
}

std::optional<std::string> has_pixel_layer(const Session& s) {
  auto layer = pixel_layer(s);
  // Success and failure swap roles here: a usable layer gives no text, a refusal gives its reason.
  if (!layer) return std::move(layer.error());
  return std::nullopt;
}

std::expected<Surface*, EngineError> writable_surface(Document& doc, LayerId layer) {
  return commands::paint_surface(doc, layer);
}

const Surface* channel_mask(std::span<const AlphaChannel> channels, const json::Value& value) {
  if (const std::string* name = value.if_string()) {
    for (const AlphaChannel& c : channels)
      if (c.name == *name) return &c.surface;
    return nullptr;
  }
  const json::Number* n = value.if_number();
  // Negative numbers stop here. With three channels, index 2 gives the last and 3 gives null.
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return nullptr;
  const std::optional<std::uint64_t> index = n->as_u64();
  if (!index || *index >= channels.size()) return nullptr;
  return &channels[*index].surface;
}

}  // namespace brevanto::edit_menu_cmds
