// The monitor-profile lines of the System Info report: which profile each display of the
// last reading uses (the main window's display marked) and why, and whether the last
// re-reading failed while the earlier one was kept.
#pragma once

#include <string>
#include <vector>

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::monitor_status {

// "Monitor profile on {name}{ (main window)}: {summary}" per display, then "Display
// profiles: previous reading kept; the last re-read failed: {error}" when it did; with no
// display list the one line "Monitor profile: {summary}" of the window's display.
std::vector<std::string> summary_lines(const BrevantoApp& app);

}  // namespace brevanto::interface::monitor_status
