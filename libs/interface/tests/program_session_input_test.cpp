// The sessions' input sent by the test process (XdotoolInput) against the real xdotool, the
// oracle: a probe window on a virtual display of its own records every key, button, motion
// and crossing event it gets (with its send_event flag, state, places and child window),
// each case's calls are made once through the real tool and once in-process from the same
// start (the pointer at the same place, no key or button down), with the probe window
// holding the input focus and without it, and the two records, the calls' statuses and the
// server's key and pointer state after them must be the same.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "base/testing/outside_tool.hpp"
#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {

namespace {

using Call = std::vector<std::string>;

// One event as the window got it, compared by its description (every field in it).
// `time_zero`: a sent event carries no time.
struct Seen {
  int type = 0;
  bool sent = false;
  unsigned detail = 0;  // key code or button
  unsigned state = 0;
  int x = 0, y = 0, x_root = 0, y_root = 0;
  bool child = false;  // the event names a child window
  bool same_screen = false;
  bool time_zero = false;
};

std::string describe(const std::vector<Seen>& events) {
  std::string out;
  for (const Seen& e : events) {
    const char* name = e.type == KeyPress        ? "KeyPress"
                       : e.type == KeyRelease    ? "KeyRelease"
                       : e.type == ButtonPress   ? "ButtonPress"
                       : e.type == ButtonRelease ? "ButtonRelease"
                       : e.type == MotionNotify  ? "Motion"
                       : e.type == EnterNotify   ? "Enter"
                                                 : "Leave";
    out += std::string(name) + (e.sent ? " sent" : "") + " detail " + std::to_string(e.detail) + " state " +
           std::to_string(e.state) + " at " + std::to_string(e.x) + "," + std::to_string(e.y) + " root " +
           std::to_string(e.x_root) + "," + std::to_string(e.y_root) + (e.child ? " child" : "") +
           (e.same_screen ? "" : " other screen") + (e.time_zero ? " no time" : "") + "\n";
  }
  return out;
}

// The probe: a 400 x 300 window at 50,60 with a 50 x 50 child at 100,100 in it; every run
// starts with the pointer at 420,340 of the screen, over the window.
class Probe {
 public:
  explicit Probe(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    if (d_ == nullptr) return;
    w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 50, 60, 400, 300, 0, 0, 0xffffff);
    const Window child = XCreateSimpleWindow(d_, w_, 100, 100, 50, 50, 0, 0, 0xff0000);
    XSelectInput(d_, w_,
                 KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     EnterWindowMask | LeaveWindowMask | StructureNotifyMask);
    XMapWindow(d_, child);
    XMapWindow(d_, w_);
    XEvent ev;
    do XNextEvent(d_, &ev);
    while (ev.type != MapNotify);
  }
  ~Probe() {
    if (d_ != nullptr) XCloseDisplay(d_);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  bool ok() const { return d_ != nullptr; }
  Window window() const { return w_; }
  std::string id() const { return std::to_string(w_); }

  // The start of every run: no key or button down (released through XTEST, as nothing
  // else sends a release the server sees), the pointer at `x`,`y` of the screen, the focus
  // on the probe window or the pointer's window, and nothing recorded.
  void reset(bool focused, int x, int y) {
    std::array<char, 32> keys{};
    XQueryKeymap(d_, keys.data());
    for (int code = 8; code < 256; ++code)
      if ((keys[code / 8] & (1 << (code % 8))) != 0) XTestFakeKeyEvent(d_, unsigned(code), False, CurrentTime);
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned state = 0;
    XQueryPointer(d_, DefaultRootWindow(d_), &root, &child, &rx, &ry, &wx, &wy, &state);
    for (unsigned b = 1; b <= 5; ++b)
      if ((state & (Button1Mask << (b - 1))) != 0) XTestFakeButtonEvent(d_, b, False, CurrentTime);
    XWarpPointer(d_, None, DefaultRootWindow(d_), 0, 0, 0, 0, x, y);
    XSetInputFocus(d_, focused ? w_ : PointerRoot, RevertToPointerRoot, CurrentTime);
    (void)events();
  }

  // The focus moved off the probe window (to the pointer's window), nothing else changed.
  void unfocus() {
    XSetInputFocus(d_, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(d_, False);
  }

  // What the window got since the last call.
  std::vector<Seen> events() {
    XSync(d_, False);
    std::vector<Seen> out;
    while (XPending(d_) > 0) {
      XEvent ev;
      XNextEvent(d_, &ev);
      Seen s{.type = ev.type, .sent = ev.xany.send_event != 0};
      switch (ev.type) {
        case KeyPress:
        case KeyRelease:
          s.detail = ev.xkey.keycode, s.state = ev.xkey.state, s.x = ev.xkey.x, s.y = ev.xkey.y;
          s.x_root = ev.xkey.x_root, s.y_root = ev.xkey.y_root, s.child = ev.xkey.subwindow != 0;
          s.same_screen = ev.xkey.same_screen != 0, s.time_zero = ev.xkey.time == 0;
          break;
        case ButtonPress:
        case ButtonRelease:
          s.detail = ev.xbutton.button, s.state = ev.xbutton.state, s.x = ev.xbutton.x, s.y = ev.xbutton.y;
          s.x_root = ev.xbutton.x_root, s.y_root = ev.xbutton.y_root, s.child = ev.xbutton.subwindow != 0;
          s.same_screen = ev.xbutton.same_screen != 0, s.time_zero = ev.xbutton.time == 0;
          break;
        case MotionNotify:
          s.state = ev.xmotion.state, s.x = ev.xmotion.x, s.y = ev.xmotion.y, s.x_root = ev.xmotion.x_root;
          s.y_root = ev.xmotion.y_root, s.child = ev.xmotion.subwindow != 0, s.same_screen = ev.xmotion.same_screen;
          break;
        case EnterNotify:
        case LeaveNotify:
          s.detail = unsigned(ev.xcrossing.detail), s.state = ev.xcrossing.state, s.x = ev.xcrossing.x;
          s.y = ev.xcrossing.y, s.x_root = ev.xcrossing.x_root, s.y_root = ev.xcrossing.y_root;
          s.child = ev.xcrossing.subwindow != 0, s.same_screen = ev.xcrossing.same_screen;
          break;
        default:
          continue;
      }
      out.push_back(s);
    }
    return out;
  }

  // The server's state after a run: the keys down, the pointer's place and its state.
  std::string server_state() const {
    std::array<char, 32> keys{};
    XQueryKeymap(d_, keys.data());
    std::string out = "keys down:";
    for (int code = 8; code < 256; ++code)
      if ((keys[code / 8] & (1 << (code % 8))) != 0) out += " " + std::to_string(code);
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned state = 0;
    XQueryPointer(d_, DefaultRootWindow(d_), &root, &child, &rx, &ry, &wx, &wy, &state);
    return out + "; pointer " + std::to_string(rx) + "," + std::to_string(ry) + " state " + std::to_string(state);
  }

 private:
  Display* d_ = nullptr;
  Window w_ = 0;
};

struct Outcome {
  std::vector<int> statuses;
  std::vector<Seen> events;
  std::string state;
};

// The calls of a case, `$W` standing for the probe window's id.
Outcome run_case(Probe& probe, const std::vector<Call>& calls, bool focused, bool in_process,
                 const std::string& display, XdotoolInput& input) {
  probe.reset(focused, 420, 340);
  Outcome o;
  for (Call call : calls) {
    for (std::string& a : call)
      if (a == "$W") a = probe.id();
    if (in_process) {
      const std::optional<testing::ToolRun> r = input.run(call);
      o.statuses.push_back(r ? r->status : -100);
    } else {
      call.insert(call.begin(), "/usr/bin/xdotool");
      o.statuses.push_back(run_tool(call, {.errors = testing::ToolErrors::Discarded,
                                           .env = std::vector<std::string>{"DISPLAY=" + display}})
                               .status);
    }
  }
  o.events = probe.events();
  o.state = probe.server_state();
  return o;
}

struct InputCase {
  const char* what;
  std::vector<Call> calls;
  int status = 0;  // of the last call
};

}  // namespace

TEST(XdotoolInput, SameEventsAsTheTool) {
  if (!tools_available()) BREVANTO_TOOL_MISSING() << "Xvfb or xdotool missing";
  testing::VirtualX x(800, 600);
  ASSERT_FALSE(x.display().empty());
  Probe probe(x.display());
  ASSERT_TRUE(probe.ok());
  XdotoolInput input(x.display());
  const std::vector<InputCase> cases = {
      {"a move onto the window", {{"mousemove", "300", "200"}}},
      {"a move in window points, over the child", {{"mousemove", "--window", "$W", "120", "110"}}},
      {"a move waited for", {{"mousemove", "--sync", "150", "170"}}},
      {"a key", {{"key", "Return"}}},
      {"a chord to the window", {{"key", "--window", "$W", "ctrl+shift+z"}}},
      {"a chord", {{"key", "ctrl+shift+z"}}},
      {"shift levels and modifier keys",
       {{"key", "--window", "$W", "A", "less", "Meta_L", "Alt_R", "ctrl+alt+shift+k", "shift+semicolon",
         "bracketright", "F5", "space", "KP_Add", "ISO_Left_Tab", "super+Left", "ctrl+equal", "alt+comma"}}},
      {"keys with a delay", {{"key", "--delay", "40", "--window", "$W", "Tab", "ctrl+a", "0", "Tab"}}},
      {"modifiers held and let go", {{"keydown", "--window", "$W", "ctrl+shift"}, {"keyup", "--window", "$W", "ctrl+shift"}}},
      {"alt held over a drag",
       {{"keydown", "alt", "mousedown", "1"}, {"mousemove", "--window", "$W", "60", "70"}, {"mouseup", "1", "keyup", "alt"}}},
      {"alt held over a press to the window",
       {{"mousemove", "--window", "$W", "30", "40"}, {"keydown", "alt", "mousedown", "--window", "$W", "1"},
        {"mouseup", "--window", "$W", "1"}, {"keyup", "alt"}}},
      {"a click to the window with ctrl held", {{"keydown", "ctrl"}, {"click", "--window", "$W", "1"}, {"keyup", "ctrl"}}},
      {"a click to the window with three modifiers held",
       {{"keydown", "alt+shift+ctrl"}, {"click", "--window", "$W", "1"}, {"keyup", "alt+shift+ctrl"}}},
      {"a click to the window with a button held",
       {{"mousemove", "--window", "$W", "200", "150"}, {"mousedown", "1"}, {"click", "--window", "$W", "3"}, {"mouseup", "1"}}},
      {"a double click to the window",
       {{"mousemove", "--window", "$W", "110", "120"}, {"click", "--repeat", "2", "--delay", "80", "--window", "$W", "1"}}},
      {"clicks", {{"mousemove", "--window", "$W", "10", "10"}, {"click", "--repeat", "2", "--delay", "10", "3"}, {"click", "1"}}},
      {"a wheel notch to the window", {{"mousemove", "--window", "$W", "200", "100"}, {"click", "--window", "$W", "5"}}},
      {"a chain", {{"key", "Escape", "mousemove", "--window", "$W", "5", "5", "click", "1", "key", "--window", "$W", "n"}}},
      {"a press and a move in one call",
       {{"mousemove", "--window", "$W", "40", "30", "mousedown", "1"}, {"mousemove", "--window", "$W", "140", "90", "mouseup", "1"}}},
      {"a key to a window that is not there", {{"key", "--window", "12345", "a"}}, 1},
      {"a click on a window that is not there", {{"click", "--window", "12345", "1"}}, 1},
      {"a move in a window that is not there", {{"mousemove", "--window", "12345", "1", "1"}}, 1},
      {"a key before a window that is not there", {{"key", "b", "key", "--window", "12345", "a"}}, 1},
  };
  for (const InputCase& c : cases)
    for (const bool focused : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (focused ? ", the window focused" : ", the focus elsewhere"));
      const Outcome tool = run_case(probe, c.calls, focused, false, x.display(), input);
      const Outcome ours = run_case(probe, c.calls, focused, true, x.display(), input);
      ASSERT_FALSE(tool.statuses.empty());
      EXPECT_EQ(tool.statuses.back(), c.status);
      EXPECT_EQ(ours.statuses, tool.statuses);
      EXPECT_EQ(describe(ours.events), describe(tool.events));
      EXPECT_EQ(ours.state, tool.state);
      if (c.status == 0) EXPECT_FALSE(tool.events.empty());
    }
}

