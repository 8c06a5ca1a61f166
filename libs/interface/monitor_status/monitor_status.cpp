/*
 * Builds the report text afresh on each call from the session's colour state, asking
 * resolved_monitor by display id for each profile summary.
 */
#include "interface/monitor_status/monitor_status.hpp"

#include "engine/commands/color/color_state.hpp"
#include "engine/session/session.hpp"
#include "interface/app.hpp"

namespace brevanto::interface::monitor_status {

std::vector<std::string> summary_lines(const BrevantoApp& app) {
  const color_cmds::ColorState& color = *app.session->color;
  std::vector<std::string> out;
  // Returning here also skips the Retained check below, so without displays the result is exactly
  // one line.
  if (color.displays.empty()) {
    out.push_back("Monitor profile: " + color.resolved_monitor(color.window_display).second.summary());
    return out;
  }
  for (const display_color::Display& d : color.displays) {
    // If window_display matches no listed id, no line gets the mark.
    const bool main = color.window_display == d.id;
    out.push_back("Monitor profile on " + d.name + (main ? " (main window)" : "") + ": " +
                  color.resolved_monitor(d.id).second.summary());
  }
  if (color.detection.state == display_color::MonitorDetection::State::Retained)
    out.push_back("Display profiles: previous reading kept; the last re-read failed: " + color.detection.reason);
  return out;
}

}  // namespace brevanto::interface::monitor_status
