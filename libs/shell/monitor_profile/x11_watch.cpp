/*
 * Turns X events about profiles and display layout into one flag. install selects the events on
 * SDL's connection and adds a hook; the hook filters each event, sets changed_ and calls wake_,
 * and take_changed collects the flag. The hook holds a bare pointer to the watch, so it has to be
 * removed before the object goes. The flag and the atom cache have no lock: hook and owner must
 * share a thread.
 */
#include "shell/monitor_profile/x11_watch.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <string>
#include <utility>

#include "shell/x11_events/x11_events.hpp"

namespace brevanto::monitor_profile {

bool is_profile_property(std::string_view name) {
  constexpr std::string_view base = "_ICC_PROFILE";
  if (!name.starts_with(base)) return false;
  if (name.size() == base.size()) return true;
  const std::string_view rest = name.substr(base.size());
  // The size test refuses a bare "_ICC_PROFILE_", which all_of would accept with no digits to
  // check. "_ICC_PROFILE_12" passes, "_ICC_PROFILE_1a" does not.
  return rest.size() >= 2 && rest[0] == '_' &&
         std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Asking for a name is a round trip to the server, so each atom's answer is kept; an atom's name
// does not change while the server runs.
bool ChangeWatch::profile_atom(unsigned long atom) {
  if (auto it = atoms_.find(atom); it != atoms_.end()) return it->second;
  bool profile = false;
  if (char* name = XGetAtomName(display_, Atom(atom))) {
    profile = is_profile_property(name);
    XFree(name);
  }
  atoms_.emplace(atom, profile);
  return profile;
}

std::unique_ptr<ChangeWatch> ChangeWatch::install(SDL_Window* window, std::function<void()> wake) {
  SDL_SysWMinfo info;
  // SDL reads this version to know the layout of the struct, so it must be set before the call.
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
    return nullptr;
  std::unique_ptr<ChangeWatch> w(new ChangeWatch());
  ::Display* display = info.info.x11.display;
  w->display_ = display;
  w->root_ = DefaultRootWindow(display);
  w->wake_ = std::move(wake);
  // The root window's property notices, added to whatever SDL selected there.
  XWindowAttributes attributes;
  // XSelectInput replaces this client's mask for the window, so the old one is read first, both to
  // extend it and to restore it in the destructor.
  if (XGetWindowAttributes(display, ::Window(w->root_), &attributes) != 0) w->previous_mask_ = attributes.your_event_mask;
  XSelectInput(display, ::Window(w->root_), w->previous_mask_ | PropertyChangeMask);
  int error_base = 0;
  // The server assigns RandR's event numbers at run time, hence the stored base; -1 switches off
  // the RandR test in the hook.
  if (XRRQueryExtension(display, &w->randr_base_, &error_base))
    XRRSelectInput(display, ::Window(w->root_), RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  else
    w->randr_base_ = -1;
  XFlush(display);
  ChangeWatch* self = w.get();
  w->hook_ = x11_events::add([self](XEvent& e) {
    bool changed = false;
    if (e.type == PropertyNotify)
      changed = e.xproperty.window == ::Window(self->root_) && self->profile_atom(e.xproperty.atom);
    else if (self->randr_base_ >= 0)
      changed = e.type == self->randr_base_ + RRScreenChangeNotify || e.type == self->randr_base_ + RRNotify;
    if (!changed) return;
    self->changed_ = true;
    if (self->wake_) self->wake_();
  });
  return w;
}

ChangeWatch::~ChangeWatch() {
  x11_events::remove(hook_);
  XSelectInput(display_, ::Window(root_), previous_mask_);
  XFlush(display_);
}

bool ChangeWatch::take_changed() { return std::exchange(changed_, false); }

}  // namespace brevanto::monitor_profile
