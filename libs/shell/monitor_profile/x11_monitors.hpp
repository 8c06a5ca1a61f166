// The X server's monitors as RandR lists them, and the ICC profiles that colour tools put
// on the root window (_ICC_PROFILE for the first monitor, _ICC_PROFILE_n for monitor n),
// read over an XCB connection the caller opened.
//
// These reads run on threads of their own (the display profile reader, the screen colour
// picker's capture) while the window's thread uses RandR through Xlib on the window's
// connection. Xlib's extension records live in lists that every connection of the process
// shares and that are changed partly outside any lock when a connection first uses an
// extension or closes, so a connection opened, queried and closed on another thread can
// leave the window's thread reading a freed record. XCB keeps its records per connection,
// under that connection's lock: these reads never touch Xlib's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace brevanto::monitor_profile {

struct X11Monitor {
  std::uint32_t id = 0;  // the RandR output of the monitor (its index + 1 without one)
  std::string name;      // the monitor's name atom, empty without one
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

// At most this many monitors are listed (any client of the server can add monitors).
inline constexpr std::size_t kMostMonitors = 64;

// True when the connection's server has screen `screen`.
bool has_screen(xcb_connection_t* connection, int screen);

// The active monitors of screen `screen` in RandR's order, the first kMostMonitors of them;
// nothing without RandR 1.5. A server with RandR but no monitor gives one monitor of the
// whole screen.
std::optional<std::vector<X11Monitor>> x11_monitors(xcb_connection_t* connection, int screen);

// "_ICC_PROFILE" for index 0, "_ICC_PROFILE_<index>" after.
std::string icc_property_name(std::size_t index);

// The bytes of that property of screen `screen`'s root window (8-bit items), at most `limit`
// bytes plus one so that a larger one shows; nothing when absent.
std::optional<std::vector<std::uint8_t>> root_icc_property(xcb_connection_t* connection, int screen,
                                                           std::size_t index, std::size_t limit);

}  // namespace brevanto::monitor_profile
