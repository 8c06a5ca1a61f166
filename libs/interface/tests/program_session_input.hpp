// The input a session sends, sent by the test process itself on one X connection it keeps
// for the session's display, event for event as xdotool (3.20160805, the Debian package)
// sends it: the sessions' xdotool argument lists are read here, and only a list with a
// command or option this does not send goes to the real tool (UserSession::xdotool). A
// session sends about a thousand events; a process of xdotool for each, with its loader,
// its connection and its reading of the key map, cost more than the events.
//
// What the program can tell apart is xdotool's, as a probe window on the virtual display
// recorded it for each form against the real tool (XdotoolInput.SameEventsAsTheTool holds
// the two to it):
// - Keys go through XTEST, unless a window is named that does not have the input focus:
//   then each key event is sent to that window with XSendEvent (propagated, KeyPressMask,
//   at 1,1 on the root window, no time), its state the modifiers pressed so far in the
//   sequence and the key's own. A named window with the focus gets its keys through XTEST.
//   xdotool chooses the road for each key event, so a key whose press moves the focus (an
//   Escape that closes the dialog it went to) has its release sent to the window and never
//   reaches the server, which holds the key down from then on: a later press of it through
//   XTEST is taken as still held, and only its release arrives, which the program drops
//   (a key it never saw go down). Here a key pressed through XTEST is released through it
//   wherever the focus went, and the keys and buttons still held through XTEST when the
//   sender ends (a session that stopped between a press and its release) are released, so
//   that the next session on the display starts with none down.
// - A key sequence ("ctrl+shift+z") presses its keys in order and releases them in the
//   same order. Through XTEST each key is pressed or released together with the first key
//   of every modifier in its mask (the modifiers held so far in the sequence, the shift
//   level that gives the key's symbol, and the modifier the key is itself), so the server
//   sees the modifiers released before the key that needed them; the keyboard's group is
//   locked to the key's and back around each, and each is synchronised with the server.
// - A symbol's key is the first in the key map's order (key code, then group, then level)
//   that gives it, its mask that level's modifiers in the key's type and the modifiers the
//   key code is bound to ("less" is Shift+comma, not the key beside the left Shift).
// - `key` waits half its delay (12 ms unless --delay says) after each press and each
//   release; `keydown` and `keyup` the whole delay after each.
// - Pointer moves warp the pointer on the root window (an X server's own motion, never a
//   sent event); --window points are the window's, translated to the root window's.
// - Buttons go through XTEST, or with --window always through XSendEvent to that window
//   (propagated, ButtonPressMask), at the pointer's place in it, their state the pointer's
//   state and, for a release, the button's own mask.
// - `click` presses, waits 12 microseconds, releases, and waits its delay (100 ms unless
//   --delay says) after every click, the last one too; with --window it first releases
//   the modifier keys held down and the buttons held (to that window, by the rules above),
//   and presses them again after its clicks.
// Every call ends synchronised with the server, so the events are delivered when it
// returns and the session's next wait sees what they cause. A named window that does not
// exist ends the call with status 1, the commands before it sent (xdotool exits at the X
// error). Key names the key map does not hold, key codes given as numbers and every other
// option go to the real tool, which binds spare key codes and knows its own options.
//
// program_session.hpp includes it after GoogleTest and the project's headers, which
// Xlib's macros (Bool, Status, None) must not reach.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "base/testing/run_tool.hpp"

namespace brevanto {
namespace program_session_test {

class XdotoolInput {
 public:
  explicit XdotoolInput(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    int event = 0, error = 0, major = 0, minor = 0;
    if (d_ != nullptr && !XTestQueryExtension(d_, &event, &error, &major, &minor)) {
      XCloseDisplay(d_);
      d_ = nullptr;
    }
  }
  ~XdotoolInput() {
    if (d_ == nullptr) return;
    // Xlib ends the process when it finds its server gone, at the close too: a connection
    // whose server stopped first is only closed.
    if (gone()) {
      ::close(ConnectionNumber(d_));
      return;
    }
    for (const KeyCode code : keys_down_) XTestFakeKeyEvent(d_, code, False, CurrentTime);
    for (const unsigned button : buttons_down_) XTestFakeButtonEvent(d_, button, False, CurrentTime);
    XCloseDisplay(d_);
  }
  XdotoolInput(const XdotoolInput&) = delete;
  XdotoolInput& operator=(const XdotoolInput&) = delete;

