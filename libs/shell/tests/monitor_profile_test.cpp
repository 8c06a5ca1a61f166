// The display profiles: the checks of one reading on recorded monitors, and under a virtual
// X server a profile set on the root window with xprop read back byte for byte.
// The colour state's headers come before Xlib's macros (Bool, None, Status).
#include "engine/model/color_state.hpp"
#include "shell/services/displays.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/channel.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/virtual_x.hpp"
#include "shell/monitor_profile/monitor_profile.hpp"
#include "shell/monitor_profile/x11_watch.hpp"

namespace brevanto {
namespace monitor_profile_test {

namespace mp = monitor_profile;

// `n` bytes with the ICC signature at 36 to 39 when `signed_`.
std::vector<std::uint8_t> profile_bytes(std::size_t n, bool signed_ = true) {
  std::vector<std::uint8_t> b(n, 7);
  if (signed_ && n >= 40) std::copy_n("acsp", 4, b.begin() + 36);
  return b;
}

TEST(DisplayProfiles, ChecksOfOneReading) {
  struct Case {
    std::string what;
    mp::MonitorReading in;
    std::string name;
    bool profile;
  };
  const Case cases[] = {
      {"a profile of 132 bytes", {1, "HDMI-1", 0, 0, 1920, 1080, profile_bytes(132)}, "HDMI-1", true},
      {"128 bytes are too few", {2, "DP-1", 0, 0, 800, 600, profile_bytes(128)}, "DP-1", false},
      {"no acsp", {3, "DP-2", 0, 0, 800, 600, profile_bytes(500, false)}, "DP-2", false},
      {"no profile", {4, "DP-3", 0, 0, 800, 600, std::nullopt}, "DP-3", false},
      {"a missing name", {63, "", -1280, -200, 1280, 1024, profile_bytes(200)}, "Display 63", true},
      {"a name of white space", {9, " \t ", 0, 0, 10, 10, std::nullopt}, "Display 9", false},
      {"a name trimmed", {5, "  eDP-1 ", 0, 0, 10, 10, std::nullopt}, "eDP-1", false},
  };
  for (const Case& c : cases) {
    auto r = mp::displays_from({c.in});
    ASSERT_TRUE(r.has_value()) << c.what;
    ASSERT_EQ(r->size(), 1u) << c.what;
    const mp::Display& d = r->front();
    EXPECT_EQ(d.name, c.name) << c.what;
    EXPECT_EQ(d.id, c.in.id) << c.what;
    EXPECT_EQ(d.icc_profile != nullptr, c.profile) << c.what;
    if (c.profile) {
      EXPECT_EQ(*d.icc_profile, *c.in.icc) << c.what;
    }
    EXPECT_EQ(d.frame[0], c.in.x) << c.what;  // negative origins kept
    EXPECT_EQ(d.frame[1], c.in.y) << c.what;
    EXPECT_EQ(d.frame[2], c.in.width) << c.what;
    EXPECT_EQ(d.color_space_name, std::nullopt);
  }
  // Order kept; a frame that is not finite drops the monitor; none left is the error.
  auto two = mp::displays_from({{2, "b", 0, 0, 1, 1, {}},
                                {1, "a", std::nan(""), 0, 1, 1, {}},
                                {3, "c", 1, 0, 1, 1, {}}});
  ASSERT_TRUE(two.has_value());
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].name, "b");
  EXPECT_EQ((*two)[1].name, "c");
  EXPECT_EQ(mp::displays_from({}), mp::Reading(std::unexpected(std::string(
                                       "the display reader returned nothing"))));
}

