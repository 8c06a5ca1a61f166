// The display-profile readings as the interface takes them in: each answer handed to the
// colour state, the readings of the host polled once per frame without blocking, fresh
// readings started when the displays may have changed; and the monitor-profile lines of
// the System Info report: which profile each display of the last reading uses (the main
// window's display marked) and why, and whether the last re-reading failed while the
// earlier one was kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/display_color/monitor.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::monitor_status {

// "Monitor profile on {name}{ (main window)}: {summary}" per display, then "Display
// profiles: previous reading kept; the last re-read failed: {error}" when it did; with no
// display list the one line "Monitor profile: {summary}" of the window's display.
std::vector<std::string> summary_lines(const BrevantoApp& app);
// The Color Settings dialog's line: "Monitor profile in use{ on {display}}: {summary}", and
// " (previous reading kept; the last re-read failed: {error})" when it did.
std::string note(const BrevantoApp& app);

// One reading: the displays with their profiles, or an error text.
using DisplayReading = std::expected<std::vector<display_color::Display>, std::string>;
// A reading in flight, asked without waiting: its answer once it came (a reader that
// stopped without one answers "the display profile reader stopped without an answer"),
// nothing before.
using PendingReading = std::function<std::optional<DisplayReading>()>;

// What the interface keeps of the readings between frames.
struct Watch {
  // Starts a fresh reading (the host's display-profile service); absent: none is started.
  std::function<PendingReading()> start;
  // Whether the host saw the displays or their profiles change since it was last asked.
  std::function<bool()> changed;
  PendingReading pending;
  std::optional<std::uint32_t> display;  // the window's display at the last look
  bool looked = false;
  bool moved = false;  // the window's display changed and no reading has been started since
  std::optional<std::chrono::steady_clock::time_point> last_start;
  bool due = false;  // a fresh reading is wanted as soon as none is pending
};

// A moved window starts at most one fresh reading in this time.
inline constexpr std::chrono::seconds kRereadInterval{30};

// Hands a reading to the colour state (ColorState::set_displays). A failed re-reading that
// kept the previous displays is logged as "re-reading the display profiles failed: {error};
// keeping the previous ones"; the displays of a good one are logged.
// Then posts the notices of notice_unused_profiles.
void apply(BrevantoApp& app, DisplayReading reading);
// For every display whose profile is not used while the monitor profile is chosen
// automatically (it falls back to sRGB), once per display and reason for the run: an error
// notice "Display profile not used" with the reason and the line "The canvas{ on {name}}
// is shown as sRGB. Choose a monitor profile in Edit › Color Settings.". Without a display
// list, the window display's fallback after a failed reading is told (display 0, no name).
void notice_unused_profiles(BrevantoApp& app);

// Once per frame: an answer of the pending reading goes to `apply`; a fresh reading starts
// when the host saw a change (at once, or as soon as the pending one answered) or when the
// window's display changed, then at most once per kRereadInterval, or at once when the
// application asks for it (BrevantoApp::monitor_recheck, cleared here). True while a reading
// is pending (the caller asks for a frame every 250 ms until it answers).
bool poll(BrevantoApp& app, Watch& watch, std::chrono::steady_clock::time_point now);

}  // namespace brevanto::interface::monitor_status
