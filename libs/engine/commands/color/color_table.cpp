#include "engine/commands/color/color_table.hpp"

#include "engine/commands/color/color_settings_cmds.hpp"
#include "engine/commands/color/open_policy.hpp"
#include "engine/commands/color/profile_cmds.hpp"
#include "engine/commands/color/soft_proof.hpp"

namespace brevanto::color_cmds {

// The colour command table in its order: Assign and Convert to Profile, Color Settings,
// the profile-mismatch answer, Profile Info, and the three soft-proof rows.
std::vector<CommandSpec> specs() {
  std::vector<CommandSpec> out{assign_profile_spec(), convert_to_profile_spec(), color_settings_spec(),
                               profile_mismatch_spec(), profile_info_spec()};
  for (CommandSpec& s : proof_specs()) out.push_back(std::move(s));
  return out;
}

}  // namespace brevanto::color_cmds