  // What xdotool's run of `args` (its argument list without the program) returns, once its
  // events are delivered; nothing, and nothing sent, when a command, option or key name in
  // it is one this does not send (or the display refused the connection): the caller runs
  // the real tool.
  std::optional<testing::ToolRun> run(const std::vector<std::string>& args) {
    if (d_ == nullptr || args.empty() || gone()) return std::nullopt;
    // Events the server sends every client (a key map's change) are of no use here.
    while (XPending(d_) > 0) {
      XEvent ev;
      XNextEvent(d_, &ev);
    }
    ErrorTrap trap;
    Keymap map(d_);
    if (!map.ok()) return std::nullopt;
    std::vector<Step> steps;
    for (std::size_t at = 0; at < args.size();) {
      std::optional<Step> step = parse(args, at, map);
      if (!step) return std::nullopt;
      steps.push_back(std::move(*step));
    }
    testing::ToolRun run{.status = 0, .out = {}};
    for (const Step& step : steps)
      if (!std::visit([&](const auto& s) { return send(s, map); }, step) || trap.failed()) {
        run.status = 1;
        break;
      }
    XSync(d_, False);
    if (trap.failed()) run.status = 1;
    return run;
  }

 private:
  // A key as a sequence names it: its code, and the modifiers that come with it.
  struct Key {
    KeyCode code = 0;
    unsigned mask = 0;
  };
  enum class KeyKind { Key, Down, Up };
  struct KeyStep {
    KeyKind kind = KeyKind::Key;
    Window window = 0;  // 0: no window named
    std::chrono::microseconds delay{12000};
    std::vector<std::vector<Key>> sequences;
  };
  struct MoveStep {
    Window window = 0;
    bool sync = false;
    int x = 0, y = 0;
  };
  enum class ButtonKind { Click, Down, Up };
  struct ButtonStep {
    ButtonKind kind = ButtonKind::Click;
    Window window = 0;
    unsigned button = 1;
    int repeat = 1;
    std::chrono::microseconds delay{100000};
  };
  using Step = std::variant<KeyStep, MoveStep, ButtonStep>;

  // X errors counted while the object lives instead of Xlib's default of ending the process
  // (xdotool's own end at its first error is the call's status 1).
  class ErrorTrap {
   public:
    ErrorTrap() : previous_(XSetErrorHandler(&ErrorTrap::count)) { errors() = 0; }
    ~ErrorTrap() { XSetErrorHandler(previous_); }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    bool failed() const { return errors() != 0; }

   private:
    static int& errors() {
      static int n = 0;
      return n;
    }
    static int count(Display*, XErrorEvent*) {
      ++errors();
      return 0;
    }
    XErrorHandler previous_;
  };

  // The server's key map and modifier map as they stand at the call (a session may switch
  // the layout between calls).
  class Keymap {
   public:
    explicit Keymap(Display* d)
        : desc_(XkbGetMap(d, XkbAllClientInfoMask, XkbUseCoreKbd)), mods_(XGetModifierMapping(d)) {}
    ~Keymap() {
      if (desc_ != nullptr) XkbFreeKeyboard(desc_, 0, True);
      if (mods_ != nullptr) XFreeModifiermap(mods_);
    }
    Keymap(const Keymap&) = delete;
    Keymap& operator=(const Keymap&) = delete;
    bool ok() const { return desc_ != nullptr && desc_->map != nullptr && mods_ != nullptr; }

