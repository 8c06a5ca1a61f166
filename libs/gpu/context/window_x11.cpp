#include "gpu/context/window_x11.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xutil.h>
#endif

namespace brevanto::gpu {

void set_window_class(SDL_Window* window, const std::string& window_class) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (window_class.empty()) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  const ::Window id = info.info.x11.window;
  XClassHint current{nullptr, nullptr};
  const bool had = XGetClassHint(display, id, &current) != 0;
  std::string name = had && current.res_name != nullptr ? current.res_name : "brevanto";
  if (current.res_name != nullptr) XFree(current.res_name);
  if (current.res_class != nullptr) XFree(current.res_class);
  std::string klass = window_class;
  XClassHint hint{name.data(), klass.data()};
  XSetClassHint(display, id, &hint);
  XFlush(display);
#else
  (void)window;
  (void)window_class;
#endif
}

}  // namespace brevanto::gpu