// A key pressed through XTEST while its window had the focus is released through XTEST
// after the focus moved, as a dialog that an Escape closes moves it (the tool would send the
// release to the window and the server would hold the key down, so that its next press
// through XTEST never arrives); and what a sender still holds when it ends is released.
TEST(XdotoolInput, ReleasesThroughXtestWhatItPressedThroughIt) {
  if (!tools_available()) BREVANTO_TOOL_MISSING() << "Xvfb or xdotool missing";
  testing::VirtualX x(800, 600);
  ASSERT_FALSE(x.display().empty());
  Probe probe(x.display());
  ASSERT_TRUE(probe.ok());
  const auto keys_down = [&] {
    const std::string state = probe.server_state();
    return state.substr(0, state.find(';'));
  };
  {
    XdotoolInput input(x.display());
    probe.reset(true, 420, 340);
    const std::optional<testing::ToolRun> down = input.run({"keydown", "--window", probe.id(), "Escape"});
    ASSERT_TRUE(down.has_value());
    EXPECT_EQ(down->status, 0);
    EXPECT_EQ(keys_down(), "keys down: 9");
    probe.unfocus();
    const std::optional<testing::ToolRun> up = input.run({"keyup", "--window", probe.id(), "Escape"});
    ASSERT_TRUE(up.has_value());
    EXPECT_EQ(up->status, 0);
    EXPECT_EQ(keys_down(), "keys down:");
    // A session that ends between a press and its release.
    ASSERT_TRUE(input.run({"keydown", "ctrl", "mousedown", "1"}).has_value());
    EXPECT_EQ(keys_down(), "keys down: 37");
  }
  EXPECT_EQ(probe.server_state(), "keys down:; pointer 420,340 state 0") << "what the ended sender held";
}

