// The print family: Print and Print One Copy (the page laid out, an 8-bit copy prepared under
// the chosen colour handling in a private session, the one-page PDF written and handed to
// `lp`), and the rows of Package and Paths to Vector File.
#pragma once

#include <vector>

#include "engine/commands/registry.hpp"

namespace brevanto::print_cmds {

std::vector<CommandSpec> specs();

}  // namespace brevanto::print_cmds