    // The first key of the map's order that gives `sym`: none when none does, or when the
    // first is in another group than the first (xdotool sends those otherwise).
    std::optional<Key> find(KeySym sym) const {
      for (int code = desc_->min_key_code; code <= desc_->max_key_code; ++code) {
        const int groups = XkbKeyNumGroups(desc_, code);
        for (int group = 0; group < groups; ++group) {
          const XkbKeyTypePtr type = XkbKeyKeyType(desc_, code, group);
          const int width = XkbKeyGroupWidth(desc_, code, group);
          for (int level = 0; level < type->num_levels && level < width; ++level) {
            if (XkbKeySymEntry(desc_, code, level, group) != sym) continue;
            if (group != 0) return std::nullopt;
            unsigned mask = 0;
            for (int e = 0; e < type->map_count; ++e)
              if (type->map[e].active && type->map[e].level == level) {
                mask = type->map[e].mods.mask;
                break;
              }
            return Key{KeyCode(code), mask | modifiers_of(KeyCode(code))};
          }
        }
      }
      return std::nullopt;
    }
    // The modifiers the key `code` is bound to.
    unsigned modifiers_of(KeyCode code) const {
      unsigned mask = 0;
      for (int m = 0; m < 8; ++m)
        for (int k = 0; k < mods_->max_keypermod; ++k)
          if (mods_->modifiermap[m * mods_->max_keypermod + k] == code) mask |= 1u << m;
      return mask;
    }
    // The first key bound to modifier `m` (0 Shift … 7 Mod5), 0 when none is.
    KeyCode first_key_of(int m) const { return mods_->modifiermap[m * mods_->max_keypermod]; }
    // The modifier keys held down, in the modifier map's order, from `keys` (the server's
    // XQueryKeymap bits).
    std::vector<Key> held(const std::array<char, 32>& keys) const {
      std::vector<Key> out;
      for (int m = 0; m < 8; ++m)
        for (int k = 0; k < mods_->max_keypermod; ++k) {
          const KeyCode code = mods_->modifiermap[m * mods_->max_keypermod + k];
          if (code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0) out.push_back(Key{code, 0});
        }
      return out;
    }

   private:
    XkbDescPtr desc_;
    XModifierKeymap* mods_;
  };

