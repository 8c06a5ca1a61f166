// The print family: Print and Print One Copy (the page laid out, an 8-bit copy prepared under
// the chosen colour handling in a private session, the one-page PDF written and handed to
// `lp`), and the rows of Package and Paths to Vector File.
#pragma once

#include <optional>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/family_states.hpp"

namespace brevanto::print_cmds {

std::vector<CommandSpec> specs();

// The family's state in the session ("lastPrint"): the parameters of the last successful
// print (without "output" and "dryRun"), nothing before the first.
struct PrintState {
  std::optional<json::Value> last;
};
// The parameters, or null before the first print.
json::Value print_state_json(const PrintState& state);
inline constexpr commands::FamilyStateType kPrintStateType =
    commands::FamilyStateOf<PrintState, print_state_json>::named("lastPrint");
// The session's last print parameters (made empty on first use).
std::optional<json::Value>& last_print(Session& s);

}  // namespace brevanto::print_cmds
