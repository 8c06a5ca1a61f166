// Keeping the preferences file in step with the session's preferences, from the interface
// side: the start-up load's bookkeeping, a write soon after every change merged with what
// another running instance wrote to the same file meanwhile, retries of a failed write
// after 2, 4, 8, 16 and then every 30 seconds, the messages of failing and recovering,
// the immediate save for choices that must persist at once.
//
// The file is read and written only through the host's `load_prefs_text`,
// `store_prefs_text` and `keep_bad_prefs_text` services (the engine's bounded read and
// atomic preferences writer in the program). A file that is not JSON at write time is not
// merged: its text is kept as "<name>.bad" first (the status line says so once), then the
// current value replaces it.
//
// Messages: "Couldn't save preferences: {error}. Retrying…" (first failure, error mark),
// the notice "Preferences can't be saved" (third failure), "Preferences saved" (success
// after failures), "Preferences were reset: {error}" (load).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/json.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::prefs_ui {

// What the saver keeps between frames (on the upkeep's state).
struct SaveState {
  bool loaded = false;                    // load has run
  std::optional<json::Value> base;        // the value last loaded or written: the merge's ancestor
  std::uint64_t saved_revision = 0;       // the session's preference revision then
  std::uint32_t failures = 0;             // consecutive failed writes (saturating)
  double retry_at = 0.0;                  // no write before this time (seconds)
  double failed_at = 0.0;                 // the last failed write's time
  std::uint64_t failed_revision = 0;      // the revision that write tried to store
  bool failure_notice = false;            // the "can't be saved" notice was posted
};

// The one-time start-up step. The session was read from the file when the application
// object was made (the engine's load, with its bounded read and ".bad" copy, and its
// notices), so what is left here is the saver's start: the current value becomes the
// merge's ancestor and the current revision the saved one, so that an unchanged session
// writes nothing.
void load(BrevantoApp& app);

// Writes `value` merged with the file's current content through `store_prefs_text`;
// success without the service.
std::expected<void, std::string> write_prefs(BrevantoApp& app, const json::Value& value);

// The three-way merge: this instance's changes from `base` to `mine` are carried into
// `target` (the file's value); members only the other writer changed stay.
void merge_changes(const json::Value& base, const json::Value& mine, json::Value& target);

// The per-frame save step (times from the toolkit's input clock).
void save_step(BrevantoApp& app, ui::Context& ctx);

// Writes the current preferences at once (no retry, no status message); success settles
// the retry state.
std::expected<void, std::string> save_preferences(BrevantoApp& app);


}  // namespace brevanto::interface::prefs_ui
