/*
 * Empties an area of one layer in place: a background layer is painted with the background colour,
 * any other is cleared, both through the optional mask. A missing layer, an unavailable surface or
 * failed pixel work comes back as an error.
 */
#include "engine/commands/edit/clear_area.hpp"

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/layer/targets.hpp"
#include "engine/pixels/pixels.hpp"

namespace brevanto::edit_cmds {

// The Background rule looks at the layer itself, wherever it sits.
bool is_background_layer(const Layer& l) {
  // A layer merely named Background, without both locks, fails this test and is cleared rather
  // than filled.
  return l.name == "Background" && l.locks.transparency && l.locks.position &&
         l.content.kind() == LayerContent::Kind::Raster;
}

std::expected<void, EngineError> clear_area(Document& doc, LayerId layer, const Rect& area,
                                            const Surface* mask,
                                            const std::array<float, 4>& background) {
  const Layer* l = doc.layer(layer);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(layer));
  // Decided before paint_surface, which receives the document for writing; the layer pointer is
  // not used after that call.
  const bool fill = is_background_layer(*l);
  auto surface = commands::paint_surface(doc, layer, json::Value());
  if (!surface) return std::unexpected(std::move(surface.error()));
  auto done = fill ? pixels::try_fill_surface(**surface, area, background, mask)
                   : pixels::try_clear_surface(**surface, area, mask);
  if (!done) return std::unexpected(std::move(done.error()));
  (*surface)->prune();
  return {};
}

}  // namespace brevanto::edit_cmds
