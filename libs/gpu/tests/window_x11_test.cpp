// Whether a window manager looks after the SDL window, read from the X server as the EWMH
// rules have it: the root names the manager's check window, and that window names itself.
// The test plays the manager through a connection of its own, on a virtual X server.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>

#include "base/testing/outside_tool.hpp"
#include "base/testing/virtual_x.hpp"
#include "gpu/context/window.hpp"
#include "gpu/context/window_x11.hpp"
// Last: Xlib's macros (None, Bool, Status) must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace brevanto {
namespace window_x11_test {

using testing::VirtualX;

// Unmanaged while the root names no check window, one that is gone, or one that does not
// name itself (what a manager that was killed or crashed leaves behind; the full-screen
// modes then size the window themselves); managed only while the check window is there and
// names itself, as a running manager's does.
TEST(GpuWindowManager, OnlyACheckWindowThatNamesItselfCountsAsAWindowManager) {
  if (!VirtualX::available()) BREVANTO_TOOL_MISSING() << "Xvfb is not installed";
  const VirtualX& x = VirtualX::shared(320, 240);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  auto made = gpu::Window::create({.title = "window manager test", .width = 64, .height = 48, .vsync = false,
                                   .position = std::array<int, 2>{0, 0}});
  ASSERT_TRUE(made.has_value()) << made.error().message();
  SDL_Window* window = made->sdl_window();
  // The manager's connection; closing it takes its check windows away, so a failed check
  // leaves no manager on the server the process's other window tests share.
  struct Closer {
    void operator()(::Display* d) const { XCloseDisplay(d); }
  };
  const std::unique_ptr<::Display, Closer> manager(XOpenDisplay(x.display().c_str()));
  ASSERT_NE(manager, nullptr);
  ::Display* d = manager.get();
  const ::Window root = DefaultRootWindow(d);
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  const auto name = [&](::Window on, ::Window named) {
    XChangeProperty(d, on, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&named), 1);
    XSync(d, False);
  };
  const auto made_window = [&] { return XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0); };

  EXPECT_TRUE(gpu::unmanaged_x11_window(window)) << "no check window";

  const ::Window live = made_window();
  name(live, live);
  name(root, live);
  EXPECT_FALSE(gpu::unmanaged_x11_window(window)) << "a check window that names itself";

  const ::Window gone = made_window();
  name(gone, gone);
  name(root, gone);
  XDestroyWindow(d, gone);
  XSync(d, False);
  EXPECT_TRUE(gpu::unmanaged_x11_window(window)) << "the root names a check window that is gone";

  const ::Window plain = made_window();
  name(root, plain);
  EXPECT_TRUE(gpu::unmanaged_x11_window(window)) << "the named window has no check property";
  name(plain, live);
  EXPECT_TRUE(gpu::unmanaged_x11_window(window)) << "the named window names another";
  name(plain, plain);
  EXPECT_FALSE(gpu::unmanaged_x11_window(window)) << "the named window names itself";

  XDeleteProperty(d, root, check);
  XSync(d, False);
  EXPECT_TRUE(gpu::unmanaged_x11_window(window)) << "the root's property removed";
}

}  // namespace window_x11_test
}  // namespace brevanto
