// The built-in command lists in registry order: the core entries, then one line per
// command family. The registry's build reads this table, so every family listed here is
// linked into any program that uses the registry (an object file that nothing references
// would be dropped from a static library), and the order is this file's, never the link
// order.
#include "engine/commands/history/history_cmds.hpp"
#include "engine/commands/jobs/job_cmds.hpp"
#include "engine/commands/layer/layer_moves.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/commands/layer_menu/layer_menu.hpp"
#include "engine/commands/prefs/prefs_cmds.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto::commands {

std::span<const SpecsFn> builtin_families() {
  static constexpr SpecsFn kFamilies[] = {
      core_specs,
      background_cmds::specs,   // registry position 416
      layer_multi_cmds::specs,  // 518
      prefs::specs,             // 543
      layer_menu_cmds::specs,   // 638
      history_cmds::specs,      // 738
      jobs::specs,              // 847
  };
  return kFamilies;
}

}  // namespace brevanto::commands
