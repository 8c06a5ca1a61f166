// The X server's monitors as RandR lists them, and the ICC profiles that colour tools put
// on the root window (_ICC_PROFILE for the first monitor, _ICC_PROFILE_n for monitor n),
// read over a connection the caller opened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace brevanto::monitor_profile {

struct X11Monitor {
  std::uint32_t id = 0;  // the RandR output of the monitor (its index + 1 without one)
  std::string name;      // the monitor's name atom, empty without one
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

// The active monitors in RandR's order; nothing without RandR 1.5. A server with RandR
// but no monitor gives one monitor of the whole screen.
std::optional<std::vector<X11Monitor>> x11_monitors(_XDisplay* display);

// "_ICC_PROFILE" for index 0, "_ICC_PROFILE_<index>" after.
std::string icc_property_name(std::size_t index);

// The bytes of that root property (8-bit items), at most `limit` bytes plus one so that a
// larger one shows; nothing when absent.
std::optional<std::vector<std::uint8_t>> root_icc_property(_XDisplay* display, std::size_t index,
                                                           std::size_t limit);

}  // namespace brevanto::monitor_profile
