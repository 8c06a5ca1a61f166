/*
 * Clears by two routes: a layer is erased or filled by the pixel utilities, a channel plane goes
 * through the fill blend. Both obtain the writable surface before touching a pixel and hand any
 * refusal back to the caller.
 */
#include "engine/editing/clear_area.hpp"

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/editing/fill_blend.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/editing/targets.hpp"
#include "engine/pixels/pixels.hpp"

namespace brevanto::edit_cmds {

// The Background rule looks at the layer itself, wherever it sits.
bool is_background_layer(const Layer& l) {
  return l.name == "Background" && l.locks.transparency && l.locks.position &&
         l.content.kind() == LayerContent::Kind::Raster;
}

std::expected<void, EngineError> clear_area(Document& doc, LayerId layer, const Rect& area,
                                            const Surface* mask,
                                            const std::array<float, 4>& background) {
  const Layer* l = doc.layer(layer);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(layer));
  // Decided before paint_surface gets the mutable document, so the layer pointer is not read after
  // that call.
  const bool fill = is_background_layer(*l);
  auto surface = commands::paint_surface(doc, layer);
  if (!surface) return std::unexpected(std::move(surface.error()));
  auto done = fill ? pixels::try_fill_surface(**surface, area, background, mask)
                   : pixels::try_clear_surface(**surface, area, mask);
  if (!done) return std::unexpected(std::move(done.error()));
  (*surface)->prune();
  return {};
}

std::expected<void, EngineError> clear_channel_area(Document& doc, const channel_cmds::Target& target,
                                                    const std::array<float, 4>& background,
                                                    const Interrupt& interrupt) {
  const Surface* sel = doc.selection ? &*doc.selection : nullptr;
  const Rect canvas = image_cmds::canvas_rect(doc);
  // Cuts off selected pixels outside the canvas: content from x -20 to 50 on a canvas from 0 to 40
  // leaves 0 to 40.
  const Rect area = sel != nullptr ? Rect::intersect(sel->content_bounds(), canvas) : canvas;
  // A selection with no content on the canvas succeeds here, before the plane is asked for.
  if (area.is_empty()) return {};
  auto plane = channel_cmds::target_surface(doc, std::nullopt, target);
  if (!plane) return std::unexpected(std::move(plane.error()));
  // The background's own alpha is dropped: the blend multiplies source alpha by coverage, so 1
  // adds no weighting of its own.
  const fill_cmds::FillSource colour{fill_cmds::FillSource::Solid{{background[0], background[1], background[2], 1.0f}}};
  return fill_cmds::blend_into(**plane, area, colour, sel, {}, interrupt);
}

}  // namespace brevanto::edit_cmds
