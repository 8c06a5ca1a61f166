#include "engine/commands/smart/smart_filters.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "algo/filter/core/driver.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/adjust/adjust_params.hpp"
#include "engine/commands/filter/filters.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/pixels/pixels.hpp"

namespace brevanto::smart_cmds {

namespace {

constexpr std::string_view kAdjustmentStep = "image.adjustments.";

// The settings of an adjustment step, or "unknown filter {id}" for any other command.
std::expected<adjust::Adjustment, EngineError> step_adjustment(const SmartFilter& f,
                                                               ColorMode mode) {
  const std::string_view id = f.command;
  const std::string_view kind = id.starts_with(kAdjustmentStep)
                                    ? id.substr(kAdjustmentStep.size())
                                    : std::string_view();
  if (kind.empty() || !adjust_params::defaults_of(kind))
    return std::unexpected(EngineError::failed("unknown filter " + f.command));
  auto a = adjust_params::from_params(kind, f.params, std::nullopt, mode);
  if (!a) return std::unexpected(std::move(a.error()));
  return std::move(*a);
}

}  // namespace

std::expected<void, EngineError> add_smart_filter(Document& doc, LayerId layer,
                                                  SmartFilter filter,
                                                  const std::optional<Surface>& mask,
                                                  const SmartRender& render) {
  Layer* l = doc.layer_mut(layer);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(layer));
  if (l->content.kind() != LayerContent::Kind::Smart)
    return std::unexpected(EngineError::failed("the layer is not a smart object"));
  // Read-only first, so a refusal leaves the layer's shared record uncopied.
  const SmartObject& seen = *l->content.get_if<LayerContent::Smart>();
  if (!seen.cache) return std::unexpected(EngineError::failed("smart object has no pixels"));
  auto a = step_adjustment(filter, doc.mode);
  if (!a) {
    // A filter step: the filter over the selection's bounds (the canvas without one),
    // blended through the mask, computed before anything changes.
    if (render) {
      auto rendered = render(*seen.cache);
      if (!rendered) return std::unexpected(std::move(rendered.error()));
      SmartObject& smart = *l->content.get_if<LayerContent::Smart>();
      smart.smart_filters.push_back(std::move(filter));
      smart.cache = std::move(*rendered);
      return {};
    }
    const std::optional<FilterParams> settings = filters::params_for(filter.command, filter.params);
    if (!settings) return std::unexpected(std::move(a.error()));
    const Rect canvas = image_cmds::canvas_rect(doc);
    Rect area = mask ? mask->content_bounds() : canvas;
    if (area.is_empty()) area = canvas;
    auto rendered = apply_in(*seen.cache, *settings, area, area, mask ? &*mask : nullptr, canvas);
    if (!rendered) return std::unexpected(EngineError::failed(rendered.error().reason));
    SmartObject& smart = *l->content.get_if<LayerContent::Smart>();
    smart.smart_filters.push_back(std::move(filter));
    smart.cache = std::move(*rendered);
    return {};
  }

  SmartObject& smart = *l->content.get_if<LayerContent::Smart>();
  smart.smart_filters.push_back(std::move(filter));
  // The rendered pixels tile by tile; outside the mask the coverage is 0 and nothing
  // changes, so the mask's bounds need no separate clip.
  pixels::adjust_surface(*smart.cache, *a, mask ? &*mask : nullptr,
                         static_cast<std::uint32_t>(doc.mode));
  smart.cache->prune();
  return {};
}

}  // namespace brevanto::smart_cmds
