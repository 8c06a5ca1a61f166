#include "shell/cursor/cursor.hpp"

#include <SDL2/SDL.h>

#include <cmath>

namespace brevanto::cursor {

std::optional<PointerPos> to_interface_points(int x, int y, int w, int h, float zoom) {
  if (!(std::isfinite(zoom) && zoom > 0.0f)) return std::nullopt;
  if (x < 0 || y < 0 || x >= w || y >= h) return std::nullopt;
  return PointerPos{static_cast<float>(x) / zoom, static_cast<float>(y) / zoom};
}

std::optional<PointerPos> pointer_position(SDL_Window* window, std::thread::id main_thread,
                                           float zoom) {
  if (window == nullptr || std::this_thread::get_id() != main_thread) return std::nullopt;
  int gx = 0, gy = 0, wx = 0, wy = 0, w = 0, h = 0;
  SDL_GetGlobalMouseState(&gx, &gy);
  SDL_GetWindowPosition(window, &wx, &wy);
  SDL_GetWindowSize(window, &w, &h);
  return to_interface_points(gx - wx, gy - wy, w, h, zoom);
}

bool caps_lock() { return (SDL_GetModState() & KMOD_CAPS) != 0; }

}  // namespace brevanto::cursor