// The key map is read at each call: after a layout switch a symbol is found on the new
// layout's key ("less" on the key beside the left Shift, "z" where the German layout has it).
TEST(XdotoolInput, FollowsTheLayout) {
  if (!tools_available() || !fs::exists("/usr/bin/setxkbmap")) BREVANTO_TOOL_MISSING() << "Xvfb, xdotool or setxkbmap missing";
  testing::VirtualX x(800, 600);
  ASSERT_FALSE(x.display().empty());
  Probe probe(x.display());
  ASSERT_TRUE(probe.ok());
  XdotoolInput input(x.display());
  const std::vector<Call> calls = {{"key", "less", "z", "y", "at", "ctrl+z"}};
  const auto layout = [&](const char* name) {
    ASSERT_EQ(run_tool({"/usr/bin/setxkbmap", "-display", x.display(), name}, {.errors = testing::ToolErrors::Discarded})
                  .status,
              0);
  };
  const Outcome us = run_case(probe, calls, true, true, x.display(), input);
  layout("de");
  const Outcome tool = run_case(probe, calls, true, false, x.display(), input);
  const Outcome ours = run_case(probe, calls, true, true, x.display(), input);
  layout("us");
  EXPECT_EQ(ours.statuses, tool.statuses);
  EXPECT_EQ(describe(ours.events), describe(tool.events));
  EXPECT_NE(describe(ours.events), describe(us.events));
}