// The root properties whose change starts a fresh reading.
TEST(DisplayProfiles, ProfilePropertyNames) {
  const std::pair<const char*, bool> cases[] = {
      {"_ICC_PROFILE", true},       {"_ICC_PROFILE_1", true},   {"_ICC_PROFILE_12", true},
      {"_ICC_PROFILE_", false},     {"_ICC_PROFILE_1a", false}, {"_ICC_PROFILE_IN_X_VERSION", false},
      {"_NET_ACTIVE_WINDOW", false}, {"", false},               {"_ICC_PROFILEX", false},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(mp::is_profile_property(name), want) << name;
}

// Sets the root window's property `name` to `bytes` as 8-bit cardinals over a connection
// of its own (xprop -set stops at 64 items: too few for a profile).
void set_root_property(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  ::Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, name.c_str(), False), XA_CARDINAL, 8,
                  PropModeReplace, bytes.data(), static_cast<int>(bytes.size()));
  XSync(d, False);
  XCloseDisplay(d);
}

TEST(DisplayProfiles, RootPropertyComesBackByteEqual) {
  const std::filesystem::path icc = "/usr/share/color/icc/sRGB.icc";
  if (!testing::VirtualX::available() || !std::filesystem::exists("/usr/bin/xprop") ||
      !std::filesystem::exists(icc))
    BREVANTO_TOOL_MISSING() << "Xvfb, xprop or icc-profiles-free missing";
  testing::VirtualX x(640, 400);
  ASSERT_FALSE(x.display().empty());
  std::ifstream in(icc, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_TRUE(mp::is_icc_profile(bytes));
  // What xprop can set (64 bytes of it) is no profile: the display is listed without one.
  std::string list;
  for (std::size_t i = 0; i < 64; ++i) list += (list.empty() ? "" : ",") + std::to_string(bytes[i]);
  ASSERT_EQ(testing::run_tool({"/usr/bin/xprop", "-display", x.display(), "-root", "-format",
                               "_ICC_PROFILE", "8c", "-set", "_ICC_PROFILE", list})
                .status,
            0);
  {
    auto answer = mp::detect_async().recv();
    ASSERT_TRUE(std::holds_alternative<mp::Reading>(answer));
    const mp::Reading& reading = std::get<mp::Reading>(answer);
    ASSERT_TRUE(reading.has_value()) << reading.error();
    ASSERT_EQ(reading->size(), 1u);
    EXPECT_EQ(reading->front().icc_profile, nullptr);
    // The colour state gets the display without a profile: the sRGB fallback.
    color_cmds::ColorState color;
    EXPECT_EQ(color.set_displays(shell::color_displays(reading)), std::nullopt);
    EXPECT_EQ(color.resolved_monitor(0).second.source, "fallback");
  }
  set_root_property("_ICC_PROFILE", bytes);
  auto answer = mp::detect_async().recv();
  ASSERT_TRUE(std::holds_alternative<mp::Reading>(answer));
  const mp::Reading& reading = std::get<mp::Reading>(answer);
  ASSERT_TRUE(reading.has_value()) << reading.error();
  ASSERT_EQ(reading->size(), 1u);
  const mp::Display& d = reading->front();
  EXPECT_EQ(d.frame[2], 640.0);
  EXPECT_EQ(d.frame[3], 400.0);
  ASSERT_NE(d.icc_profile, nullptr);
  EXPECT_TRUE(*d.icc_profile == bytes);
  // Handed to the colour state, the monitor's profile is the one in use for the display
  // the window is on (the canvas's display conversion), the same bytes.
  color_cmds::ColorState color;
  EXPECT_EQ(color.set_displays(shell::color_displays(reading)), std::nullopt);
  ASSERT_EQ(color.displays.size(), 1u);
  ASSERT_NE(color.displays[0].icc, nullptr);
  EXPECT_TRUE(*color.displays[0].icc == bytes);
  color.window_display = display_color::display_at(color.displays, {10, 10, 100, 80});
  EXPECT_EQ(color.window_display, std::optional<std::uint32_t>(d.id));
  const auto [profile, status] = color.resolved_monitor(color.window_display);
  EXPECT_NE(profile, nullptr);
  EXPECT_EQ(status.source, "auto") << status.summary();
  EXPECT_EQ(status.reason, std::nullopt) << status.summary();
  // A failed reading stays the reader's error.
  const auto failed = shell::color_displays(mp::Reading(std::unexpected(std::string("no X server"))));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "no X server");
}

