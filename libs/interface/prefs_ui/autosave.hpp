// Autosave driving: the per-frame step that drives the host's recovery store through the
// engine's autosave tracker (its timer, its matching of finished saves and its discards;
// nothing of that is kept here a second time), shows failures on the status line, and
// wakes an idle window at the next due time so that a window nobody touches still
// autosaves.
#pragma once

#include <filesystem>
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
struct Recoverable;

namespace prefs_ui {

// Crash recovery on the recovery folder `folder` (created on the first autosave): its
// store, which removes what killed saves left unfinished, and a tracker whose first pass
// comes one interval after `clock()` now.
std::shared_ptr<AutosaveHost> autosave_host(
    const std::filesystem::path& folder, std::function<AutosaveTracker::Clock::time_point()> clock);

// The entries the host's recovery folder holds, newest first, each reopened through its
// bundle; nothing without a host.
std::vector<Recoverable> list_recovery(const AutosaveHost& host);

// The step: finished saves and discards, then the timer's pass; "Autosave failed: {error}"
// on the status line, with the error mark, for each failure; a repaint requested at the
// next due time. Nothing without the host's autosave.
void autosave(BrevantoApp& app, ui::Context& ctx);

}  // namespace prefs_ui
}  // namespace brevanto::interface
