/*
 * Puts a filter on top of a smart object's stack and brings the layer's pixels up to date. With
 * readable contents the filter is recorded first and the whole stack rendered from it; otherwise
 * the filter runs once over the cached pixels and is recorded only after it succeeds.
 */
#include "engine/commands/smart_objects/smart_filters.hpp"

#include <string>
#include <utility>

#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/filter/apply_step.hpp"
#include "engine/commands/smart_objects/render.hpp"
#include "engine/commands/smart_objects/sources.hpp"
#include "engine/editing/image_canvas.hpp"

namespace brevanto::smart_cmds {

std::expected<void, EngineError> add_smart_filter(Document& doc, LayerId layer, SmartFilter filter,
                                                  const std::optional<Surface>& mask, const SmartRender& render) {
  const Layer* seen_layer = std::as_const(doc).layer(layer);
  if (seen_layer == nullptr) return std::unexpected(EngineError::no_such_layer(layer));
  // Read-only first, so a refusal leaves the layer's shared record uncopied.
  const SmartObject* seen = seen_layer->content.get_if<LayerContent::Smart>();
  if (seen == nullptr) return std::unexpected(EngineError::failed("the layer is not a smart object"));

  if (source_bytes(doc, seen->source)) {
    // layer_mut may give the layer its own copy of a shared record, so writes go through `smart`,
    // not `seen`.
    SmartObject& smart = *doc.layer_mut(layer)->content.get_if<LayerContent::Smart>();
    // An existing filter mask wins; the selection is then ignored on this path.
    if (mask && !smart.filter_mask) {
      LayerMask m;
      m.surface = *mask;  // shares the tiles
      m.density = 1.0f;
      m.feather = 0.0f;
      m.enabled = true;
      m.linked = true;
      smart.filter_mask = std::move(m);
    }
    smart.smart_filters.push_back(std::move(filter));
    // The stack is already changed here, and an error is passed on without taking the filter or
    // mask back out.
    return refresh_or_fail(doc, layer);
  }

  // The contents can't be read: the step once, on the pixels already shown.
  const Rect canvas = image_cmds::canvas_rect(doc);
  Rect area = mask ? mask->content_bounds() : canvas;
  // A selection without content bounds widens the area to the canvas, though the mask itself is
  // still handed on.
  if (area.is_empty()) area = canvas;
  if (!seen->cache) return std::unexpected(EngineError::failed("smart object has no pixels"));
  Surface result;
  if (render) {
    auto r = render(*seen->cache);
    if (!r) return std::unexpected(std::move(r.error()));
    result = std::move(*r);
  } else {
    auto r = filters::apply_filter_to_surface(filter.command, filter.params, *seen->cache, area,
                                              mask ? &*mask : nullptr, canvas);
    if (!r) return std::unexpected(EngineError::failed("unknown filter " + filter.command));
    result = std::move(*r);
  }
  // Every refusal has returned by now, so the document changes only once the result exists.
  // Earlier filters are not run again, as the cached pixels were the input.
  SmartObject& smart = *doc.layer_mut(layer)->content.get_if<LayerContent::Smart>();
  smart.cache = std::move(result);
  smart.smart_filters.push_back(std::move(filter));
  return {};
}

}  // namespace brevanto::smart_cmds
