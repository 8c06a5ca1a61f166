// Two RandR monitors on one virtual X server (set with XRRSetMonitor): the screen colour
// picker captures each equal to ImageMagick's import of the root cropped to it, and the
// display reading gives each its own root-window profile (_ICC_PROFILE, _ICC_PROFILE_1).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <variant>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/virtual_x.hpp"
#include "shell/monitor_profile/monitor_profile.hpp"
#include "shell/monitor_profile/x11_monitors.hpp"
#include "shell/screen_color/screen_color.hpp"

namespace brevanto {
namespace x11_screens_test {

namespace fs = std::filesystem;

// Splits the 640 x 400 screen into a left monitor "LEFT" (400 wide) and a right one "RIGHT".
class TwoMonitors : public ::testing::Test {
 protected:
  // Both monitors are put on a fresh virtual server before the test body runs, through a
  // connection closed again here. The monitors belong to the server, so they outlast that
  // connection.
  void SetUp() override {
    if (!testing::VirtualX::available() || !fs::exists("/usr/bin/import"))
      BREVANTO_TOOL_MISSING() << "Xvfb or import missing";
    x_ = std::make_unique<testing::VirtualX>(640, 400);
    ASSERT_FALSE(x_->display().empty());
    ::Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    // The left monitor takes the server's one output, which hides the output's own
    // monitor; the right one has none.
    XRRScreenResources* res = XRRGetScreenResources(d, DefaultRootWindow(d));
    ASSERT_NE(res, nullptr);
    ASSERT_GT(res->noutput, 0);
    RROutput output = res->outputs[0];
    // The two widths fill the screen without gap or overlap: 0 to 400 and 400 to 640. Only "LEFT"
    // is given an output.
    const struct {
      const char* name;
      int x, w;
      int noutput;
    } monitors[] = {{"LEFT", 0, 400, 1}, {"RIGHT", 400, 240, 0}};
    for (const auto& m : monitors) {
      XRRMonitorInfo info{};
      info.name = XInternAtom(d, m.name, False);
      info.x = m.x;
      info.y = 0;
      info.width = m.w;
      info.height = 400;
      // The size in millimetres follows the pixels, 4 to a millimetre both ways: 400 / 4 = 100 and
      // 240 / 4 = 60 wide, 400 / 4 = 100 high.
      info.mwidth = m.w / 4;
      info.mheight = 100;
      info.noutput = m.noutput;
      info.outputs = m.noutput > 0 ? &output : nullptr;
      XRRSetMonitor(d, DefaultRootWindow(d), &info);
    }
    // Xlib buffers requests; waiting until the server has handled them means that connections
    // opened later find both monitors.
    XSync(d, False);
    XRRFreeScreenResources(res);
    XCloseDisplay(d);
  }
  // Held by the fixture so that the server lives through the test body; each test gets its own,
  // with no root properties left by another.
  std::unique_ptr<testing::VirtualX> x_;
};

// Replaces the property whole, as 8-bit items, so the item count is the byte count. A root
// property stays after the connection that set it closes. A failed assertion leaves only this
// helper, not the calling test.
void put_root_bytes(const char* name, const std::vector<std::uint8_t>& bytes) {
  ::Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, name, False), XA_CARDINAL, 8,
                  PropModeReplace, bytes.data(), static_cast<int>(bytes.size()));
  XSync(d, False);
  XCloseDisplay(d);
}

// A file that cannot be opened gives an empty vector, which the profile test takes as a missing
// package.
std::vector<std::uint8_t> file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(TwoMonitors, EachCaptureEqualsImportCroppedToItsMonitor) {
  const std::vector<std::uint8_t> gray = file_bytes("/usr/share/color/icc/Gray.icc");
  put_root_bytes("_ICC_PROFILE_1", gray);
  auto source = screen_color::x11_source();
  std::atomic<bool> cancel{false};
  // Each entry is the monitor's index, then its x, y, width and height, matching the fixture's
  // layout.
  auto r = screen_color::capture_all(*source, {{0, 0, 0, 400, 400}, {1, 400, 0, 240, 400}}, cancel);
  ASSERT_TRUE(r.has_value()) << r.error();
  const auto& images = std::get<std::vector<screen_picker::ScreenImage>>(*r);
  ASSERT_EQ(images.size(), 2u);
  testing::TempDir dir;
  // The same rectangles as width x height + x + y, so both sides read the same pixels.
  const char* crops[] = {"400x400+0+0", "240x400+400+0"};
  for (std::size_t i = 0; i < 2; ++i) {
    const fs::path out = dir.path / ("m" + std::to_string(i) + ".rgba");
    ASSERT_EQ(testing::run_tool({"/usr/bin/import", "-display", x_->display(), "-window", "root",
                                 "-crop", crops[i], "-depth", "8", "rgba:" + out.string()})
                  .status,
              0);
    std::vector<std::uint8_t> want = file_bytes(out);
    // Only colour is compared with import: every fourth byte, from index 3, is alpha and is set to
    // the opaque 255 expected of the capture.
    for (std::size_t k = 3; k < want.size(); k += 4) want[k] = 255;
    EXPECT_EQ(images[i].monitor, i);
    // Raw RGBA has no header, so the left image must be 400 * 400 * 4 = 640000 bytes and the right
    // one 384000.
    ASSERT_EQ(want.size(), images[i].pixels.size()) << i;
    EXPECT_TRUE(want == images[i].pixels) << "monitor " << i;
  }
  // Only the property with suffix _1 was set, so the first monitor must have no profile rather
  // than borrow the second's.
  EXPECT_EQ(images[0].icc, std::nullopt);
  ASSERT_TRUE(images[1].icc.has_value());
  EXPECT_TRUE(*images[1].icc == gray);
}

