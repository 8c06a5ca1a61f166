// Autosave driving: the per-frame step that drives the host's recovery store through the
// engine's autosave tracker (its timer, its matching of finished saves and its discards;
// nothing of that is kept here a second time), shows failures on the status line, and
// wakes an idle window at the next due time so that a window nobody touches still
// autosaves.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/session/autosave_tracker.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {

class BrevantoApp;
struct AutosaveHost;

namespace prefs_ui {

// Crash recovery through the host's recovery services, with a tracker whose first pass
// comes one interval after `clock()` now (the monotonic clock when none is given).
std::shared_ptr<AutosaveHost> autosave_host(
    RecoveryServices services, std::function<AutosaveTracker::Clock::time_point()> clock);

// The entries the host's recovery services list, in their order (newest first), each
// reopened through its bundle.
std::vector<Recoverable> list_recovery(const AutosaveHost& host);

// The step: finished saves and discards, then the timer's pass; "Autosave failed: {error}"
// on the status line, with the error mark, for each failure; a repaint requested at the
// next due time. Nothing without the host's autosave.
void autosave(BrevantoApp& app, ui::Context& ctx);

// The discards of documents closed or saved since the last frame, at once: quitting closes
// the window in the frame its last answer is given, before the next frame's step would
// remove the recovery copies of the documents the user chose not to keep.
void discard_closed(BrevantoApp& app);

// The window is about to close for good (the quitting flow answered, or "app.quit"
// confirmed it beforehand): every recovery copy of this run goes, so an orderly end is
// never mistaken for a crash at the next start.
void discard_at_exit(BrevantoApp& app);

}  // namespace prefs_ui
}  // namespace brevanto::interface
