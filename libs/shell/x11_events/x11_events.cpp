#include "shell/x11_events/x11_events.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <optional>
#include <utility>
#include <vector>

namespace brevanto::x11_events {

namespace {

struct Entry {
  std::size_t id = 0;
  Handler handler;
};

// Only the main thread adds, removes and reads these: SDL makes its window-manager events
// there, while it reads the X connection.
std::vector<Entry>& entries() {
  static std::vector<Entry> list;
  return list;
}
std::size_t next_id = 1;
bool installed = false;
bool button_positions = false;

// The X pointer button event SDL is reading now (SDL makes the window-manager event of an
// X event before it makes its own events of it): SDL's button event of it follows in the
// same read, or none when SDL drops it, and the next X event clears it.
struct XButton {
  ::Window window = 0;
  Uint8 button = 0;  // SDL's number for the X button
  bool pressed = false;
  int x = 0, y = 0;
};
std::optional<XButton> reading_button;

// SDL's number for an X pointer button (4 to 7 are wheel steps, 8 and 9 the side buttons).
std::optional<Uint8> sdl_button(unsigned x_button) {
  if (x_button >= 1 && x_button <= 3) return static_cast<Uint8>(x_button);
  if (x_button == 8 || x_button == 9) return static_cast<Uint8>(x_button - 8 + SDL_BUTTON_X1);
  return std::nullopt;
}

::Window x_window_of(Uint32 window_id) {
  SDL_Window* w = SDL_GetWindowFromID(window_id);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (w == nullptr || SDL_GetWindowWMInfo(w, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

void enable_window_manager_events() {
  if (entries().empty() && !button_positions) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}
SDL_EventFilter previous_filter = nullptr;
void* previous_data = nullptr;

// SDL's event filter: runs on the thread that pushes an event (any thread for other
// events, which it lets through untouched).
int filter(void* /*unused*/, SDL_Event* event) {
  if (event->type == SDL_MOUSEBUTTONDOWN || event->type == SDL_MOUSEBUTTONUP) {
    SDL_MouseButtonEvent& b = event->button;
    if (reading_button && reading_button->button == b.button &&
        reading_button->pressed == (event->type == SDL_MOUSEBUTTONDOWN) && b.which != SDL_TOUCH_MOUSEID &&
        x_window_of(b.windowID) == reading_button->window) {
      b.x = reading_button->x;
      b.y = reading_button->y;
    }
    reading_button.reset();
  }
  if (event->type != SDL_SYSWMEVENT) return previous_filter ? previous_filter(previous_data, event) : 1;
  SDL_SysWMmsg* msg = event->syswm.msg;
  reading_button.reset();
  if (msg != nullptr && msg->subsystem == SDL_SYSWM_X11) {
    const XEvent& x = msg->msg.x11.event;
    if (button_positions && (x.type == ButtonPress || x.type == ButtonRelease))
      if (const auto b = sdl_button(x.xbutton.button))
        reading_button = XButton{x.xbutton.window, *b, x.type == ButtonPress, x.xbutton.x, x.xbutton.y};
    // A handler may add or remove handlers: walk a copy.
    const std::vector<Entry> now = entries();
    for (const Entry& e : now) e.handler(msg->msg.x11.event);
  }
  return 0;
}

}  // namespace

void install() {
  if (installed) return;
  installed = true;
  if (SDL_GetEventFilter(&previous_filter, &previous_data) == SDL_FALSE) {
    previous_filter = nullptr;
    previous_data = nullptr;
  }
  SDL_SetEventFilter(filter, nullptr);
}

void take_button_positions() {
  if (button_positions) return;
  enable_window_manager_events();
  button_positions = true;
}

std::size_t add(Handler handler) {
  enable_window_manager_events();
  const std::size_t id = next_id++;
  entries().push_back({id, std::move(handler)});
  return id;
}

void remove(std::size_t id) {
  auto& list = entries();
  std::erase_if(list, [id](const Entry& e) { return e.id == id; });
  if (list.empty() && !button_positions) SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
}

}  // namespace brevanto::x11_events
