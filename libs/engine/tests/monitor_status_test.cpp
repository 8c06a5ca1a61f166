// Monitor profiles: the display reading, how the profile in use for a monitor is found
// (auto, manual, fallback with its reasons), its memo, and which monitor a window is on.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cms/builtin/builtin.hpp"
#include "cms/icc/profile.hpp"
#include "engine/model/color_state.hpp"

namespace brevanto::display_color {
namespace monitor_status_test {

using color_cmds::ColorState;
using State = MonitorDetection::State;

// Builds displays in memory and runs them through ColorState, so no real monitor is needed. A
// reading goes in through set_displays, or straight into `displays` and `detection` when a test
// needs an exact state; resolved_monitor and display_statuses then pick the profile and say why.
// Several tests carry one ColorState through successive steps, so their statements depend on
// order. The frame given here is x, y, width, height, and display_at measures overlap against it.
// A null `icc` stands for a monitor that reports no profile.
Display monitor(std::uint32_t id, std::string name, SharedBytes icc, std::array<double, 4> frame = {0, 0, 100, 100}) {
  return Display{id, std::move(name), std::string("Colour LCD"), frame, std::move(icc)};
}

// Each row gets a fresh ColorState, so no remembered profile passes from one row to the next. A
// fallback row expects sRGB together with a reason; auto and manual rows expect no reason.
TEST(MonitorStatus, SourcesAndReasons) {
  const SharedBytes p3 = builtin::profile(builtin::Builtin::DisplayP3).to_bytes();
  const SharedBytes cmyk = builtin::profile(builtin::Builtin::CoatedCmyk).to_bytes();
  const struct {
    const char* what;
    std::string setting;
    State detection;
    std::vector<Display> displays;
    std::optional<std::uint32_t> id;
    std::string_view source;
    // Description of the profile actually in use, which on a fallback row is neither the monitor's
    // nor the one asked for.
    std::string profile;
    std::optional<std::string> display;
    // The name the monitor reports for its profile. In auto it stays filled even when that profile
    // is missing or unusable; with any other setting it is empty, although the display still
    // carries "Colour LCD".
    std::optional<std::string> profile_name;
    std::optional<std::string> reason;
  } rows[] = {
      {"pending", "auto", State::Pending, {}, std::nullopt, "fallback", "sRGB IEC61966-2.1", std::nullopt,
       std::nullopt, "the display profile hasn't been read yet"},
      {"unsupported", "", State::Unsupported, {}, std::nullopt, "fallback", "sRGB IEC61966-2.1", std::nullopt,
       std::nullopt, "this platform doesn't report display profiles"},
      {"monitor profile", "auto", State::Found, {monitor(7, "Left", p3)}, 7u, "auto", "Display P3", "Left",
       "Colour LCD", std::nullopt},
      {"unknown id: the first monitor", "auto", State::Found, {monitor(7, "Left", p3), monitor(8, "Right", nullptr)},
       99u, "auto", "Display P3", "Left", "Colour LCD", std::nullopt},
      {"no profile", "auto", State::Found, {monitor(8, "Right", nullptr)}, 8u, "fallback", "sRGB IEC61966-2.1",
       "Right", "Colour LCD", "Right has no ICC profile"},
      {"a CMYK profile", "auto", State::Found, {monitor(1, "M", cmyk)}, 1u, "fallback", "sRGB IEC61966-2.1", "M",
       "Colour LCD", "`" + std::string(builtin::kCoatedCmykName) + "` is a Cmyk profile, not RGB"},
      {"unreadable", "auto", State::Found, {monitor(1, "M", make_shared_bytes({1, 2, 3}))}, 1u, "fallback",
       "sRGB IEC61966-2.1", "M", "Colour LCD", "the display profile can't be read: ICC profile is truncated"},
      {"manual", "rec2020", State::Found, {monitor(1, "M", p3)}, 1u, "manual", "Rec. ITU-R BT.2020 (Brevanto)", "M",
       std::nullopt, std::nullopt},
      {"manual, capital Auto", "Auto", State::Found, {monitor(1, "M", p3)}, 1u, "fallback", "sRGB IEC61966-2.1", "M",
       std::nullopt,
       "unknown profile `Auto` (built-ins: srgb, display-p3, adobe-rgb-compat, prophoto-compat, linear-srgb, "
       "rec2020, gray-gamma-2.2, sgray, lab-d50, coated-cmyk, or a path to an .icc file)"},
      {"manual gray", "sgray", State::Found, {}, std::nullopt, "fallback", "sRGB IEC61966-2.1", std::nullopt,
       std::nullopt, "`sGray (sRGB tone curve, Brevanto)` is a Gray profile, not RGB"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ColorState cs;
    cs.settings.monitor_profile = row.setting;
    // Written directly so that a row can pair any state with any list, such as Found with no
    // displays in "manual gray"; set_displays would turn that empty list into a failure.
    cs.detection = MonitorDetection{row.detection, {}};
    cs.displays = row.displays;
    const auto [profile, status] = cs.resolved_monitor(row.id);
    // An empty setting is reported as "auto", while "Auto" is kept as typed and looked up as a
    // profile name.
    EXPECT_EQ(status.requested, row.setting.empty() ? "auto" : row.setting);
    EXPECT_EQ(status.source, row.source);
    EXPECT_EQ(status.profile, row.profile);
    EXPECT_EQ(profile->description, row.profile);
    EXPECT_EQ(status.display, row.display);
    EXPECT_EQ(status.profile_name, row.profile_name);
    EXPECT_EQ(status.reason, row.reason);
    // Sixteen hex digits and the terminating zero; the format pads with zeros, so a hash of 0x2a
    // still fills all sixteen.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(profile->content_hash()));
    EXPECT_EQ(status.fingerprint, hex);
  }
}

// The steps build on each other: a failure before any good reading gives Failed, and the same
// failure after one gives Retained with the old displays kept.
TEST(MonitorStatus, FailedReadingsAndTheirReasons) {
  ColorState cs;
  // The result is empty although the reading failed. The message comes back only in the later
  // calls, where an earlier reading is being retained.
  EXPECT_FALSE(cs.set_displays(std::vector<Display>{}));
  EXPECT_EQ(cs.detection, (MonitorDetection{State::Failed, "the platform reported no displays"}));
  auto [p, status] = cs.resolved_monitor(std::nullopt);
  EXPECT_EQ(status.reason, "the platform reported no displays");
  EXPECT_EQ(status.to_json().find("detection")->find("reason")->if_string()[0], "the platform reported no displays");

  // A monitor without a profile is still a successful reading; the missing profile matters only
  // when one is resolved.
  EXPECT_FALSE(cs.set_displays(std::vector<Display>{monitor(1, "M", nullptr)}));
  EXPECT_EQ(cs.detection.state, State::Found);
  EXPECT_EQ(cs.set_displays(std::unexpected(std::string("X server gone"))), "X server gone");
  EXPECT_EQ(cs.detection, (MonitorDetection{State::Retained, "X server gone"}));
  EXPECT_EQ(cs.displays.size(), 1u);
  // An empty list after a good reading is handled like an error, so it doesn't wipe the known
  // monitor.
  EXPECT_EQ(cs.set_displays(std::vector<Display>{}), "the platform reported no displays");
  EXPECT_EQ(cs.displays.size(), 1u);
}

TEST(MonitorStatus, JsonFormSummaryAndStatuses) {
  ColorState cs;
  EXPECT_EQ(cs.display_statuses(), json::Value(json::Array{}));
  cs.set_displays(std::vector<Display>{monitor(3, "Left", builtin::profile(builtin::Builtin::DisplayP3).to_bytes()),
                                       monitor(4, "Right", nullptr, {100, 0, 50, 50})});
  json::Value all = cs.display_statuses();
  ASSERT_EQ(all.if_array()->size(), 2u);
  const json::Value& left = (*all.if_array())[0];
  // No window display has been set yet, so no monitor is marked as main, not even the first.
  EXPECT_EQ(*left.find("main"), json::Value(false));
  EXPECT_EQ(*left.find("id"), json::Value(3));
  EXPECT_EQ(*left.find("profileName"), json::Value("Colour LCD"));
  EXPECT_EQ(*left.find("frame"), json::Value(json::Array{json::Value(0.0), json::Value(0.0), json::Value(100.0),
                                                          json::Value(100.0)}));
  const json::Value& status = *left.find("status");
  EXPECT_EQ(*status.find("source"), json::Value("auto"));
  // The key must be present and hold null, since find's result is dereferenced. The detection
  // object below differs: it leaves `reason` out when there is none.
  EXPECT_EQ(*status.find("reason"), json::Value());
  EXPECT_EQ(*status.find("detection"), json::Value(json::Object{{"state", json::Value("found")}}));
  cs.window_display = 4;
  // `left` and `status` refer into the previous value of `all`, so they must not be read after
  // this assignment.
  all = cs.display_statuses();
  EXPECT_EQ(*(*all.if_array())[1].find("main"), json::Value(true));
  EXPECT_EQ(*(*all.if_array())[1].find("status")->find("reason"), json::Value("Right has no ICC profile"));

  MonitorStatus s;
  s.source = "auto";
  s.profile = "Display P3";
  s.profile_name = "Colour LCD";
  EXPECT_EQ(s.summary(), "Colour LCD (auto)");
  s.source = "manual";
  // The profile name is still set from the auto case, yet manual shows the profile in use instead.
  EXPECT_EQ(s.summary(), "Display P3 (manual)");
  s.source = "fallback";
  s.profile = "sRGB IEC61966-2.1";
  s.reason = "M has no ICC profile";
  EXPECT_EQ(s.summary(), "sRGB IEC61966-2.1 (fallback: M has no ICC profile)");
}

TEST(MonitorStatus, TheMemoFollowsTheSettingTheMonitorAndTheBufferAndStaysBounded) {
  ColorState cs;
  SharedBytes p3 = builtin::profile(builtin::Builtin::DisplayP3).to_bytes();
  cs.set_displays(std::vector<Display>{monitor(1, "M", p3)});
  auto first = cs.resolved_monitor(1u).first;
  // Comparing addresses shows that the profile was remembered, not parsed again into an equal
  // object. Holding `first` keeps its address from being reused, which the next comparison relies
  // on.
  EXPECT_EQ(cs.resolved_monitor(1u).first.get(), first.get());
  // The same content in a new buffer is a new reading.
  cs.displays[0].icc = make_shared_bytes(*p3);
  EXPECT_NE(cs.resolved_monitor(1u).first.get(), first.get());
  cs.settings.monitor_profile = "rec2020";
  EXPECT_EQ(cs.resolved_monitor(1u).second.source, "manual");
  cs.settings.monitor_profile = "auto";
  EXPECT_EQ(cs.resolved_monitor(1u).second.source, "auto");
  // Only monitor 1 exists, so the other ids take the first monitor; forty different ids must still
  // not grow the memo past its limit.
  for (std::uint32_t i = 0; i < 40; ++i) cs.resolved_monitor(i);
  EXPECT_LE(cs.monitor_cache.entries.size(), kMonitorCacheEntries);
}

TEST(MonitorStatus, DisplayAtTakesTheLargestOverlapAndTheLaterOnATie) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The two frames share the edge x = 100. A rect at x = 50, 100 wide and 20 high, covers 50 × 20
  // of each, and the tie goes to B; moved to x = 40 it covers 60 × 20 of A against 40 × 20 of B,
  // so A wins.
  const std::vector<Display> two{monitor(1, "A", nullptr, {0, 0, 100, 100}), monitor(2, "B", nullptr, {100, 0, 100, 100})};
  const struct {
    std::array<double, 4> rect;
    // Empty when no monitor shares any area with the rect; there is no falling back to the first
    // monitor as there is for an unknown id.
    std::optional<std::uint32_t> id;
  } rows[] = {
      {{10, 10, 20, 20}, 1u},          {{150, 10, 20, 20}, 2u},
      {{50, 10, 100, 20}, 2u},         // equal overlap: the later monitor
      {{40, 10, 100, 20}, 1u},         {{300, 300, 10, 10}, std::nullopt},
      {{100, 0, 0, 50}, std::nullopt}, {{200, 0, 10, 10}, std::nullopt},  // touching edges only
      {{nan, 10, 20, 20}, 2u},         // NaN x: min and max take the monitor's edges
      {{10, 10, nan, nan}, 2u},        // NaN right and bottom: B's 100 × 90 beats A's 90 × 90
  };
  for (const auto& row : rows)
    EXPECT_EQ(display_at(two, row.rect), row.id) << row.rect[0] << "," << row.rect[1] << "," << row.rect[2];
  EXPECT_EQ(display_at({}, {0, 0, 1, 1}), std::nullopt);
}

}  // namespace monitor_status_test
}  // namespace brevanto::display_color
