// Adding a smart filter to a smart object: the filter joins the object's list and the
// object's rendered pixels are brought up to date.
//
// Rendering a smart object anew from its contents needs the contents readers, which this
// build does not have yet; until then the new filter is applied to the rendered pixels
// the object already has, which is what a full re-render does when the contents can't be
// read. Adjustment steps ("image.adjustments.<kind>") and filter steps (the ids
// filters::params_for knows) can be applied here so far.
#pragma once

#include <functional>
#include <expected>
#include <optional>

#include "doc/model/ids.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Surface;
struct Document;
struct SmartFilter;

namespace smart_cmds {

// Appends `filter` to the smart object's filters and applies it to the object's rendered
// pixels through the mask (everywhere without one). Refusals: NoSuchLayer; Failed "the layer is not a smart object",
// "smart object has no pixels" (nothing rendered yet), "unknown filter {id}" (a step that
// can't be applied here); the parameter errors of the adjustment reader. A filter step's
// pixels come from `render` when given (the filter runner's own driver call, with its
// cancel, prepared inputs and error texts); without it the filter is applied here.
using SmartRender = std::function<std::expected<Surface, EngineError>(const Surface& rendered)>;
std::expected<void, EngineError> add_smart_filter(Document& doc, LayerId layer,
                                                  SmartFilter filter,
                                                  const std::optional<Surface>& mask,
                                                  const SmartRender& render = {});

}  // namespace smart_cmds
}  // namespace brevanto
