// The built-in command lists in registry order: the core entries, then one line per
// command family. The registry's build reads this table, so every family listed here is
// linked into any program that uses the registry (an object file that nothing references
// would be dropped from a static library), and the order is this file's, never the link
// order.
#include "engine/commands/frame/frame.hpp"
#include "engine/commands/history/history_cmds.hpp"
#include "engine/commands/jobs/job_cmds.hpp"
#include "engine/commands/layer/layer_moves.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/commands/layer_copy/layer_copy.hpp"
#include "engine/commands/layer_menu/layer_menu.hpp"
#include "engine/commands/layer_nav/layer_nav.hpp"
#include "engine/commands/layer_view/layer_view.hpp"
#include "engine/commands/mask_view/mask_view.hpp"
#include "engine/commands/prefs/prefs_cmds.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto::commands {

std::span<const SpecsFn> builtin_families() {
  static constexpr SpecsFn kFamilies[] = {
      core_specs,
      background_cmds::specs,   // registry position 416
      layer_multi_cmds::specs,  // 518
      layer_copy_cmds::specs,   // 542
      prefs::specs,             // 543
      layer_menu_cmds::specs,   // 638
      layer_label_cmds::specs,  // 667
      history_cmds::specs,      // 738
      layer_nav_cmds::specs,    // 815
      frame_cmds::specs,        // 821
      jobs::specs,              // 847
      group_view_cmds::specs,        // 862
      fx_view_cmds::specs,           // 863
      fx_visibility_cmds::specs,     // 864
      mask_view_cmds::specs,         // 865
      layer_mask_props_cmds::specs,  // 867
  };
  return kFamilies;
}

}  // namespace brevanto::commands
