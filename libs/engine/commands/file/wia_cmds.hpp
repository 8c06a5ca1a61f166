// WIA Support (File › Import): scanner and camera acquisition through Windows Image
// Acquisition, which this platform does not have; the command answers so, with its fixed
// object, and changes nothing.
#pragma once

#include <vector>

#include "engine/commands/registry.hpp"

namespace brevanto::wia_cmds {

std::vector<CommandSpec> specs();

}  // namespace brevanto::wia_cmds
