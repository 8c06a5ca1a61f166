// The display reader under a virtual X server: a profile set on the root window's
// _ICC_PROFILE property is read back as the monitor's profile, byte for byte, and becomes
// the monitor profile in use. xprop can't set it (its -set takes at most 64 elements, and a
// profile has at least 128 bytes), so the test sets it with Xlib and lets xprop confirm
// the property's first bytes. The few Xlib calls are looked up in libX11 at run time
// rather than declared by <X11/Xlib.h>, whose macros (Bool, Status, None) would reach the
// other test sources of this file's unity batch.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/virtual_x.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/icc/profile.hpp"
#include "engine/model/color_state.hpp"
#include "gpu/context/window.hpp"
#include "shell/services/displays.hpp"
#include "shell/tests/shared_screen.hpp"

namespace brevanto {
namespace displays_test {

constexpr unsigned long kXaCardinal = 6;  // XA_CARDINAL
constexpr int kPropModeReplace = 0;

// Replaces the root window's _ICC_PROFILE with `bytes` (8-bit CARDINAL); false when libX11
// or the display can't be had.
bool set_root_profile(const std::string& display, const std::vector<std::uint8_t>& bytes) {
  void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return false;
  using Open = void* (*)(const char*);
  using Intern = unsigned long (*)(void*, const char*, int);
  using Root = unsigned long (*)(void*);
  using Change = int (*)(void*, unsigned long, unsigned long, unsigned long, int, int, const unsigned char*, int);
  using Sync = int (*)(void*, int);
  using Close = int (*)(void*);
  const auto open = reinterpret_cast<Open>(dlsym(lib, "XOpenDisplay"));
  const auto intern = reinterpret_cast<Intern>(dlsym(lib, "XInternAtom"));
  const auto root = reinterpret_cast<Root>(dlsym(lib, "XDefaultRootWindow"));
  const auto change = reinterpret_cast<Change>(dlsym(lib, "XChangeProperty"));
  const auto sync = reinterpret_cast<Sync>(dlsym(lib, "XSync"));
  const auto close = reinterpret_cast<Close>(dlsym(lib, "XCloseDisplay"));
  void* xd = open != nullptr ? open(display.c_str()) : nullptr;
  const bool ok = xd != nullptr && intern && root && change && sync && close;
  if (ok) {
    change(xd, root(xd), intern(xd, "_ICC_PROFILE", 0), kXaCardinal, 8, kPropModeReplace, bytes.data(),
           static_cast<int>(bytes.size()));
    sync(xd, 0);
    close(xd);
  }
  dlclose(lib);
  return ok;
}

TEST(DisplayReader, TheRootWindowsIccProfileIsTheMonitorsProfile) {
  if (!testing::VirtualX::available() || !std::filesystem::exists("/usr/bin/xprop"))
    BREVANTO_TOOL_MISSING() << "Xvfb or xprop missing";
  // The process's one server: SDL's video stays connected to the first one it meets.
  const testing::VirtualX& x = testing::VirtualX::shared(kScreenWidth, kScreenHeight);
  ASSERT_FALSE(x.display().empty());
  const std::vector<std::uint8_t> icc = *builtin::profile(builtin::Builtin::DisplayP3).to_bytes();
  std::string first;  // xprop's text of the first 8 bytes
  for (std::size_t i = 0; i < 8; ++i) first += (i == 0 ? "" : ", ") + std::to_string(icc[i]);
  ASSERT_TRUE(set_root_profile(x.display(), icc));
  const auto seen = testing::run_tool({"/usr/bin/xprop", "-root", "-len", "8", "_ICC_PROFILE"});
  ASSERT_EQ(seen.status, 0);
  EXPECT_NE(seen.out.find("_ICC_PROFILE(CARDINAL) = " + first), std::string::npos)
      << seen.out;

  gpu::WindowOptions options;
  options.hidden = true;
  options.width = 64;
  options.height = 64;
  auto window = gpu::Window::create(options);
  ASSERT_TRUE(window) << window.error().message();
  auto displays = shell::read_displays(window->sdl_window());
  ASSERT_TRUE(displays) << displays.error();
  ASSERT_EQ(displays->size(), 1u);
  const display_color::Display& d = (*displays)[0];
  ASSERT_TRUE(d.icc);
  EXPECT_EQ(d.icc->size(), icc.size());
  EXPECT_EQ(*d.icc, icc);
  EXPECT_EQ(d.frame[2], double(kScreenWidth));
  EXPECT_EQ(d.frame[3], double(kScreenHeight));

  color_cmds::ColorState cs;
  EXPECT_FALSE(cs.set_displays(std::move(*displays)));
  const auto [profile, status] = cs.resolved_monitor(0u);
  EXPECT_EQ(status.source, "auto");
  EXPECT_EQ(profile->description, "Display P3");
  EXPECT_EQ(display_color::display_at(cs.displays, {10, 10, 64, 64}), 0u);

  // Without the property the monitor has no profile.
  ASSERT_EQ(testing::run_tool({"/usr/bin/xprop", "-root", "-remove", "_ICC_PROFILE"}).status, 0);
  displays = shell::read_displays(window->sdl_window());
  ASSERT_TRUE(displays);
  EXPECT_FALSE((*displays)[0].icc);
  cs.set_displays(std::move(*displays));
  EXPECT_EQ(cs.resolved_monitor(0u).second.reason, (*cs.displays.begin()).name + " has no ICC profile");
}

}  // namespace displays_test
}  // namespace brevanto
