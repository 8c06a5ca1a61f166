#include "shell/cursor/cursor.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

#include <cmath>

namespace brevanto::cursor {

namespace {

// The pointer relative to the window's top-left corner, in window pixels. On X11 the
// server is asked directly (SDL's global position only follows the raw motion events it
// has pumped, which lag behind and which some servers never send); elsewhere SDL's global
// position less the window's.
void pointer_in_window(SDL_Window* window, int& x, int& y) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
    ::Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &rx, &ry, &wx,
                      &wy, &mask) != 0) {
      x = wx;
      y = wy;
      return;
    }
    x = y = -1;  // the pointer is on another screen
    return;
  }
#endif
  int gx = 0, gy = 0, wx = 0, wy = 0;
  SDL_GetGlobalMouseState(&gx, &gy);
  SDL_GetWindowPosition(window, &wx, &wy);
  x = gx - wx;
  y = gy - wy;
}

}  // namespace

std::optional<PointerPos> to_interface_points(int x, int y, int w, int h, float zoom) {
  if (!(std::isfinite(zoom) && zoom > 0.0f)) return std::nullopt;
  if (x < 0 || y < 0 || x >= w || y >= h) return std::nullopt;
  return PointerPos{static_cast<float>(x) / zoom, static_cast<float>(y) / zoom};
}

std::optional<PointerPos> pointer_position(SDL_Window* window, std::thread::id main_thread,
                                           float zoom) {
  if (window == nullptr || std::this_thread::get_id() != main_thread) return std::nullopt;
  int x = -1, y = -1, w = 0, h = 0;
  pointer_in_window(window, x, y);
  SDL_GetWindowSize(window, &w, &h);
  return to_interface_points(x, y, w, h, zoom);
}

bool caps_lock() { return (SDL_GetModState() & KMOD_CAPS) != 0; }

}  // namespace brevanto::cursor
