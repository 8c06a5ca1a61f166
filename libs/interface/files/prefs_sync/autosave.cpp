#include "interface/files/prefs_sync/autosave.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "interface/core/app.hpp"
#include "interface/core/services.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::prefs_ui {

namespace {

void show_autosave_failures(BrevantoApp& app, const std::vector<std::string>& failures) {
  for (const std::string& e : failures) {
    app.ui.status = "Autosave failed: " + e;
    app.ui.status_is_error = true;
  }
}

}  // namespace

std::shared_ptr<AutosaveHost> autosave_host(
    RecoveryServices services, std::function<AutosaveTracker::Clock::time_point()> clock) {
  auto host = std::make_shared<AutosaveHost>();
  host->services = std::move(services);
  host->clock = clock ? std::move(clock) : [] { return AutosaveTracker::Clock::now(); };
  host->tracker = std::make_unique<AutosaveTracker>(host->services, host->clock());
  return host;
}

std::vector<Recoverable> list_recovery(const AutosaveHost& host) {
  if (!host.services.list_recoverable) return {};
  return host.services.list_recoverable();
}

void autosave(BrevantoApp& app, ui::Context& ctx) {
  if (!app.services.autosave || !app.services.autosave->tracker) return;
  AutosaveHost& host = *app.services.autosave;
  AutosaveTracker& tracker = *host.tracker;
  const Session& s = *app.session;
  // Finished saves and the discards of saved or closed documents, every frame, whether
  // or not autosave is on; then the timer's pass.
  show_autosave_failures(app, tracker.poll(s));
  const AutosaveTracker::Clock::time_point now = host.clock();
  show_autosave_failures(app, tracker.tick(s, now));
  // A recovery copy that could not be removed is retried by the timer; the log says why.
  for (const std::string& e : std::exchange(tracker.discard_failures, {}))
    logging::log(logging::Level::Warn, "brevanto::autosave", "could not discard a recovery copy: " + e);
  // The window sleeps until input otherwise: it is woken when the next pass is due.
  if (const std::optional<AutosaveTracker::Clock::time_point> due = tracker.due(s)) {
    const double seconds = std::chrono::duration<double>(*due - now).count();
    ctx.request_repaint_after(std::max(seconds, 0.0));
  }
}

void discard_closed(BrevantoApp& app) {
  if (!app.services.autosave || !app.services.autosave->tracker) return;
  AutosaveTracker& tracker = *app.services.autosave->tracker;
  show_autosave_failures(app, tracker.poll(*app.session));
  for (const std::string& e : std::exchange(tracker.discard_failures, {}))
    logging::log(logging::Level::Warn, "brevanto::autosave", "could not discard a recovery copy: " + e);
}

void discard_at_exit(BrevantoApp& app) {
  if (!app.services.autosave || !app.services.autosave->tracker) return;
  AutosaveTracker& tracker = *app.services.autosave->tracker;
  (void)tracker.poll(*app.session);
  tracker.discard_all();
  for (const std::string& e : std::exchange(tracker.discard_failures, {}))
    logging::log(logging::Level::Warn, "brevanto::autosave", "could not discard a recovery copy: " + e);
}

}  // namespace brevanto::interface::prefs_ui
