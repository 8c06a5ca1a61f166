// How the editor keeps crash-recovery copies of its open documents through a recovery
// store: which documents are autosaved and when, what a finished save means, which entries
// go, and how a listed entry is reopened.
//
// tick (the timer): once autosaveMinutes (at least one) have passed since the last run,
// while the autosave preference is on, every open document with unsaved changes whose
// current revision is neither autosaved nor pending is requested. poll (every frame):
// finished saves are matched to the pending request by document id and revision (a
// success marks the revision autosaved, a failure is returned for the user, results for
// other revisions are ignored); then every document with an autosaved or pending revision
// that is no longer open or no longer has unsaved changes has its entry discarded.
// Both run on the main thread, the one that owns the session.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/session/recovery_services.hpp"
#include "format/format_error.hpp"

namespace brevanto {

class Session;

namespace autosave {
struct RecoveryEntry;
}  // namespace autosave

class AutosaveTracker {
 public:
  using Clock = std::chrono::steady_clock;

  // The first timer run comes one interval after `start`. Absent services do nothing.
  AutosaveTracker(RecoveryServices services, Clock::time_point start)
      : services_(std::move(services)), last_run_(start), last_retry_(start) {}

  // The timer; returns the failure texts of the requests.
  std::vector<std::string> tick(const Session& s, Clock::time_point now);
  // The frame's collection of results and discards; returns the failure texts of saves.
  std::vector<std::string> poll(const Session& s);
  // When the timer's next run is due under the current interval; none while the autosave
  // preference is off (a window that draws no frames must be woken then, or nothing is
  // autosaved until something else makes it draw).
  std::optional<Clock::time_point> due(const Session& s) const;
  // Ties a document opened from a listed entry to that entry: its later autosaves go into
  // it, and `revision`, the state the entry holds, is not written again.
  void adopt(std::uint64_t doc_id, std::string_view key, std::uint64_t revision);
  // Opens a listed entry as a new document (its file the entry's original path) with
  // unsaved changes, tied to the entry: it autosaves into it, and closing or saving it
  // discards the entry. Returns the new document's index.
  std::expected<std::size_t, FormatError> recover(Session& s, const autosave::RecoveryEntry& e);

  // The program ends in order: every entry this run keeps or has requested is discarded,
  // whether or not its document still has unsaved changes (those changes were let go by
  // whoever confirmed the quit), so the next start offers nothing back. Removal failures go
  // to `discard_failures`.
  void discard_all();

  std::map<std::uint64_t, std::uint64_t> autosaved;  // document id -> revision on disk
  std::map<std::uint64_t, std::uint64_t> pending;    // document id -> revision requested
  // Failures of removing discarded entries, for the log (never shown as a save failure):
  // those entries are removed again on each timer run, autosave on or off, until they go.
  std::vector<std::string> discard_failures;

 private:
  RecoveryServices services_;
  Clock::time_point last_run_;
  Clock::time_point last_retry_;
};

}  // namespace brevanto
