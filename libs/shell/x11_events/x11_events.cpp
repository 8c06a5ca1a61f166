#include "shell/x11_events/x11_events.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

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
SDL_EventFilter previous_filter = nullptr;
void* previous_data = nullptr;

// SDL's event filter: runs on the thread that pushes an event (any thread for other
// events, which it lets through untouched).
int filter(void* /*unused*/, SDL_Event* event) {
  if (event->type != SDL_SYSWMEVENT) return previous_filter ? previous_filter(previous_data, event) : 1;
  SDL_SysWMmsg* msg = event->syswm.msg;
  if (msg != nullptr && msg->subsystem == SDL_SYSWM_X11) {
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

std::size_t add(Handler handler) {
  if (entries().empty()) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  const std::size_t id = next_id++;
  entries().push_back({id, std::move(handler)});
  return id;
}

void remove(std::size_t id) {
  auto& list = entries();
  std::erase_if(list, [id](const Entry& e) { return e.id == id; });
  if (list.empty()) SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
}

}  // namespace brevanto::x11_events
