// SDL's pointer button events as the X events hook hands them on: a press carries the
// position of its own X event, also when it reaches the program before the motion of the
// pointer's move to it (a press sent to the window by another client).
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <optional>
#include <utility>

#include "base/testing/outside_tool.hpp"
#include "base/testing/virtual_x.hpp"
#include "shell/tests/shared_screen.hpp"
#include "shell/x11_events/x11_events.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with names above. This file is
// compiled on its own, outside the unity batches, for the same reason.
#include <X11/Xlib.h>

namespace brevanto::x11_events_test {

// The next SDL button event within five seconds (SDL's own wait, woken by the X
// connection), other events dropped.
std::optional<SDL_MouseButtonEvent> next_button() {
  const Uint32 until = SDL_GetTicks() + 5000;
  SDL_Event e;
  while (!SDL_TICKS_PASSED(SDL_GetTicks(), until)) {
    if (SDL_WaitEventTimeout(&e, 100) == 0) continue;
    if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) return e.button;
  }
  return std::nullopt;
}

TEST(X11Events, ButtonEventsCarryThePositionOfTheirXEvent) {
  if (!testing::VirtualX::available()) BREVANTO_TOOL_MISSING() << "Xvfb is not installed";
  // The process's one server: SDL's video stays connected to the first one it meets.
  const testing::VirtualX& x = testing::VirtualX::shared(kScreenWidth, kScreenHeight);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  x11_events::install();
  // A click that comes within a few milliseconds of the window's focus is otherwise dropped.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("x11 events test", 0, 0, 200, 150, SDL_WINDOW_SHOWN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  x11_events::take_button_positions();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_EQ(SDL_GetWindowWMInfo(window, &info), SDL_TRUE);
  ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
  const ::Window target = info.info.x11.window;

  // The pointer rests at (20, 30) in the window, and SDL has seen it there.
  Display* d = XOpenDisplay(x.display().c_str());
  ASSERT_NE(d, nullptr);
  XWarpPointer(d, 0, target, 0, 0, 0, 0, 20, 30);
  XSync(d, False);
  SDL_Event e;
  bool seen = false;
  for (const Uint32 until = SDL_GetTicks() + 5000; !seen && !SDL_TICKS_PASSED(SDL_GetTicks(), until);)
    if (SDL_WaitEventTimeout(&e, 100) != 0)
      seen = e.type == SDL_MOUSEMOTION && e.motion.x == 20 && e.motion.y == 30;
  ASSERT_TRUE(seen) << "SDL saw the pointer at (20, 30)";

  // A press and a release of the left button at (150, 100), sent to the window with no
  // motion before them, then the right button at (60, 110).
  auto send = [&](int type, unsigned button, int bx, int by) {
    XEvent ev{};
    ev.xbutton.type = type;
    ev.xbutton.display = d;
    ev.xbutton.window = target;
    ev.xbutton.root = DefaultRootWindow(d);
    ev.xbutton.x = bx;
    ev.xbutton.y = by;
    ev.xbutton.same_screen = True;
    ev.xbutton.button = button;
    ev.xbutton.state = type == ButtonRelease ? (button == 1 ? Button1Mask : Button3Mask) : 0;
    return XSendEvent(d, target, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev) != 0;
  };
  ASSERT_TRUE(send(ButtonPress, 1, 150, 100));
  ASSERT_TRUE(send(ButtonRelease, 1, 150, 100));
  ASSERT_TRUE(send(ButtonPress, 3, 60, 110));
  ASSERT_TRUE(send(ButtonRelease, 3, 60, 110));
  XSync(d, False);
  const struct {
    Uint32 type;
    Uint8 button;
    int x, y;
  } want[] = {{SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 150, 100},
              {SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 150, 100},
              {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 60, 110},
              {SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 60, 110}};
  for (const auto& w : want) {
    const auto b = next_button();
    ASSERT_TRUE(b.has_value()) << "a button event";
    EXPECT_EQ(b->type, w.type);
    EXPECT_EQ(b->button, w.button);
    EXPECT_EQ(std::pair(b->x, b->y), std::pair(w.x, w.y)) << "the position of the X event, not the last motion's";
  }
  XCloseDisplay(d);
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace brevanto::x11_events_test
