#include "engine/commands/registry.hpp"

namespace brevanto::commands {

std::vector<CoreEntry> merge_core_entries() { return {}; }

}  // namespace brevanto::commands
