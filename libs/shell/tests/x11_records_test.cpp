// The display profile reader and the screen colour picker's capture run on threads of their
// own while the window's thread uses RandR through Xlib on the window's connection. Xlib
// keeps each extension's per-connection records in a list shared by every connection of
// the process, and changes it partly outside its lock when a connection first uses the
// extension or closes; a reader that opened, queried and closed a connection of its own
// beside the window's start once crashed the window's RandR query on a freed record. So
// these reads must add and remove no such record: this test program stands in front of
// libXext's two functions that do, counts their calls and passes each on. It stands in
// front of libXau's XauFileName too, which every connection's opening calls, to see that
// the program's threads open their connections one at a time.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <variant>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/test_in_child.hpp"
#include "base/testing/virtual_x.hpp"
#include "gpu/context/window.hpp"
#include "shell/monitor_profile/monitor_profile.hpp"
#include "shell/screen_color/screen_color.hpp"

namespace {

std::atomic<int> g_added{0}, g_removed{0};

template <class Fn>
Fn next_definition(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// libXext's own signatures, with its structures left opaque.
extern "C" void* XextAddDisplay(void* extinfo, void* display, const char* name, void* hooks, int events,
                                void* data) {
  using Fn = void* (*)(void*, void*, const char*, void*, int, void*);
  static const Fn next = next_definition<Fn>("XextAddDisplay");
  g_added.fetch_add(1);
  return next(extinfo, display, name, hooks, events, data);
}

extern "C" int XextRemoveDisplay(void* extinfo, void* display) {
  using Fn = int (*)(void*, void*);
  static const Fn next = next_definition<Fn>("XextRemoveDisplay");
  g_removed.fetch_add(1);
  return next(extinfo, display);
}

// libXau's XauFileName, which every X connection's opening calls: the most entries at once
// are counted, and once armed, the next entry waits (up to a few seconds) for a second opener
// to enter beside it. Openers that hold each other off never meet, whatever the timing;
// openers that do not meet as soon as both have started.
namespace {

std::mutex g_xau_lock;
std::condition_variable g_xau_changed;
int g_xau_inside = 0, g_xau_most = 0;
bool g_xau_armed = false;

}  // namespace

extern "C" char* XauFileName() {
  using Fn = char* (*)();
  static const Fn next = next_definition<Fn>("XauFileName");
  {
    std::unique_lock lock(g_xau_lock);
    ++g_xau_inside;
    g_xau_most = std::max(g_xau_most, g_xau_inside);
    g_xau_changed.notify_all();
    if (g_xau_armed) {
      g_xau_armed = false;
      g_xau_changed.wait_for(lock, std::chrono::seconds(3), [] { return g_xau_inside > 1; });
    }
  }
  char* name = next();
  std::lock_guard lock(g_xau_lock);
  --g_xau_inside;
  return name;
}

namespace {

void arm_xau() {
  std::lock_guard lock(g_xau_lock);
  g_xau_armed = true;
  g_xau_most = 0;
}

int most_xau_openers() {
  std::lock_guard lock(g_xau_lock);
  return g_xau_most;
}

}  // namespace

namespace brevanto {
namespace x11_records_test {

TEST(DisplayReader, ReadsBesideTheWindowsThreadLeaveXlibsExtensionRecordsAlone) {
  if (!testing::VirtualX::available()) BREVANTO_TOOL_MISSING() << "Xvfb missing";
  testing::VirtualX x(640, 400);
  ASSERT_FALSE(x.display().empty());

  // The count sees Xlib's records: RandR through Xlib on a connection adds one and its
  // close removes it.
  {
    const int added = g_added.load(), removed = g_removed.load();
    ::Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    int events = 0, errors = 0;
    ASSERT_TRUE(XRRQueryExtension(d, &events, &errors));
    XCloseDisplay(d);
    ASSERT_GT(g_added.load(), added);
    ASSERT_GT(g_removed.load(), removed);
  }

  const int added = g_added.load(), removed = g_removed.load();
  auto answer = monitor_profile::detect_async().recv();
  ASSERT_TRUE(std::holds_alternative<monitor_profile::Reading>(answer));
  const monitor_profile::Reading& reading = std::get<monitor_profile::Reading>(answer);
  ASSERT_TRUE(reading.has_value()) << reading.error();
  EXPECT_FALSE(reading->empty());
  EXPECT_EQ(g_added.load(), added) << "the display reader added an Xlib extension record";
  EXPECT_EQ(g_removed.load(), removed) << "the display reader removed an Xlib extension record";

  {
    const auto source = screen_color::x11_source();
    const auto displays = source->displays();
    ASSERT_TRUE(displays.has_value()) << displays.error();
    ASSERT_FALSE(displays->empty());
    const auto image = source->capture(0);
    ASSERT_TRUE(image.has_value()) << image.error();
  }
  EXPECT_EQ(g_added.load(), added) << "the screen capture added an Xlib extension record";
  EXPECT_EQ(g_removed.load(), removed) << "the screen capture removed an Xlib extension record";
}

}  // namespace x11_records_test
}  // namespace brevanto

namespace brevanto {
namespace x11_records_test {

// libXau allocates the authority file's name on its first use without a lock, so two
// connections opened at once lose a block (a leak report at exit once ended a run of the
// program): the display reader, the screen picker and the window's video start open their
// connections one at a time.
TEST(DisplayReader, OpensItsConnectionOneAtATimeWithTheScreenPickerAndTheWindow) {
  if (!testing::VirtualX::available()) BREVANTO_TOOL_MISSING() << "Xvfb missing";
  if (std::getenv("BREVANTO_TEST_X_OPENINGS_CHILD") != nullptr) {
    // The child: the window's video start (once a process) beside the reader's opening.
    arm_xau();
    auto reading = monitor_profile::detect_async();
    gpu::WindowOptions options;
    options.width = 320;
    options.height = 200;
    options.hidden = true;
    auto window = gpu::Window::create(options);
    ASSERT_TRUE(window.has_value()) << window.error().message();
    auto answer = reading.recv();
    ASSERT_TRUE(std::holds_alternative<monitor_profile::Reading>(answer));
    EXPECT_EQ(most_xau_openers(), 1) << "the window and the display reader opened connections at once";
    return;
  }
  testing::VirtualX x(640, 400);
  ASSERT_FALSE(x.display().empty());

  arm_xau();
  std::thread picker([] {
    const auto source = screen_color::x11_source();
    EXPECT_TRUE(source->displays().has_value());
  });
  auto answer = monitor_profile::detect_async().recv();
  picker.join();
  ASSERT_TRUE(std::holds_alternative<monitor_profile::Reading>(answer));
  EXPECT_EQ(most_xau_openers(), 1) << "the display reader and the screen picker opened connections at once";

  const auto child = testing::test_in_child(testing::current_test_name(), {"BREVANTO_TEST_X_OPENINGS_CHILD=1"});
  ASSERT_TRUE(child.has_value());
  const testing::ToolRun run =
      testing::run_tool(child->argv, {.errors = testing::ToolErrors::WithOutput, .env = child->env});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
}

}  // namespace x11_records_test
}  // namespace brevanto
