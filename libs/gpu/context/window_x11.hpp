// What an X11 window needs that SDL does not set: the class the window system and the
// desktop's launcher group it under. Apart from window.cpp so that Xlib's macros (None,
// Status, Bool) never reach another source.
#pragma once

#include <string>

struct SDL_Window;

namespace brevanto::gpu {

// Sets the class of WM_CLASS to `window_class`, keeping the instance name SDL gave (the
// program's file name). Nothing for an empty class or a window that is not an X11 one.
void set_window_class(SDL_Window* window, const std::string& window_class);

}  // namespace brevanto::gpu
