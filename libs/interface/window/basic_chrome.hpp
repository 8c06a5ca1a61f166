// The main window's chrome before the panels arrive: a title-bar band with the in-window
// menu bar (window/menus/menu_bar.hpp) and a status bar that shows the status line, both in the
// theme's raised fill, and the interface font. Installed into the empty slots of the seams at start-up; the
// panels replace each piece by filling its slot first.
#pragma once

namespace brevanto::interface {

struct Seams;

inline constexpr float kTitleBarHeight = 32.0f;
inline constexpr float kStatusBarHeight = 24.0f;

// Fills title_bar, status_bar and setup_context where they are empty.
void install_basic_chrome(Seams& seams);

}  // namespace brevanto::interface
