#include "engine/commands/color/color_table.hpp"

#include "engine/commands/color/soft_proof.hpp"

namespace brevanto::color_cmds {

// The table's rows 6 to 8 (soft proof); Assign and Convert to Profile, Color Settings,
// the profile-mismatch answer and Profile Info take rows 1 to 5 when they land.
std::vector<CommandSpec> specs() { return proof_specs(); }

}  // namespace brevanto::color_cmds
