// Reading the monitors for the colour state (engine/display_color/monitor.hpp): each
// video display SDL reports, with its name, its bounds in global screen coordinates and,
// for the display the window is on, the window's ICC profile as SDL reads it (on X11 the
// root window's _ICC_PROFILE property, _ICC_PROFILE_n for screen n).
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "engine/display_color/monitor.hpp"
#include "shell/monitor_profile/monitor_profile.hpp"

struct SDL_Window;

namespace brevanto::shell {

// The displays in SDL's order, ids 0, 1, …; or the reason they can't be read. The window
// (may be null) gives its display's ICC profile; other displays get none, since SDL reads
// a profile only for a window. Main thread (SDL's video calls).
std::expected<std::vector<display_color::Display>, std::string> read_displays(SDL_Window* window);

// A reading of the display-profile reader (the X server's monitors with the root window's
// _ICC_PROFILE / _ICC_PROFILE_n) as the colour state takes it: same ids, names, frames and
// profile bytes (shared, not copied); a profile larger than any profile file we read is
// dropped. A failed reading stays its error text.
std::expected<std::vector<display_color::Display>, std::string> color_displays(
    const monitor_profile::Reading& reading);

// The window's frame (x, y, width, height) in the displays' coordinates; none without a
// window.
std::optional<std::array<double, 4>> window_frame(SDL_Window* window);

}  // namespace brevanto::shell
