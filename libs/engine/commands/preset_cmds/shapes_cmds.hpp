// The custom shape commands: "shape.presets.list", "shape.presets.place",
// "shape.presets.new", "shape.presets.edit", "shape.presets.reset".
#pragma once

#include <vector>

#include "engine/commands/registry.hpp"

namespace brevanto::presets::shapes {

// The family's rows in registry order.
std::vector<CommandSpec> specs();

}  // namespace brevanto::presets::shapes
