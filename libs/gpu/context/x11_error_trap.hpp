// X errors of the requests made while a trap stands are caught instead of ending the process
// (Xlib's default handler exits): for requests about a resource another client owns, which
// can go away at any moment (an input device between listing and selecting it, a window
// manager's check window). Included only by the sources that speak Xlib themselves.
#pragma once

#include <X11/Xlib.h>

namespace brevanto::gpu {

// The errors that came before the trap go to the handler that was installed then (the trap
// starts with a round trip); those of the requests while it stands are only noted, and the
// earlier handler is back once the trap goes. Main thread only, like every Xlib call here.
class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(::Display* display) : display_(display) {
    XSync(display_, False);
    failed_ = false;
    previous_ = XSetErrorHandler(&X11ErrorTrap::handle);
  }
  ~X11ErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;
  // Whether a request made since the trap was set failed (after a round trip, so that the
  // errors of the requests without a reply have come back).
  bool failed() {
    XSync(display_, False);
    return failed_;
  }

 private:
  static int handle(::Display*, XErrorEvent*) {
    failed_ = true;
    return 0;
  }
  static inline bool failed_ = false;
  ::Display* display_;
  XErrorHandler previous_ = nullptr;
};

}  // namespace brevanto::gpu
