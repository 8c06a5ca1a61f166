// The raw development dialog's tone histogram arithmetic: the zones across its width, a drag
// across half the plot, the smoothing that leaves the end bins alone and the scale, the
// automation "tone" change, and the scope settings remembered in the preferences.
#include <gtest/gtest.h>

#include <limits>

#include "base/testing/outside_tool.hpp"
#include "algo/camera_raw/settings.hpp"
#include "base/json.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/camera_raw/automation.hpp"
#include "interface/dialogs/camera_raw/dialog.hpp"
#include "interface/dialogs/camera_raw/scope/tone.hpp"
#include "interface/program/host.hpp"

namespace brevanto::interface::camera_raw_ui {
namespace {

// Exercises the dialog's arithmetic with plain calls first, then its stateful parts through a
// headless app. The tone tests feed in small inputs whose results can be worked out by hand. The
// later tests get their app from `opened`, which builds a gradient document, opens the dialog on
// it and returns the app owning both. They then work on the dialog held in that app's state, so
// the app has to outlive every reference taken from it. Lab readouts are judged against an
// external colour tool, and the vectorscope by its sample count and revision.
TEST(CameraRawTone, ZonesSplitThePlotAtTheirBoundaries) {
  struct Case {
    float t;
    ToneZone z;
  };
  // Each boundary is tested just below and exactly on it, which fixes that a boundary belongs to
  // the zone on its right: 0.0999 is still Blacks, 0.1 is Shadows. Positions off the plot fall
  // into the nearest end zone, and NaN into Blacks.
  const Case cases[] = {{0.0f, ToneZone::Blacks},      {0.0999f, ToneZone::Blacks},    {0.1f, ToneZone::Shadows},
                        {0.2499f, ToneZone::Shadows},  {0.25f, ToneZone::Exposure},    {0.7499f, ToneZone::Exposure},
                        {0.75f, ToneZone::Highlights}, {0.8999f, ToneZone::Highlights}, {0.9f, ToneZone::Whites},
                        {1.0f, ToneZone::Whites},      {-3.0f, ToneZone::Blacks},      {7.0f, ToneZone::Whites},
                        {std::numeric_limits<float>::quiet_NaN(), ToneZone::Blacks}};
  for (const Case& c : cases) EXPECT_EQ(zone_at(c.t), c.z) << c.t;
}

TEST(CameraRawTone, AHalfWidthDragMovesExposureByFiveAndTheOthersByAHundred) {
  // The arguments are the zone, the value at the press, the press and current x, and the plot
  // width. Moving 100 of 200 is half a width, so Exposure runs at 10 per full width and the other
  // zones at 200.
  EXPECT_FLOAT_EQ(drag_value(ToneZone::Exposure, 0, 100, 200, 200), 5.0f);
  EXPECT_FLOAT_EQ(drag_value(ToneZone::Exposure, 0, 100, 150, 200), 2.5f);
  EXPECT_FLOAT_EQ(drag_value(ToneZone::Blacks, 0, 100, 200, 200), 100.0f);
  EXPECT_FLOAT_EQ(drag_value(ToneZone::Exposure, 0, 300, 100, 200), -5.0f);  // a full width left stops at -5
  EXPECT_FLOAT_EQ(drag_value(ToneZone::Blacks, 0, 300, 100, 200), -100.0f);
  // With no movement and a width of 0 the quotient would be 0 / 0, a NaN; the minimum width keeps
  // the starting 20.
  EXPECT_FLOAT_EQ(drag_value(ToneZone::Whites, 20, 0, 0, 0), 20.0f);         // width taken as at least 1
  camera_raw::CameraRaw s;
  // The zone's setting comes back as a reference, so the assignment must land in the settings
  // themselves.
  zone_setting(s, ToneZone::Highlights) = 7;
  EXPECT_EQ(s.highlights, 7.0f);
}

TEST(CameraRawTone, SmoothingLeavesTheEndBinsAloneAndScalesByTheInnerPeak) {
  std::array<std::uint64_t, 256> bins{};
  // The end bins are far larger than the inner ones, so any leak from them into the smoothing or
  // the scale would show in the results.
  bins[0] = 1000;
  bins[255] = 500;
  bins[1] = 16;
  bins[128] = 160;
  const auto s = smoothed(bins);
  EXPECT_EQ(s[0], 1000.0);
  EXPECT_EQ(s[255], 500.0);
  // Bin 1's neighbours 0 and -1 clamp to bin 1: (1 + 4) * 16 + 6 * 16 + 4 * 0 + 1 * 0 over 16.
  EXPECT_DOUBLE_EQ(s[1], (16.0 * (1 + 4 + 6)) / 16.0);
  // The weights are 1, 4, 6, 4, 1 over 16. The lone 160 keeps 6/16 of itself, which is 60, and
  // gives 1/16, which is 10, to the bin two places away.
  EXPECT_DOUBLE_EQ(s[128], 160.0 * 6 / 16);
  EXPECT_DOUBLE_EQ(s[126], 160.0 / 16);
  const std::array<std::array<double, 256>, 3> three{s, smoothed({}), smoothed({})};
  // The tallest inner bin is 60 after smoothing, so the divisor is 66, a tenth of headroom above
  // the peak. Counting bin 0 would give 1100.
  EXPECT_DOUBLE_EQ(divisor(three), 1.1 * (160.0 * 6 / 16));  // the end bins do not count
  std::array<std::uint64_t, 256> clipped{};
  // With counts in an end bin only, the inner peak is 0 and the end bin's 40 is used instead,
  // giving 44. Three empty histograms give 1, so dividing by the result stays defined.
  clipped[255] = 40;
  EXPECT_DOUBLE_EQ(divisor({smoothed(clipped), smoothed({}), smoothed({})}), 44.0);
  EXPECT_DOUBLE_EQ(divisor({smoothed({}), smoothed({}), smoothed({})}), 1.0);
}

TEST(CameraRawTone, TheAutomationToneChange) {
  camera_raw::CameraRaw s;
  // A delta adds to the current setting, so the start matters: 30 - 200 is -170, held at -100.
  // Reset wins over a delta in the same change, giving 0 and not 70.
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
  // 1e39 is beyond the range of a float, and it is refused even beside a reset that would
  // otherwise make the delta irrelevant. A null delta or a false reset counts as no instruction at
  // all.
  for (const char* bad : {R"({"zone": "shadows"})", R"({"zone": "shadows", "reset": false})",
                          R"({"zone": "shadows", "delta": 1e39, "reset": true})", R"({"zone": "shadows", "delta": null})"})
    EXPECT_EQ(tone_change(*json::parse(bad), s).error(), "tone requires finite delta or reset=true") << bad;
  EXPECT_NE(tone_change(*json::parse(R"({"zone": "mids", "delta": 1})"), s).error().find("expected one of"), std::string::npos);
  EXPECT_NE(tone_change(*json::parse(R"({"delta": 1})"), s).error().find("zone"), std::string::npos);
  EXPECT_NE(tone_change(*json::parse(R"({"zone": "whites", "delta": 1, "x": 1})"), s).error().find("x"), std::string::npos);
  // A bare number is neither the object form nor the positional array form.
  EXPECT_NE(tone_change(json::Value(3), s).error().find("struct Change"), std::string::npos);
}

TEST(CameraRawTone, ScopeSettingsAreRememberedWithoutSamplersOrTheVectorscope) {
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  CameraRawUi& st = state_of(*app);
  st.scope.shadows = true;
  st.scope.samplers = {{0.5f, 0.5f}};
  st.scope.vectorscope = true;
  // Taken before the first call, so the checks below count only the changes that `persist` makes.
  const std::uint64_t revision = app->session->prefs_revision;
  persist(*app, true);  // a button held: nothing yet
  EXPECT_FALSE(app->session->prefs->dialogs.contains("filter.cameraRaw.scope"));
  persist(*app, false);
  ASSERT_TRUE(app->session->prefs->dialogs.contains("filter.cameraRaw.scope"));
  const json::Value& stored = app->session->prefs->dialogs.at("filter.cameraRaw.scope");
  EXPECT_EQ(*stored.find("shadows"), json::Value(true));
  // Both keys are still written, but with an empty list and false in place of the live values set
  // above.
  EXPECT_TRUE(stored.find("samplers")->if_array()->empty());
  EXPECT_EQ(*stored.find("vectorscope"), json::Value(false));
  EXPECT_EQ(app->session->prefs_revision, revision + 1);
  persist(*app, false);  // unchanged: the revision stays
  EXPECT_EQ(app->session->prefs_revision, revision + 1);
}

}  // namespace
}  // namespace brevanto::interface::camera_raw_ui

