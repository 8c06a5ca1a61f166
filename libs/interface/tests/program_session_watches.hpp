// What a session watches on the virtual X server beside the program's log: a monitor
// profile set on the root window while a session needs it (RootProfile), the clipboard
// changing hands (ClipboardWatch) and the frames the program presents (FrameWatch).
// program_session.hpp includes it after GoogleTest and the project's headers, which
// Xlib's macros (Bool, Status, None) must not reach.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace brevanto {
namespace program_session_test {
// A monitor profile on the root window's _ICC_PROFILE, as a colour-managed X desktop sets
// it (what `xprop` would), while the object lives: the property is taken away when the
// object goes, however the session ends, since the later sessions of the process share the
// display and would otherwise show their documents through a profile a failed session left.
class RootProfile {
 public:
  explicit RootProfile(std::string display) : display_(std::move(display)) {}
  ~RootProfile() { put(nullptr); }
  RootProfile(const RootProfile&) = delete;
  RootProfile& operator=(const RootProfile&) = delete;
  // `icc` on the root window; nothing: the property deleted.
  void set(const std::vector<std::uint8_t>* icc) const {
    ASSERT_TRUE(put(icc)) << "no connection to " << display_;
  }

 private:
  bool put(const std::vector<std::uint8_t>* icc) const {
    Display* d = XOpenDisplay(display_.c_str());
    if (d == nullptr) return false;
    const Atom atom = XInternAtom(d, "_ICC_PROFILE", False);
    if (icc != nullptr)
      XChangeProperty(d, DefaultRootWindow(d), atom, XA_CARDINAL, 8, PropModeReplace, icc->data(), int(icc->size()));
    else
      XDeleteProperty(d, DefaultRootWindow(d), atom);
    XSync(d, False);
    XCloseDisplay(d);
    return true;
  }
  std::string display_;
};

// The CLIPBOARD selection changing hands, as XFixes reports it: what a copy in the program
// or another program taking the clipboard causes. wait() returns at the next change, false
// once `until` has passed.
class ClipboardWatch {
 public:
  explicit ClipboardWatch(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    int error_base = 0;
    if (d_ == nullptr || !XFixesQueryExtension(d_, &event_base_, &error_base)) return;
    int major = 0, minor = 0;  // a client names its version before asking for events
    if (!XFixesQueryVersion(d_, &major, &minor) || major < 1) return;
    XFixesSelectSelectionInput(d_, DefaultRootWindow(d_), XInternAtom(d_, "CLIPBOARD", False),
                               XFixesSetSelectionOwnerNotifyMask);
    XFlush(d_);
    ok_ = true;
  }
  ~ClipboardWatch() {
    if (d_ != nullptr) XCloseDisplay(d_);
  }
  ClipboardWatch(const ClipboardWatch&) = delete;
  ClipboardWatch& operator=(const ClipboardWatch&) = delete;
  bool ok() const { return ok_; }
  bool wait(std::chrono::steady_clock::time_point until) {
    if (!ok_) return false;
    for (;;) {
      while (XPending(d_) > 0) {
        XEvent ev;
        XNextEvent(d_, &ev);
        if (ev.type == event_base_ + XFixesSelectionNotify) return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd fd{ConnectionNumber(d_), POLLIN, 0};
      if (::poll(&fd, 1, int(left)) < 0 && errno != EINTR) return false;
    }
  }

 private:
  Display* d_ = nullptr;
  int event_base_ = 0;
  bool ok_ = false;
};

// The frames the program presents, seen as the X server sees them: a connection of the
// test's own that asks the DAMAGE extension for an event each time the program draws into
// its window (each presented frame). after() runs an input and waits until a frame is
// presented after it, so that the program has taken the input before the next one comes;
// this replaces a fixed pause between inputs with the event the pause was waiting for.
class FrameWatch {
 public:
  FrameWatch(const std::string& display, ::Window w) : c_(xcb_connect(display.c_str(), nullptr)) {
    watch(static_cast<std::uint32_t>(w));
  }
  // Every frame drawn anywhere on the screen (damage to the root window, which drawing into
  // the windows on it reports as well): for a helper that knows the display but not the
  // window.
  struct WholeScreen {};
  FrameWatch(const std::string& display, WholeScreen) : c_(xcb_connect(display.c_str(), nullptr)) {
    if (c_ == nullptr || xcb_connection_has_error(c_)) return;
    if (const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data) watch(screen->root);
  }
  ~FrameWatch() {
    if (c_ != nullptr) xcb_disconnect(c_);
  }
  FrameWatch(const FrameWatch&) = delete;
  FrameWatch& operator=(const FrameWatch&) = delete;
  bool ok() const { return ok_; }
  // The frames taken so far: a wait on the screen counts a new one as the program's
  // progress.
  std::uint64_t frames_seen() const { return frames_seen_; }