  static bool is_command(std::string_view s) {
    return s == "key" || s == "keydown" || s == "keyup" || s == "mousemove" || s == "click" || s == "mousedown" ||
           s == "mouseup";
  }
  static std::optional<long> number(const std::string& s, long low, long high) {
    if (s.empty() || s.size() > 10 || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
      return std::nullopt;
    const long v = std::strtol(s.c_str(), nullptr, 10);  // ten digits fit a long here
    if (v < low || v > high) return std::nullopt;
    return v;
  }
  static std::optional<Window> window_id(const std::string& s) {
    const auto v = number(s, 1, 0x7fffffffL);
    if (!v) return std::nullopt;
    return Window(*v);
  }

  // A key sequence ("ctrl+shift+z"): its tokens between the plus signs, xdotool's
  // short names (alt, ctrl, control, meta, super, shift) for their left keys.
  static std::optional<std::vector<Key>> sequence(const std::string& text, const Keymap& map) {
    std::vector<Key> keys;
    for (std::size_t at = 0; at <= text.size();) {
      const std::size_t plus = std::min(text.find('+', at), text.size());
      std::string token = text.substr(at, plus - at);
      at = plus + 1;
      if (token.empty()) return std::nullopt;
      static constexpr std::array<std::pair<std::string_view, const char*>, 6> kShort{{{"alt", "Alt_L"},
                                                                                      {"ctrl", "Control_L"},
                                                                                      {"control", "Control_L"},
                                                                                      {"meta", "Meta_L"},
                                                                                      {"super", "Super_L"},
                                                                                      {"shift", "Shift_L"}}};
      for (const auto& [name, sym] : kShort)
        if (token == name) token = sym;
      const KeySym sym = XStringToKeysym(token.c_str());
      if (sym == NoSymbol) return std::nullopt;
      std::optional<Key> key = map.find(sym);
      if (!key) return std::nullopt;
      keys.push_back(*key);
    }
    if (keys.empty()) return std::nullopt;
    return keys;
  }

  // The command at args[at] with its options and arguments, `at` moved past them; nothing
  // for a command, an option or an argument this does not send.
  static std::optional<Step> parse(const std::vector<std::string>& args, std::size_t& at, const Keymap& map) {
    const std::string& name = args[at++];
    const auto option_value = [&]() -> const std::string* { return at < args.size() ? &args[at++] : nullptr; };
    if (name == "key" || name == "keydown" || name == "keyup") {
      KeyStep step;
      step.kind = name == "key" ? KeyKind::Key : name == "keydown" ? KeyKind::Down : KeyKind::Up;
      for (; at < args.size() && args[at].starts_with("-"); ) {
        const std::string option = args[at++];
        const std::string* value = option_value();
        if (value == nullptr) return std::nullopt;
        if (option == "--window") {
          const auto w = window_id(*value);
          if (!w) return std::nullopt;
          step.window = *w;
        } else if (option == "--delay") {
          const auto ms = number(*value, 0, 60000);
          if (!ms) return std::nullopt;
          step.delay = std::chrono::milliseconds(*ms);
        } else {
          return std::nullopt;
        }
      }
      for (; at < args.size() && !is_command(args[at]); ++at) {
        auto keys = sequence(args[at], map);
        if (!keys) return std::nullopt;
        step.sequences.push_back(std::move(*keys));
      }
      if (step.sequences.empty()) return std::nullopt;
      return step;
    }
    if (name == "mousemove") {
      MoveStep step;
      for (; at < args.size() && args[at].starts_with("-");) {
        const std::string option = args[at++];
        if (option == "--sync") {
          step.sync = true;
        } else if (option == "--window") {
          const std::string* value = option_value();
          const auto w = value == nullptr ? std::nullopt : window_id(*value);
          if (!w) return std::nullopt;
          step.window = *w;
        } else {
          return std::nullopt;
        }
      }
      if (at + 2 > args.size()) return std::nullopt;
      const auto x = number(args[at], 0, 32767), y = number(args[at + 1], 0, 32767);
      if (!x || !y) return std::nullopt;
      at += 2;
      if (at < args.size() && !is_command(args[at])) return std::nullopt;
      step.x = int(*x), step.y = int(*y);
      return step;
    }
    if (name == "click" || name == "mousedown" || name == "mouseup") {
      ButtonStep step;
      step.kind = name == "click" ? ButtonKind::Click : name == "mousedown" ? ButtonKind::Down : ButtonKind::Up;
      for (; at < args.size() && args[at].starts_with("-");) {
        const std::string option = args[at++];
        const std::string* value = option_value();
        if (value == nullptr) return std::nullopt;
        if (option == "--window") {
          const auto w = window_id(*value);
          if (!w) return std::nullopt;
          step.window = *w;
        } else if (option == "--repeat" && step.kind == ButtonKind::Click) {
          const auto n = number(*value, 1, 1000);
          if (!n) return std::nullopt;
          step.repeat = int(*n);
        } else if (option == "--delay" && step.kind == ButtonKind::Click) {
          const auto ms = number(*value, 0, 60000);
          if (!ms) return std::nullopt;
          step.delay = std::chrono::milliseconds(*ms);
        } else {
          return std::nullopt;
        }
      }
      if (at >= args.size()) return std::nullopt;
      const auto button = number(args[at++], 1, 255);
      if (!button) return std::nullopt;
      if (at < args.size() && !is_command(args[at])) return std::nullopt;
      step.button = unsigned(*button);
      return step;
    }
    return std::nullopt;
  }

  // Whether the server has closed the connection (the display stopped): the real tool then
  // reports what it finds, and nothing here touches the connection through Xlib again.
  bool gone() const {
    pollfd fd{ConnectionNumber(d_), POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0) return false;
    char byte = 0;
    return (fd.revents & (POLLHUP | POLLERR)) != 0 || ::recv(fd.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }
  static void pause(std::chrono::microseconds t) {
    if (t.count() > 0) std::this_thread::sleep_for(t);
  }
  // Whether `w` is a window of the display (an X error otherwise, counted by the trap).
  bool exists(Window w) const {
    XWindowAttributes a;
    return XGetWindowAttributes(d_, w, &a) != 0;
  }

  // One key event, pressed or released, with the modifiers `held` so far in its sequence.
  // `own_road`: a release takes its press's road (false for the releases and presses a
  // click on a named window sends around its clicks, which the server never sees when the
  // window lacks the focus).
  void send_key(Window window, const Key& key, unsigned held, bool press, std::chrono::microseconds delay,
                const Keymap& map, bool own_road = true) const {
    const unsigned mask = held | key.mask;
    bool xtest = window == 0 ||
                 (own_road && !press && std::find(keys_down_.begin(), keys_down_.end(), key.code) != keys_down_.end());
    if (!xtest) {
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(d_, &focus, &revert);
      xtest = focus == window;
    }
    if (xtest) {
      XkbStateRec state{};
      XkbGetState(d_, XkbUseCoreKbd, &state);
      XkbLockGroup(d_, XkbUseCoreKbd, 0);
      for (int m = 0; m < 8; ++m)
        if ((mask & (1u << m)) != 0)
          if (const KeyCode code = map.first_key_of(m); code != 0) fake_key(code, press);
      fake_key(key.code, press);
      XkbLockGroup(d_, XkbUseCoreKbd, state.group);
      XSync(d_, False);
    } else {
      XKeyEvent k{};
      k.type = press ? KeyPress : KeyRelease;
      k.display = d_;
      k.window = window;
      k.root = DefaultRootWindow(d_);
      k.subwindow = None;
      k.time = CurrentTime;
      k.x = k.y = k.x_root = k.y_root = 1;
      k.same_screen = True;
      k.state = mask;
      k.keycode = key.code;
      XEvent ev{};
      ev.xkey = k;
      XSendEvent(d_, window, True, KeyPressMask, &ev);
    }
    XFlush(d_);
    pause(delay);
  }
  // A sequence's keys pressed or released in order; `held` carries the modifiers from its
  // presses to its releases.
  void send_keys(Window window, const std::vector<Key>& keys, bool press, unsigned& held,
                 std::chrono::microseconds delay, const Keymap& map, bool own_road = true) const {
    for (const Key& key : keys) {
      send_key(window, key, held, press, delay, map, own_road);
      if (press) held |= key.mask;
      else held &= ~key.mask;
    }
  }

  bool send(const KeyStep& s, const Keymap& map) const {
    if (s.window != 0 && !exists(s.window)) return false;
    for (const std::vector<Key>& keys : s.sequences) {
      unsigned held = 0;
      if (s.kind == KeyKind::Key) {
        send_keys(s.window, keys, true, held, s.delay / 2, map);
        send_keys(s.window, keys, false, held, s.delay / 2, map);
      } else {
        send_keys(s.window, keys, s.kind == KeyKind::Down, held, s.delay, map);
      }
    }
    return true;
  }

  bool send(const MoveStep& s, const Keymap&) const {
    Window root = DefaultRootWindow(d_);
    int x = s.x, y = s.y;
    if (s.window != 0) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d_, s.window, &a) == 0) return false;
      root = a.root;
      Window child = 0;
      XTranslateCoordinates(d_, s.window, root, s.x, s.y, &x, &y, &child);
    }
    int from_x = 0, from_y = 0;
    if (s.sync) pointer(&from_x, &from_y);
    XWarpPointer(d_, None, root, 0, 0, 0, 0, x, y);
    XFlush(d_);
    if (s.sync && (from_x != x || from_y != y)) {
      // The server moves the pointer as it reads the request: by the reply to the next
      // query it has moved.
      for (int tries = 0; tries < 500; ++tries) {
        int at_x = from_x, at_y = from_y;
        pointer(&at_x, &at_y);
        if (at_x != from_x || at_y != from_y) break;
        pause(std::chrono::milliseconds(30));
      }
    }
    return true;
  }

