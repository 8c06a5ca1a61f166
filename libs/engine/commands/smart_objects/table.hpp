// The smart family's command table: the 24 rows of the smart-object and smart-filter
// commands, in registry order, from "layer.smartObjects.convertToSmartObject" to
// "layer.smartFilter.move".
#pragma once

#include <optional>
#include <vector>

#include "engine/commands/registry.hpp"

namespace brevanto::smart_cmds {

std::vector<CommandSpec> specs();

// The family's validate hook: "layer.smartFilter.setParams" without "params" and
// "layer.smartFilter.blendingOptions" with an unknown or Pass Through "blend" are refused
// before the enable test, so that they are refused even with no document open.
std::optional<EngineError> validate(const Session& s, const CommandSpec& spec, const json::Value& params);

}  // namespace brevanto::smart_cmds
