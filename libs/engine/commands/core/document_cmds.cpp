#include "engine/commands/registry.hpp"

namespace brevanto::commands {

std::vector<CoreEntry> document_core_entries() { return {}; }

}  // namespace brevanto::commands
