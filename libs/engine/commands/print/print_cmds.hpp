// The print family: Print and Print One Copy (the page laid out, an 8-bit copy prepared under
// the chosen colour handling in a private session, the one-page PDF written and handed to
// `lp`), and the rows of Package and Paths to Vector File.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/family_states.hpp"

namespace brevanto::print_cmds {

std::vector<CommandSpec> specs();

// The PDF of the latest dry run without an output path and its private folder in the
// temporary folder: kept for the caller to look at until the next print or the end of the
// session, then removed with its folder.
struct DryRunSheet {
  std::string folder;
  std::string path;
  DryRunSheet(std::string folder_, std::string path_) : folder(std::move(folder_)), path(std::move(path_)) {}
  DryRunSheet(const DryRunSheet&) = delete;
  DryRunSheet& operator=(const DryRunSheet&) = delete;
  ~DryRunSheet();
};

// The family's state in the session ("lastPrint"): the parameters of the last successful
// print (without "output" and "dryRun"), nothing before the first; and the sheet of the
// latest dry run, shared by the copies of the state (the last one to go removes it).
struct PrintState {
  std::optional<json::Value> last;
  std::shared_ptr<const DryRunSheet> dry_run;
};
// The parameters, or null before the first print.
json::Value print_state_json(const PrintState& state);
inline constexpr commands::FamilyStateType kPrintStateType =
    commands::FamilyStateOf<PrintState, print_state_json>::named("lastPrint");
// The session's last print parameters (made empty on first use).
std::optional<json::Value>& last_print(Session& s);

}  // namespace brevanto::print_cmds