  // After an input sent since the last call: waits until the program has drawn a frame
  // (taken since that call) and has gone quiet, as after() does. The program draws only
  // passes that change what it shows, so an input that changes nothing draws nothing:
  // then this returns after `longest` seconds, the pause it replaces. False then.
  bool settle(double longest = 0.25) {
    if (!ok_) {
      // A server without DAMAGE sends no frame events: the pause this call stands for.
      std::this_thread::sleep_for(std::chrono::duration<double>(longest));
      return false;
    }
    using clock = std::chrono::steady_clock;
    const auto give_up = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(longest));
    while (take() == 0)
      if (!readable(give_up)) return false;
    quiet();
    return true;
  }

  // Waits for the next frame the program draws (one taken since the last call) until
  // `until`, without waiting for quiet: for a reader that must see every frame. False when
  // none came by then (without DAMAGE: after a millisecond).
  bool next(std::chrono::steady_clock::time_point until) {
    if (!ok_) return settle(0.001);
    while (take() == 0)
      if (!readable(until)) return false;
    return true;
  }

  // Runs `input`, then waits until the program has drawn into its window after it (the
  // first frame after the input) and has gone quiet: no frame for kQuietMs, so that the
  // frames the input caused are done before the next input comes. A program that keeps
  // drawing (an animation) is left after kBusyMs. False when no frame came within `seconds`.
  template <class F>
  bool after(F&& input, double seconds = 10) {
    if (!ok_) {
      input();
      return false;
    }
    (void)take();
    input();
    using clock = std::chrono::steady_clock;
    const auto give_up = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
    while (take() == 0)
      if (!readable(give_up)) return false;
    quiet();
    return true;
  }

 private:
  // Asks for a damage event each time `w` is drawn into.
  void watch(std::uint32_t w) {
    if (c_ == nullptr || xcb_connection_has_error(c_)) return;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &damage_);
    if (ext == nullptr || !ext->present) return;
    first_event_ = ext->first_event;
    // DamageQueryVersion (1.1), which a client must send first.
    struct {
      std::uint8_t major, minor;
      std::uint16_t length;
      std::uint32_t client_major, client_minor;
    } version{0, 0, 0, 1, 1};
    if (!send(0, false, &version, sizeof version)) return;
    // DamageCreate at level RawRectangles: an event for every drawing into the window.
    struct {
      std::uint8_t major, minor;
      std::uint16_t length;
      std::uint32_t damage, drawable;
      std::uint8_t level, pad[3];
    } create{0, 1, 0, xcb_generate_id(c_), w, 0, {0, 0, 0}};
    if (!send(1, true, &create, sizeof create)) return;
    ok_ = true;
  }

  static constexpr int kQuietMs = 60;
  static constexpr int kBusyMs = 400;

  bool send(std::uint8_t opcode, bool isvoid, void* request, std::size_t size) {
    xcb_protocol_request_t req{1, &damage_, opcode, isvoid ? std::uint8_t(1) : std::uint8_t(0)};
    iovec parts[3];
    parts[2].iov_base = request;
    parts[2].iov_len = size;
    const unsigned seq = xcb_send_request(c_, isvoid ? XCB_REQUEST_CHECKED : 0, parts + 2, &req);
    if (seq == 0) return false;
    if (isvoid) {
      xcb_generic_error_t* e = xcb_request_check(c_, xcb_void_cookie_t{seq});
      std::free(e);
      return e == nullptr;
    }
    xcb_generic_error_t* e = nullptr;
    void* reply = xcb_wait_for_reply(c_, seq, &e);
    std::free(reply);
    std::free(e);
    return reply != nullptr;
  }
  // Takes frames until none came for kQuietMs (the input's frames are done), or for
  // kBusyMs at the most (a program that keeps drawing).
  void quiet() {
    using clock = std::chrono::steady_clock;
    const auto busy = clock::now() + std::chrono::milliseconds(kBusyMs);
    for (;;) {
      const auto now = clock::now();
      if (now >= busy) return;
      if (!readable(std::min(busy, now + std::chrono::milliseconds(kQuietMs)))) return;
      (void)take();
    }
  }
  // The damage events queued now (others are dropped): how many.
  int take() {
    int seen = 0;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
      if ((ev->response_type & 0x7f) == first_event_) ++seen;
      std::free(ev);
    }
    frames_seen_ += std::uint64_t(seen);
    return seen;
  }
  // Whether the connection has something to read before `until`.
  bool readable(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
    return ::poll(&fd, 1, int(left.count())) > 0;
  }

  xcb_connection_t* c_ = nullptr;
  xcb_extension_t damage_{"DAMAGE", 0};
  std::uint8_t first_event_ = 0;
  bool ok_ = false;
  std::uint64_t frames_seen_ = 0;
};

}  // namespace program_session_test
}  // namespace brevanto
