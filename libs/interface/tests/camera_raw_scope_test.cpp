// The raw development dialog's tone histogram arithmetic: the zones across its width, a drag
// across half the plot, the smoothing that leaves the end bins alone and the scale, the
// automation "tone" change, and the scope settings remembered in the preferences.
#include <gtest/gtest.h>

#include <limits>

#include "algo/camera_raw/settings.hpp"
#include "base/json.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/app.hpp"
#include "interface/camera_raw/automation.hpp"
#include "interface/camera_raw/dialog.hpp"
#include "interface/camera_raw/scope/tone.hpp"
#include "interface/host.hpp"

namespace brevanto::interface::camera_raw_ui {
namespace {

TEST(CameraRawTone, ZonesSplitThePlotAtTheirBoundaries) {
  struct Case {
    float t;
    ToneZone z;
  };
  const Case cases[] = {{0.0f, ToneZone::Blacks},      {0.0999f, ToneZone::Blacks},    {0.1f, ToneZone::Shadows},
                        {0.2499f, ToneZone::Shadows},  {0.25f, ToneZone::Exposure},    {0.7499f, ToneZone::Exposure},
                        {0.75f, ToneZone::Highlights}, {0.8999f, ToneZone::Highlights}, {0.9f, ToneZone::Whites},
                        {1.0f, ToneZone::Whites},      {-3.0f, ToneZone::Blacks},      {7.0f, ToneZone::Whites},
                        {std::numeric_limits<float>::quiet_NaN(), ToneZone::Blacks}};
  for (const Case& c : cases) EXPECT_EQ(zone_at(c.t), c.z) << c.t;
}

TEST(CameraRawTone, AHalfWidthDragMovesExposureByFiveAndTheOthersByAHundred) {
  EXPECT_FLOAT_EQ(drag_value(ToneZone::Exposure, 0, 100, 200, 200), 5.0f);
  EXPECT_FLOAT_EQ(drag_value(ToneZone::Exposure, 0, 100, 150, 200), 2.5f);
  EXPECT_FLOAT_EQ(drag_value(ToneZone::Blacks, 0, 100, 200, 200), 100.0f);
  EXPECT_FLOAT_EQ(drag_value(ToneZone::Exposure, 0, 300, 100, 200), -5.0f);  // a full width left stops at -5
  EXPECT_FLOAT_EQ(drag_value(ToneZone::Blacks, 0, 300, 100, 200), -100.0f);
  EXPECT_FLOAT_EQ(drag_value(ToneZone::Whites, 20, 0, 0, 0), 20.0f);         // width taken as at least 1
  camera_raw::CameraRaw s;
  zone_setting(s, ToneZone::Highlights) = 7;
  EXPECT_EQ(s.highlights, 7.0f);
}

TEST(CameraRawTone, SmoothingLeavesTheEndBinsAloneAndScalesByTheInnerPeak) {
  std::array<std::uint64_t, 256> bins{};
  bins[0] = 1000;
  bins[255] = 500;
  bins[1] = 16;
  bins[128] = 160;
  const auto s = smoothed(bins);
  EXPECT_EQ(s[0], 1000.0);
  EXPECT_EQ(s[255], 500.0);
  // Bin 1's neighbours 0 and -1 clamp to bin 1: (1 + 4) * 16 + 6 * 16 + 4 * 0 + 1 * 0 over 16.
  EXPECT_DOUBLE_EQ(s[1], (16.0 * (1 + 4 + 6)) / 16.0);
  EXPECT_DOUBLE_EQ(s[128], 160.0 * 6 / 16);
  EXPECT_DOUBLE_EQ(s[126], 160.0 / 16);
  const std::array<std::array<double, 256>, 3> three{s, smoothed({}), smoothed({})};
  EXPECT_DOUBLE_EQ(divisor(three), 1.1 * (160.0 * 6 / 16));  // the end bins do not count
  std::array<std::uint64_t, 256> clipped{};
  clipped[255] = 40;
  EXPECT_DOUBLE_EQ(divisor({smoothed(clipped), smoothed({}), smoothed({})}), 44.0);
  EXPECT_DOUBLE_EQ(divisor({smoothed({}), smoothed({}), smoothed({})}), 1.0);
}

TEST(CameraRawTone, TheAutomationToneChange) {
  camera_raw::CameraRaw s;
  s.whites = 30;
  struct Case {
    const char* change;
    ToneZone zone;
    float value;
  };
  const Case ok[] = {{R"({"zone": "whites", "reset": true, "delta": 40})", ToneZone::Whites, 0.0f},
                     {R"({"zone": "exposure", "delta": 9})", ToneZone::Exposure, 5.0f},
                     {R"({"zone": "whites", "delta": -200})", ToneZone::Whites, -100.0f},
                     {R"({"zone": "blacks", "reset": true})", ToneZone::Blacks, 0.0f},
                     {R"(["highlights", 12.5])", ToneZone::Highlights, 12.5f}};
  for (const Case& c : ok) {
    auto r = tone_change(*json::parse(c.change), s);
    ASSERT_TRUE(r) << c.change << ": " << r.error();
    EXPECT_EQ(r->zone, c.zone) << c.change;
    EXPECT_EQ(r->value, c.value) << c.change;
  }
  for (const char* bad : {R"({"zone": "shadows"})", R"({"zone": "shadows", "reset": false})",
                          R"({"zone": "shadows", "delta": 1e39, "reset": true})", R"({"zone": "shadows", "delta": null})"})
    EXPECT_EQ(tone_change(*json::parse(bad), s).error(), "tone requires finite delta or reset=true") << bad;
  EXPECT_NE(tone_change(*json::parse(R"({"zone": "mids", "delta": 1})"), s).error().find("expected one of"), std::string::npos);
  EXPECT_NE(tone_change(*json::parse(R"({"delta": 1})"), s).error().find("zone"), std::string::npos);
  EXPECT_NE(tone_change(*json::parse(R"({"zone": "whites", "delta": 1, "x": 1})"), s).error().find("x"), std::string::npos);
  EXPECT_NE(tone_change(json::Value(3), s).error().find("struct Change"), std::string::npos);
}

TEST(CameraRawTone, ScopeSettingsAreRememberedWithoutSamplersOrTheVectorscope) {
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  CameraRawUi& st = state_of(*app);
  st.scope.shadows = true;
  st.scope.samplers = {{0.5f, 0.5f}};
  st.scope.vectorscope = true;
  const std::uint64_t revision = app->session->prefs_revision;
  persist(*app, true);  // a button held: nothing yet
  EXPECT_FALSE(app->session->prefs->dialogs.contains("filter.cameraRaw.scope"));
  persist(*app, false);
  ASSERT_TRUE(app->session->prefs->dialogs.contains("filter.cameraRaw.scope"));
  const json::Value& stored = app->session->prefs->dialogs.at("filter.cameraRaw.scope");
  EXPECT_EQ(*stored.find("shadows"), json::Value(true));
  EXPECT_TRUE(stored.find("samplers")->if_array()->empty());
  EXPECT_EQ(*stored.find("vectorscope"), json::Value(false));
  EXPECT_EQ(app->session->prefs_revision, revision + 1);
  persist(*app, false);  // unchanged: the revision stays
  EXPECT_EQ(app->session->prefs_revision, revision + 1);
}

}  // namespace
}  // namespace brevanto::interface::camera_raw_ui
