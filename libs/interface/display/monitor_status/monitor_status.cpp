/*
 * Reports which monitor profile each display uses, takes in new display readings and tells the
 * user when a profile could not be used. poll() decides when to start a reading and passes its
 * answer to apply(), which stores it in the session's colour state and then looks for profiles to
 * warn about. The Watch passed in carries the pending reading and its triggers from one poll to
 * the next.
 */
#include "interface/display/monitor_status/monitor_status.hpp"

#include <algorithm>

#include "engine/model/color_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/notices.hpp"
#include "shell/logging/logging.hpp"

namespace brevanto::interface::monitor_status {

std::vector<std::string> summary_lines(const BrevantoApp& app) {
  const color_cmds::ColorState& color = *app.session->color;
  std::vector<std::string> out;
  // With no known displays there is still one line, resolved for the window's display.
  if (color.displays.empty()) {
    out.push_back("Monitor profile: " + color.resolved_monitor(color.window_display).second.summary());
    return out;
  }
  for (const display_color::Display& d : color.displays) {
    const bool main = color.window_display == d.id;
    out.push_back("Monitor profile on " + d.name + (main ? " (main window)" : "") + ": " +
                  color.resolved_monitor(d.id).second.summary());
  }
  // Warns that the lines above rest on an older reading.
  if (color.detection.state == display_color::MonitorDetection::State::Retained)
    out.push_back("Display profiles: previous reading kept; the last re-read failed: " + color.detection.reason);
  return out;
}

std::string note(const BrevantoApp& app) {
  const color_cmds::ColorState& color = *app.session->color;
  const display_color::MonitorStatus status = color.resolved_monitor(color.window_display).second;
  // The display's name is left out when the status has none.
  std::string out = "Monitor profile in use" + (status.display ? " on " + *status.display : std::string()) + ": " +
                    status.summary();
  if (color.detection.state == display_color::MonitorDetection::State::Retained)
    out += " (previous reading kept; the last re-read failed: " + color.detection.reason + ")";
  return out;
}

void apply(BrevantoApp& app, DisplayReading reading) {
  const char* target = "brevanto::monitor_profile";
  // Logged before the reading is moved into the colour state below.
  if (reading)
    for (const display_color::Display& d : *reading)
      logging::log(logging::Level::Info, target,
                   "display " + std::to_string(d.id) + " \"" + d.name + "\" read again: " +
                       (d.icc ? "ICC profile of " + std::to_string(d.icc->size()) + " bytes" : std::string("no ICC profile")));
  else
    logging::log(logging::Level::Warn, target, "reading the display profiles: " + reading.error());
  // A returned text means the new reading failed and the previous displays stay in force.
  if (auto kept = app.session->color->set_displays(std::move(reading)))
    logging::log(logging::Level::Warn, "brevanto_ui::monitor_status",
                 "re-reading the display profiles failed: " + *kept + "; keeping the previous ones");
  // Runs after a failed reading too, since the failure itself can be the reason for a notice.
  notice_unused_profiles(app);
}

void notice_unused_profiles(BrevantoApp& app) {
  const color_cmds::ColorState& color = *app.session->color;
  struct Unused {
    std::uint32_t id;
    std::optional<std::string> name;
    std::string reason;
  };
  std::vector<Unused> unused;
  for (const display_color::Display& d : color.displays) {
    const display_color::MonitorStatus status = color.resolved_monitor(d.id).second;
    // Only displays left on "auto" count; a fallback from a profile requested by name raises no
    // notice here.
    if (status.source == "fallback" && status.requested == "auto")
      unused.push_back(Unused{d.id, d.name, status.reason.value_or(std::string())});
  }
  // With no displays listed, a notice needs a failed detection and a reason; the entry then uses
  // id 0 and no name.
  if (color.displays.empty()) {
    const display_color::MonitorStatus status = color.resolved_monitor(color.window_display).second;
    if (status.source == "fallback" && status.reason &&
        color.detection.state == display_color::MonitorDetection::State::Failed)
      unused.push_back(Unused{0, std::nullopt, *status.reason});
  }
  for (const Unused& u : unused) {
    auto& noticed = app.ui.monitor_noticed;
    // Display and reason together form the key: the same problem is announced once, but a new
    // reason on the same display is announced again.
    const std::pair<std::uint32_t, std::string> key{u.id, u.reason};
    if (std::find(noticed.begin(), noticed.end(), key) != noticed.end()) continue;
    noticed.push_back(key);
    const std::string on = u.name && !u.name->empty() ? " on " + *u.name : std::string();
    notices::post(app, "Display profile not used",
                  u.reason + "\nThe canvas" + on +
                      " is shown as sRGB. Choose a monitor profile in Edit \u203a Color Settings.",
                  1);
    logging::log(logging::Level::Info, "brevanto_ui::monitor_status",
                 "notice: Display profile not used (" + u.reason + ")");
  }
}

// Keeps at most one reading under way and returns true while one is pending.
bool poll(BrevantoApp& app, Watch& watch, std::chrono::steady_clock::time_point now) {
  // The answer is collected first, so a reading that is due can start in this same call.
  if (watch.pending)
    if (std::optional<DisplayReading> answer = watch.pending()) {
      watch.pending = nullptr;
      apply(app, std::move(*answer));
    }
  if (watch.changed && watch.changed()) watch.due = true;
  if (app.monitor_recheck) watch.due = true;
  // The request is taken over into watch.due, which holds it until a reading starts.
  app.monitor_recheck = false;
  const std::optional<std::uint32_t> display = app.session->color->window_display;
  // The first poll only records the display, so start-up does not count as a move.
  if (watch.looked && display != watch.display) watch.moved = true;
  watch.display = display;
  watch.looked = true;
  // Moves are held back until the interval since the last start has passed, and moved stays set
  // meanwhile. Changes and explicit requests do not wait for it.
  if (watch.moved && (!watch.last_start || now - *watch.last_start >= kRereadInterval)) watch.due = true;
  // While a reading is pending, due stays set, so a change arriving in between leads to another
  // reading afterwards.
  if (!watch.pending && watch.due && watch.start) {
    watch.due = watch.moved = false;
    watch.last_start = now;
    watch.pending = watch.start();
  }
  return bool(watch.pending);
}

}  // namespace brevanto::interface::monitor_status