// Malformed root properties, as any client may set them: the reading lists the display,
// the colour state falls back to sRGB with a reason, nothing fails.
TEST(DisplayProfiles, MalformedRootPropertiesFallBackToSrgb) {
  const std::filesystem::path icc = "/usr/share/color/icc/sRGB.icc";
  if (!testing::VirtualX::available() || !std::filesystem::exists(icc)) BREVANTO_TOOL_MISSING() << "Xvfb or icc-profiles-free missing";
  testing::VirtualX x(320, 200);
  ASSERT_FALSE(x.display().empty());
  std::ifstream in(icc, std::ios::binary);
  const std::vector<std::uint8_t> srgb{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GT(srgb.size(), 400u);
  std::vector<std::uint8_t> garbage(128);
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = std::uint8_t(i * 37 + 11);
  // Larger than any profile the colour state reads (32 MiB), set in pieces: one request
  // of that size is over the server's limit.
  const std::size_t huge = 40u << 20;
  struct Case {
    std::string what;
    std::vector<std::uint8_t> bytes;  // empty: `huge` bytes of a signed header
    bool listed_with_profile;
    std::string reason;  // a part of the fallback's reason
  };
  const std::vector<Case> cases{
      {"a truncated profile", std::vector<std::uint8_t>(srgb.begin(), srgb.begin() + 400), true,
       "the display profile can't be read: "},
      {"128 bytes of garbage", garbage, false, " has no ICC profile"},
      {"132 bytes with the signature and garbage after", profile_bytes(132), true, "the display profile can't be read: "},
      {"40 MiB", {}, true, " has no ICC profile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.bytes.empty()) {
      std::vector<std::uint8_t> piece = profile_bytes(1u << 20);
      ::Display* d = XOpenDisplay(nullptr);
      ASSERT_NE(d, nullptr);
      const Atom atom = XInternAtom(d, "_ICC_PROFILE", False);
      for (std::size_t done = 0; done < huge; done += piece.size()) {
        XChangeProperty(d, DefaultRootWindow(d), atom, XA_CARDINAL, 8, done == 0 ? PropModeReplace : PropModeAppend,
                        piece.data(), static_cast<int>(piece.size()));
        if (done == 0) std::fill_n(piece.begin(), 40, 0);
      }
      XSync(d, False);
      XCloseDisplay(d);
    } else {
      set_root_property("_ICC_PROFILE", c.bytes);
    }
    auto answer = mp::detect_async().recv();
    ASSERT_TRUE(std::holds_alternative<mp::Reading>(answer));
    const mp::Reading& reading = std::get<mp::Reading>(answer);
    ASSERT_TRUE(reading.has_value()) << reading.error();
    ASSERT_EQ(reading->size(), 1u);
    EXPECT_EQ(reading->front().icc_profile != nullptr, c.listed_with_profile);
    // Read no further than the colour state's limit and one byte more.
    if (c.bytes.empty() && reading->front().icc_profile)
      EXPECT_EQ(reading->front().icc_profile->size(), color_cmds::kMaxProfileBytes + 1);
    color_cmds::ColorState color;
    EXPECT_EQ(color.set_displays(shell::color_displays(reading)), std::nullopt);
    const auto [profile, status] = color.resolved_monitor(reading->front().id);
    EXPECT_NE(profile, nullptr);
    EXPECT_EQ(status.source, "fallback") << status.summary();
    ASSERT_TRUE(status.reason.has_value());
    EXPECT_NE(status.reason->find(c.reason), std::string::npos) << *status.reason;
  }
}

}  // namespace monitor_profile_test
}  // namespace brevanto