#include <cstdio>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/workspaces/gallery/distort_ui.hpp"
#include "raster/surface.hpp"

namespace brevanto::interface::camera_raw_ui {
namespace {
namespace readouts {

// An sRGB document of w x h whose pixel (x, y) is (x / (w - 1), y / (h - 1), 0.3), opened in
// the dialog.
std::unique_ptr<BrevantoApp> opened(std::int32_t w, std::int32_t h) {
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  Document d = Document::with_background("photo", std::uint32_t(w), std::uint32_t(h), ColorMode::Rgb, SampleType::U8,
                                         Color{ColorMode::Rgb, {1.0f, 1.0f, 1.0f, 0.0f}, 1.0f});
  // This points into the document's own layer, so the pixels must be written before the document
  // is moved into the session.
  Surface* s = d.layers[0].content.get_if<LayerContent::Raster>();
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      // The divisions need a width and height of at least 2. The last column and row then reach
      // exactly 1.0, and the span passes only as many of the four values as the surface has
      // channels.
      const std::vector<float> px{float(x) / float(w - 1), float(y) / float(h - 1), 0.3f, 1.0f};
      s->write_pixel(x, y, std::span<const float>(px.data(), s->channels()));
    }
  (void)app->session->add_document(std::move(d));
  document_area::sync_views(*app);
  auto px = distort_ui::active_pixels(*app);
  EXPECT_TRUE(px);
  EXPECT_FALSE(open_pixels(*app, nullptr, px->layer, px->surface, camera_raw::CameraRaw{}, MaskSource::None, CameraRawTarget{}));
  return app;
}

TEST(CameraRawReadouts, LabReadoutsAreWithinHalfADeltaEOfTransicc) {
  auto app = opened(64, 32);
  CameraRawDialog& d = *state_of(*app).dialog;
  int checked = 0;
  for (float u : {0.0f, 0.3f, 0.55f, 1.0f})
    for (float v : {0.0f, 0.5f, 1.0f}) {
      const auto rgb = d.readout({u, v}, false);
      const auto lab = d.readout({u, v}, true);
      ASSERT_TRUE(rgb && lab);
      EXPECT_EQ(*lab->find("space"), json::Value("lab"));
      const json::Array& rv = *rgb->find("values")->if_array();
      const json::Array& lv = *lab->find("values")->if_array();
      char cmd[200];
      // The RGB readout, in 0 to 255, is the tool's input. Intent 1 is relative colorimetric, -b
      // adds black point compensation and -n keeps the output to bare numbers.
      std::snprintf(cmd, sizeof cmd, "echo '%.6f %.6f %.6f' | transicc -t1 -b -i'*sRGB' -o'*Lab' -n 2>/dev/null",
                    rv[0].if_number()->as_f64(), rv[1].if_number()->as_f64(), rv[2].if_number()->as_f64());
      std::FILE* pipe = popen(cmd, "r");
      ASSERT_NE(pipe, nullptr);
      double L = 0, a = 0, b = 0;
      const int n = std::fscanf(pipe, "%lf %lf %lf", &L, &a, &b);
      pclose(pipe);
      // `popen` succeeds once the shell starts, even if the tool is absent, so a missing tool
      // shows only here, as fewer than three numbers read.
      if (n != 3) BREVANTO_TOOL_MISSING() << "transicc (liblcms2-utils) not installed";
      // The plain distance in Lab, the 1976 colour difference.
      const double dE = std::hypot(lv[0].if_number()->as_f64() - L, lv[1].if_number()->as_f64() - a, lv[2].if_number()->as_f64() - b);
      EXPECT_LT(dE, 0.5) << u << "," << v << ": " << json::write_compact(*lab) << " vs " << L << " " << a << " " << b;
      ++checked;
    }
  // Four u by three v positions, confirming that each one was compared.
  EXPECT_EQ(checked, 12);
  // The RGB readout is the value times 255, unclamped; a point outside 0..1 has none.
  const auto last = d.readout({1.0f, 1.0f}, false);
  const json::Array& top = *last->find("values")->if_array();
  EXPECT_EQ(top[0], json::Value(255.0));
  EXPECT_EQ(top[1], json::Value(255.0));
  EXPECT_NEAR(top[2].if_number()->as_f64(), 77.0, 1e-4);  // 0.3 stored in 8 bits as 77 / 255
  EXPECT_FALSE(d.readout({1.0001f, 0.0f}, false));
  EXPECT_FALSE(d.readout({std::numeric_limits<float>::quiet_NaN(), 0.0f}, false));
  // Negative zero compares equal to zero, so it counts as inside the range.
  EXPECT_TRUE(d.readout({-0.0f, 0.0f}, false));
}

TEST(CameraRawReadouts, TheVectorscopeSamplesEveryGthPixel) {
  struct Case {
    std::int32_t w, h;
    std::uint64_t samples;
  };
  // 8192 pixels or fewer: all; 8193 to 32768: every second row and column.
  const Case cases[] = {{128, 64, 8192}, {129, 64, 65 * 32}, {256, 128, 128 * 64}, {300, 200, 100 * 67}};
  // The step applies to both axes and a partial step still counts: 129 x 64 at step 2 gives 65 x
  // 32, and 300 x 200 at step 3 gives 100 x 67.
  for (const Case& c : cases) {
    auto app = opened(c.w, c.h);
    CameraRawDialog& d = *state_of(*app).dialog;
    d.ensure_scope(false);
    ASSERT_TRUE(d.scope.vectorscope);
    EXPECT_EQ(d.scope.vectorscope->samples, c.samples) << c.w << "x" << c.h;
    // Opening the dialog computes no scope, so the first request makes revision 1.
    EXPECT_EQ(d.scope.scope_revision, 1u);
    d.ensure_scope(false);  // current: not computed again
    EXPECT_EQ(d.scope.scope_revision, 1u);
    // Switching the region makes the stored scope out of date, so it is computed again although
    // the pixels are unchanged.
    d.ensure_scope(true);   // the selected region without a selection counts nothing
    EXPECT_EQ(d.scope.vectorscope->samples, 0u);
    EXPECT_EQ(d.scope.scope_revision, 2u);
  }
}

}  // namespace readouts
}  // namespace
}  // namespace brevanto::interface::camera_raw_ui
