// Quit signals through the self-pipe, the queue of the desktop's requests, the program's
// own quit events, and the pointer and Caps Lock services.
#include <gtest/gtest.h>
#include <SDL2/SDL.h>
#include <signal.h>

#include <filesystem>
#include <latch>
#include <memory>
#include <thread>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/virtual_x.hpp"
#include "shell/cursor/cursor.hpp"
#include "shell/desktop_events/desktop_events.hpp"
#include "shell/tests/shared_screen.hpp"

namespace brevanto {
namespace desktop_events_test {

namespace de = desktop_events;

TEST(QuitSignals, EachSignalPostsOneQuitAndAnUnpostedOneWaitsInTheQueue) {
  auto queue = std::make_shared<de::OpenedQueue>();
  std::latch seen(3);
  int posted = 0;
  {
    // The first quit finds an event queue, the others do not.
    auto signals = de::QuitSignals::install(queue, [&] {
      const bool ok = ++posted == 1;
      seen.count_down();
      return ok;
    });
    ASSERT_TRUE(signals.has_value()) << signals.error();
    EXPECT_FALSE(de::QuitSignals::install(queue).has_value());  // one at a time
    ::raise(SIGTERM);
    ::raise(SIGHUP);
    ::raise(SIGINT);
    seen.wait();
    EXPECT_EQ((*signals)->received(), 3u);
  }
  EXPECT_EQ(posted, 3);
  const auto events = queue->take();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].quit && events[1].quit);
  EXPECT_TRUE(queue->take().empty());
  // The handlers are gone with the object: a fresh install works again.
  EXPECT_TRUE(de::QuitSignals::install(queue, [] { return true; }).has_value());
}

TEST(OpenedQueue, PathsInOrderWithReplacementCharacters) {
  de::OpenedQueue q;
  q.push_open({"/tmp/a.png", "/tmp/b\xff" "c.png", "/tmp/\xe2\x82.png"});
  q.push_quit();
  const auto events = q.take();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (de::OpenedEvent{false, {"/tmp/a.png", "/tmp/b\uFFFDc.png", "/tmp/\uFFFD.png"}}));
  EXPECT_EQ(events[1], (de::OpenedEvent{true, {}}));
}

TEST(TerminateLater, EachCallPostsOneQuitEvent) {
  ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  de::terminate_later();
  de::terminate_later();
  SDL_PumpEvents();
  SDL_Event events[4];
  EXPECT_EQ(SDL_PeepEvents(events, 4, SDL_GETEVENT, SDL_QUIT, SDL_QUIT), 2);
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
  // Without an event queue nothing is posted.
  EXPECT_FALSE(de::post_quit_event());
}

TEST(PointerPosition, WindowPixelsToInterfacePoints) {
  struct Case {
    int x, y;
    float zoom;
    std::optional<cursor::PointerPos> want;
  };
  const Case cases[] = {
      {100, 40, 1.0f, cursor::PointerPos{100, 40}},
      {100, 40, 2.0f, cursor::PointerPos{50, 20}},
      {0, 0, 1.0f, cursor::PointerPos{0, 0}},
      {640, 10, 1.0f, std::nullopt},  // the right edge is outside
      {10, 480, 1.0f, std::nullopt},
      {-1, 10, 1.0f, std::nullopt},
      {10, 10, 0.0f, std::nullopt},
      {10, 10, std::nanf(""), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cursor::to_interface_points(c.x, c.y, 640, 480, c.zoom), c.want) << c.x << "," << c.y;
  // Without a window: nothing.
  EXPECT_EQ(cursor::pointer_position(nullptr, std::this_thread::get_id(), 1.0f), std::nullopt);
}

// The real pointer under a virtual X server, moved by xdotool: window-relative, divided by
// the zoom; nothing outside the window or from another thread.
TEST(PointerPosition, FollowsXdotoolOverTheWindow) {
  if (!testing::VirtualX::available() || !std::filesystem::exists("/usr/bin/xdotool"))
    BREVANTO_TOOL_MISSING() << "Xvfb or xdotool missing";
  // The process's one server: SDL's video stays connected to the first one it meets.
  const testing::VirtualX& x = testing::VirtualX::shared(kScreenWidth, kScreenHeight);
  ASSERT_FALSE(x.display().empty());
  // A plain SDL window (no GL context).
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* w = SDL_CreateWindow("pointer", 50, 30, 320, 240, SDL_WINDOW_SHOWN);
  ASSERT_NE(w, nullptr) << SDL_GetError();
  SDL_PumpEvents();
  const auto main = std::this_thread::get_id();
  auto move = [&](int px, int py) {
    ASSERT_EQ(testing::run_tool({"/usr/bin/xdotool", "mousemove", std::to_string(px),
                                 std::to_string(py)}).status, 0);
  };
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(w, &wx, &wy);
  move(wx + 100, wy + 40);
  EXPECT_EQ(cursor::pointer_position(w, main, 1.0f), (cursor::PointerPos{100, 40}));
  EXPECT_EQ(cursor::pointer_position(w, main, 2.0f), (cursor::PointerPos{50, 20}));
  std::optional<cursor::PointerPos> from_worker = cursor::PointerPos{};
  std::thread([&] { from_worker = cursor::pointer_position(w, main, 1.0f); }).join();
  EXPECT_EQ(from_worker, std::nullopt);
  move(wx + 320, wy + 10);  // the right edge
  EXPECT_EQ(cursor::pointer_position(w, main, 1.0f), std::nullopt);
  move(600, 450);  // beyond the window, on the screen
  EXPECT_EQ(cursor::pointer_position(w, main, 1.0f), std::nullopt);
  SDL_DestroyWindow(w);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace desktop_events_test
}  // namespace brevanto
