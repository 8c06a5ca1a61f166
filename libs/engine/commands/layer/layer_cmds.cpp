#include "engine/commands/registry.hpp"

namespace brevanto::commands {

std::vector<CoreEntry> layer_core_entries() { return {}; }

}  // namespace brevanto::commands
