// What the adjustment commands share with the registry's generic adjustment entries: the
// enable test of "image.adjustments.<kind>" and the smart-object route, on which an
// adjustment becomes a smart filter instead of changing pixels.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;

namespace adjust_cmds {

// Enable test: a targeted alpha channel or Quick Mask, an active pixel layer, or an active
// smart object with rendered pixels. Otherwise "no document open", "no active layer" or
// "active layer is {a|an} {Kind} layer, not a pixel layer".
std::optional<std::string> has_adjustable(const Session& s);

// When the parameters aim at the active layer's pixels (no "target", or one naming
// neither the mask, an alpha channel nor the Quick Mask) and that layer is a smart
// object: one edit labelled `label` that appends the smart filter
// "image.adjustments.{kind}" with the parameters less members named "__…" (Normal, opacity 1,
// visible), the selection handed along as its mask; true. Otherwise false and nothing
// changes. The refusals of smart_cmds::add_smart_filter are returned.
std::expected<bool, EngineError> adjust_as_smart_filter(Session& s, std::string_view kind,
                                                        std::string_view label,
                                                        const json::Value& params);

}  // namespace adjust_cmds
}  // namespace brevanto
