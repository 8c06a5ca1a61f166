// The monitors as the platform reports them, which profile is in use for a monitor and
// why (taken from the monitor, chosen in the colour settings, or the sRGB fallback), and
// which monitor a window rectangle lies on.
//
// The engine reads no monitor itself: the program's shell reads the displays (on X11 the
// root window's _ICC_PROFILE property, through SDL's window ICC profile or the X server)
// and hands its answer to ColorState::set_displays; the interface passes the main window's
// frame to display_at and stores the answer in ColorState::window_display.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "doc/model/shared_bytes.hpp"
#include "engine/model/profile_names.hpp"

namespace brevanto::display_color {

// One monitor as the platform reports it. The ICC buffer is compared by identity.
struct Display {
  std::uint32_t id = 0;
  std::string name;
  std::optional<std::string> profile_name;  // the platform's name of its colour space
  std::array<double, 4> frame{};            // x, y, width, height in screen coordinates
  SharedBytes icc;
};

// The state of the display reading.
struct MonitorDetection {
  enum class State : std::uint8_t { Unsupported, Pending, Failed, Found, Retained };
  State state = State::Unsupported;
  std::string reason;  // for Failed and Retained
  bool operator==(const MonitorDetection&) const = default;
  // {"state": "unsupported"|"pending"|"failed"|"found"|"retained", "reason"?}
  json::Value to_json() const;
};

// How the profile in use for one monitor was found.
struct MonitorStatus {
  std::string requested;  // the setting, "auto" when empty
  std::string_view source = "fallback";  // "auto", "manual" or "fallback"
  std::optional<std::string> display;
  std::string profile;
  std::optional<std::string> profile_name;
  std::string fingerprint;  // the profile's content hash, 16 lowercase hex digits
  MonitorDetection detection;
  std::optional<std::string> reason;

  bool operator==(const MonitorStatus&) const = default;
  json::Value to_json() const;
  // "{name} ({source})" or "{name} ({source}: {reason})"; the name is profile_name in
  // automatic mode when present, else profile.
  std::string summary() const;
};

// One memo of a monitor resolution, found by the requested id and valid while the setting
// text, the monitor used, the detection and the ICC buffer (by identity) are the same.
struct MonitorEntry {
  MonitorDetection detection;
  MonitorStatus status;
  std::string requested;
  std::optional<std::uint32_t> display;
  color_cmds::SharedProfile profile;
  SharedBytes icc;
};

// The memo of resolved monitors, behind its own lock (held for a whole resolution). Holds
// at most kMonitorCacheEntries: a store into a cache holding that many empties it first.
inline constexpr std::size_t kMonitorCacheEntries = 17;
struct MonitorCache {
  std::mutex lock;
  std::map<std::optional<std::uint32_t>, MonitorEntry> entries;
};

// The id of the monitor with the largest positive overlap with the rectangle (x, y,
// width, height); the later monitor wins a tie; none without a positive overlap. A NaN
// edge is ignored by the min and max of the overlap.
std::optional<std::uint32_t> display_at(const std::vector<Display>& displays, const std::array<double, 4>& rect);

}  // namespace brevanto::display_color