// What the in-process sender does not send is left to the real tool, and nothing of it is
// sent: other commands, options it does not know, key names the key map does not hold
// (the tool binds a spare key code for them), key codes as numbers, negative or odd
// coordinates, and a command missing its arguments.
TEST(XdotoolInput, LeavesTheRestToTheTool) {
  if (!tools_available()) BREVANTO_TOOL_MISSING() << "Xvfb or xdotool missing";
  testing::VirtualX x(800, 600);
  ASSERT_FALSE(x.display().empty());
  Probe probe(x.display());
  ASSERT_TRUE(probe.ok());
  XdotoolInput input(x.display());
  const std::vector<Call> rest = {
      {"type", "abc"},
      {"key", "a", "type", "b"},
      {"key", "--clearmodifiers", "a"},
      {"click", "--clearmodifiers", "1"},
      {"key", "--window", "%1", "a"},
      {"key", "--window", "0x200001", "a"},
      {"key", "nosuchkey"},
      {"key", "a", "nosuchkey"},
      {"key", "Multi_key"},
      {"key", "12"},
      {"key", "ctrl+"},
      {"key"},
      {"key", "--delay"},
      {"keydown", "--delay", "-3", "a"},
      {"mousemove", "-5", "3"},
      {"mousemove", "10"},
      {"mousemove", "restore"},
      {"mousemove", "--screen", "0", "10", "10"},
      {"mousemove", "10", "10", "20"},
      {"click"},
      {"click", "1", "2"},
      {"click", "left"},
      {"mousedown", "--repeat", "2", "1"},
      {"windowfocus", "$W"},
      {"search", "--name", "x"},
      {"getmouselocation"},
      {"click", "1", "sleep", "1"},
  };
  for (Call call : rest) {
    for (std::string& a : call)
      if (a == "$W") a = probe.id();
    std::string text;
    for (const std::string& a : call) text += " " + a;
    SCOPED_TRACE(text);
    probe.reset(false, 420, 340);
    EXPECT_FALSE(input.run(call).has_value());
    EXPECT_TRUE(probe.events().empty());
  }
}