  // The pointer's place on the root window and its state (modifiers and buttons).
  unsigned pointer(int* x, int* y, Window* root_out = nullptr) const {
    Window root = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned state = 0;
    XQueryPointer(d_, DefaultRootWindow(d_), &root, &child, x, y, &wx, &wy, &state);
    if (root_out != nullptr) *root_out = root;
    return state;
  }

  // A key pressed or released through XTEST, and noted as held or let go.
  void fake_key(KeyCode code, bool press) const {
    XTestFakeKeyEvent(d_, code, press, CurrentTime);
    std::erase(keys_down_, code);
    if (press) keys_down_.push_back(code);
  }

  // A button pressed or released: through XTEST, or as an event sent to `window`.
  void send_button(Window window, unsigned button, bool press) const {
    if (window == 0) {
      XTestFakeButtonEvent(d_, button, press, CurrentTime);
      std::erase(buttons_down_, button);
      if (press) buttons_down_.push_back(button);
    } else {
      XButtonEvent b{};
      Window root = 0;
      pointer(&b.x_root, &b.y_root, &root);
      b.state = pointer(&b.x_root, &b.y_root);
      b.type = press ? ButtonPress : ButtonRelease;
      b.display = d_;
      b.window = window;
      b.root = root;
      b.button = button;
      b.same_screen = True;
      b.subwindow = None;
      b.time = CurrentTime;
      XTranslateCoordinates(d_, root, window, b.x_root, b.y_root, &b.x, &b.y, &b.subwindow);
      if (!press) b.state |= Button1Mask << (button - 1);
      XEvent ev{};
      ev.xbutton = b;
      XSendEvent(d_, window, True, ButtonPressMask, &ev);
    }
    XFlush(d_);
  }

