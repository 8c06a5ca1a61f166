// The display profile reader and the screen colour picker's capture run on threads of their
// own while the window's thread uses RandR through Xlib on the window's connection. Xlib
// keeps each extension's per-connection records in a list shared by every connection of
// the process, and changes it partly outside its lock when a connection first uses the
// extension or closes; a reader that opened, queried and closed a connection of its own
// beside the window's start once crashed the window's RandR query on a freed record. So
// these reads must add and remove no such record: this test program stands in front of
// libXext's two functions that do, counts their calls and passes each on.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <variant>

#include "base/testing/outside_tool.hpp"
#include "base/testing/virtual_x.hpp"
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