// A display that stops while the sender holds its connection (a session whose server went
// first): the calls after it are left to the real tool, which reports that it cannot
// connect, and the sender's end leaves the test process running (Xlib would end it).
// Servers started beside this test take the lowest free display number, so the stopped
// display's number is held here by its lock file (as a live server's would be) until the
// real tool has been asked about it; should another server take the number in the moment
// between the stop and the lock, the display is started and stopped again.
TEST(XdotoolInput, OutlivesItsDisplay) {
  if (!tools_available()) BREVANTO_TOOL_MISSING() << "Xvfb or xdotool missing";
  std::string display, lock;
  for (int attempt = 0; attempt < 5 && lock.empty(); ++attempt) {
    std::optional<testing::VirtualX> x(std::in_place, 320, 240);
    ASSERT_FALSE(x->display().empty());
    display = x->display();
    XdotoolInput input(display);
    const std::optional<testing::ToolRun> sent = input.run({"mousemove", "10", "10"});
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->status, 0);
    x.reset();
    const std::string path = "/tmp/.X" + display.substr(1) + "-lock";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
    if (fd >= 0) {
      char pid[16];
      const int n = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(::getpid()));
      EXPECT_EQ(::write(fd, pid, static_cast<std::size_t>(n)), n);
      ::close(fd);
      lock = path;
    }
    EXPECT_FALSE(input.run({"mousemove", "20", "20"}).has_value());
  }
  ASSERT_FALSE(lock.empty()) << "another server took the stopped display's number five times";
  EXPECT_NE(run_tool({"/usr/bin/xdotool", "mousemove", "20", "20"},
                     {.errors = testing::ToolErrors::Discarded, .env = std::vector<std::string>{"DISPLAY=" + display}})
                .status,
            0);
  ::unlink(lock.c_str());
}

}  // namespace program_session_test
}  // namespace brevanto
