// Crash-recovery start: the entries listed on the first frame are reopened one at a time
// as background jobs (jobs_ui sees them end like any other job), each as an unsaved
// document behind the active one, and tied to its recovery entry once it is open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.hpp"

namespace brevanto::interface {

class BrevantoApp;

namespace prefs_ui {

// Starts the next queued entry's load unless one is loading; an entry whose job cannot
// start is reported ("{label}: {error}", error mark and notice) and the next one tried.
void start_next_recovery(BrevantoApp& app);
// When `job` is the running recovery job: clears the in-progress record and answers the
// entry's key; otherwise nothing.
std::optional<std::string> take_recovery_job(BrevantoApp& app, std::uint64_t job);
// Completes a successful load: the tracker learns the document holds the entry's state,
// the entry becomes the document's own, and the status line says "Recovered {name}".
void finish_recovery(BrevantoApp& app, const std::string& key, const json::Value& result);
// Forgets the entries not yet loaded (a cancelled load ends the recovery of this run).
void drop_recovery_queue(BrevantoApp& app);

}  // namespace prefs_ui
}  // namespace brevanto::interface