  // What a click on a named window does around its clicks: the modifier keys held down
  // released (to the window), then the buttons held and Caps Lock if it is on; and after
  // the clicks the same pressed again.
  void hold(Window window, const std::vector<Key>& keys, bool press, const Keymap& map) const {
    int x = 0, y = 0;
    const unsigned state = pointer(&x, &y);
    unsigned held = 0;
    send_keys(window, keys, press, held, std::chrono::microseconds(12), map, false);
    for (unsigned b = 1; b <= 5; ++b)
      if ((state & (Button1Mask << (b - 1))) != 0) send_button(window, b, press);
    if ((state & LockMask) != 0)
      if (const std::optional<Key> caps = map.find(XK_Caps_Lock)) {
        unsigned lock = 0;
        send_keys(window, {*caps}, true, lock, std::chrono::microseconds(12), map, false);
        send_keys(window, {*caps}, false, lock, std::chrono::microseconds(12), map, false);
      }
    XSync(d_, False);
  }

  bool send(const ButtonStep& s, const Keymap& map) const {
    if (s.window != 0 && !exists(s.window)) return false;
    if (s.kind != ButtonKind::Click) {
      send_button(s.window, s.button, s.kind == ButtonKind::Down);
      return true;
    }
    std::vector<Key> held;
    if (s.window != 0) {
      std::array<char, 32> keys{};
      XQueryKeymap(d_, keys.data());
      held = map.held(keys);
      hold(s.window, held, false, map);
    }
    for (int i = 0; i < s.repeat; ++i) {
      send_button(s.window, s.button, true);
      pause(std::chrono::microseconds(12));
      send_button(s.window, s.button, false);
      pause(s.delay);
    }
    if (s.window != 0) hold(s.window, held, true, map);
    return true;
  }

  Display* d_ = nullptr;
  // The keys and buttons pressed through XTEST and not yet released through it.
  mutable std::vector<KeyCode> keys_down_;
  mutable std::vector<unsigned> buttons_down_;
};

}  // namespace program_session_test
}  // namespace brevanto
