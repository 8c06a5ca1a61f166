#include "engine/commands/color/color_table.hpp"

#include "engine/commands/color/color_settings_cmds.hpp"
#include "engine/commands/color/profile_cmds.hpp"
#include "engine/commands/color/soft_proof.hpp"

namespace brevanto::color_cmds {

// The table's rows 1 and 2 (Assign and Convert to Profile), 3 (Color Settings), 5 (Profile
// Info) and 6 to 8 (soft proof); the profile-mismatch answer (row 4) takes its place when
// the open policy lands.
std::vector<CommandSpec> specs() {
  std::vector<CommandSpec> out{assign_profile_spec(), convert_to_profile_spec(), color_settings_spec(),
                               profile_info_spec()};
  for (CommandSpec& s : proof_specs()) out.push_back(std::move(s));
  return out;
}

}  // namespace brevanto::color_cmds
