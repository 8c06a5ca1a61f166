// Changes of the displays while the program runs, as the X server tells them on SDL's
// display connection: a colour tool setting or removing a monitor's profile on the root
// window (_ICC_PROFILE, _ICC_PROFILE_n) and RandR's notices of screens, outputs and CRTCs
// that changed. The watch only says that something changed; a fresh reading
// (detect_async) finds out what.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string_view>

struct SDL_Window;
struct _XDisplay;

namespace brevanto::monitor_profile {

// "_ICC_PROFILE" or "_ICC_PROFILE_" followed by decimal digits.
bool is_profile_property(std::string_view name);

class ChangeWatch {
 public:
  // Watches the root window of SDL's X11 display (nothing without one); `wake` is called
  // on each change, so that an idle window takes a frame. Main thread.
  static std::unique_ptr<ChangeWatch> install(SDL_Window* window, std::function<void()> wake);
  ~ChangeWatch();
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;
  // Whether a change came since the last call. Main thread.
  bool take_changed();

 private:
  ChangeWatch() = default;
  bool profile_atom(unsigned long atom);
  _XDisplay* display_ = nullptr;
  unsigned long root_ = 0;
  long previous_mask_ = 0;
  int randr_base_ = -1;
  std::size_t hook_ = 0;
  bool changed_ = false;
  std::map<unsigned long, bool> atoms_;  // root property atoms seen: whether they name a profile
  std::function<void()> wake_;
};

}  // namespace brevanto::monitor_profile
