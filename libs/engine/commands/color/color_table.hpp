// The colour command family's registry rows, in the family's table order.
#pragma once

#include <vector>

#include "engine/commands/registry.hpp"

namespace brevanto::color_cmds {

std::vector<CommandSpec> specs();

}  // namespace brevanto::color_cmds