TEST_F(TwoMonitors, EachDisplayHasItsOwnRootProfile) {
  const std::vector<std::uint8_t> srgb = file_bytes("/usr/share/color/icc/sRGB.icc");
  const std::vector<std::uint8_t> gray = file_bytes("/usr/share/color/icc/Gray.icc");
  if (srgb.empty() || gray.empty()) BREVANTO_TOOL_MISSING() << "icc-profiles-free missing";
  // Two different profiles, so that a swap or one profile given to both monitors fails the
  // comparisons below.
  put_root_bytes("_ICC_PROFILE", srgb);
  put_root_bytes("_ICC_PROFILE_1", gray);
  auto answer = monitor_profile::detect_async().recv();
  ASSERT_TRUE(std::holds_alternative<monitor_profile::Reading>(answer));
  const auto& reading = std::get<monitor_profile::Reading>(answer);
  ASSERT_TRUE(reading.has_value()) << reading.error();
  ASSERT_EQ(reading->size(), 2u);
  EXPECT_EQ((*reading)[0].name, "LEFT");
  EXPECT_EQ((*reading)[1].name, "RIGHT");
  EXPECT_EQ((*reading)[1].frame[0], 400.0);
  EXPECT_EQ((*reading)[1].frame[2], 240.0);
  ASSERT_NE((*reading)[0].icc_profile, nullptr);
  ASSERT_NE((*reading)[1].icc_profile, nullptr);
  EXPECT_TRUE(*(*reading)[0].icc_profile == srgb);
  EXPECT_TRUE(*(*reading)[1].icc_profile == gray);
}

// Any client of the server can add monitors: the display reading lists at most
// kMostMonitors of them, and a display name whose screen the server lacks is the
// reader's "cannot open the X display".
TEST(DisplayReader, ManyMonitorsAreListedUpToTheBoundAndAMissingScreenIsNamed) {
  if (!testing::VirtualX::available()) BREVANTO_TOOL_MISSING() << "Xvfb missing";
  testing::VirtualX x(640, 400);
  ASSERT_FALSE(x.display().empty());
  ::Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  // Six more than the bound, so the reading has to leave some out.
  const int made = static_cast<int>(monitor_profile::kMostMonitors) + 6;
  for (int i = 0; i < made; ++i) {
    XRRMonitorInfo info{};
    // Each monitor needs a name of its own, since setting one under an existing name replaces it.
    info.name = XInternAtom(d, ("M" + std::to_string(i)).c_str(), False);
    // Overlapping monitors are fine here; the remainder keeps them on the screen, the furthest
    // ending at 63 + 8 = 71 of 640.
    info.x = i % 64;
    info.width = 8;
    info.height = 8;
    info.mwidth = 2;
    info.mheight = 2;
    XRRSetMonitor(d, DefaultRootWindow(d), &info);
  }
  XSync(d, False);
  int listed = 0;
  XRRMonitorInfo* all = XRRGetMonitors(d, DefaultRootWindow(d), True, &listed);
  if (all != nullptr) XRRFreeMonitors(all);
  XCloseDisplay(d);
  // Without more monitors on the server than the bound, the size check below would prove nothing
  // about it.
  ASSERT_GT(listed, static_cast<int>(monitor_profile::kMostMonitors)) << "the server kept too few monitors";
  auto answer = monitor_profile::detect_async().recv();
  ASSERT_TRUE(std::holds_alternative<monitor_profile::Reading>(answer));
  const monitor_profile::Reading& reading = std::get<monitor_profile::Reading>(answer);
  ASSERT_TRUE(reading.has_value()) << reading.error();
  EXPECT_EQ(reading->size(), monitor_profile::kMostMonitors);

  const std::string display = x.display();
  ::setenv("DISPLAY", (display + ".7").c_str(), 1);
  // Waiting for the answer here keeps the changed DISPLAY in place until the reader has finished
  // with it.
  auto missing = monitor_profile::detect_async().recv();
  ::setenv("DISPLAY", display.c_str(), 1);
  // The failed opening arrives as a reading that holds an error, not as a reader that stopped
  // without an answer.
  ASSERT_TRUE(std::holds_alternative<monitor_profile::Reading>(missing));
  const monitor_profile::Reading& none = std::get<monitor_profile::Reading>(missing);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "couldn't run the display profile reader: cannot open the X display");
}

}  // namespace x11_screens_test
}  // namespace brevanto
