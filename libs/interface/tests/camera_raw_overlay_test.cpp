// The raw development dialog's preview overlays and scopes: the clipping colours of each
// mode and when each mode applies, the proxy overlay against a numpy classification of the
// developed pixels (rebuilt only when what it shows can have changed), the colour samplers
// placed, moved and removed with the sampler tool and their readout lines, the vectorscope's
// geometry against Python's colorsys, and the master point curve edited in its box.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "base/testing/outside_tool.hpp"
#include "algo/camera_raw/settings.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/camera_raw/automation.hpp"
#include "interface/dialogs/camera_raw/dialog.hpp"
#include "interface/dialogs/camera_raw/panels/panels.hpp"
#include "interface/dialogs/camera_raw/scope/overlay.hpp"
#include "interface/dialogs/camera_raw/scope/vectorscope_view.hpp"
#include "interface/dialogs/camera_raw/window/window.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/program/host.hpp"
#include "interface/workspaces/gallery/distort_ui.hpp"
#include "raster/surface.hpp"
#include "ui/painter.hpp"
#include "ui/tests/driver.hpp"
#include "ui/textures.hpp"
#include "interface/tests/logged_rect.hpp"

namespace brevanto::interface::camera_raw_ui {
namespace {
namespace overlay_tests {

using Px = std::array<std::uint8_t, 4>;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(CameraRawOverlay, EachModeColoursClippedChannels) {
  constexpr std::uint8_t I = 225;
  const std::array<std::uint8_t, 3> bg{14, 14, 15};
  struct Case {
    Rgba p;
    ClipMode mode;
    bool shadows, highlights;
    Px want;
  };
  const Case cases[] = {
      // Highlight clipping wins where a pixel clips both ways.
      {{1.2f, 0.5f, -0.1f, 1}, ClipMode::Warnings, true, true, {I, 0, 0, 255}},
      {{1.2f, 0.5f, -0.1f, 1}, ClipMode::Warnings, true, false, {0, 0, I, 255}},
      {{1.2f, 0.5f, -0.1f, 1}, ClipMode::Warnings, false, true, {I, 0, 0, 255}},
      {{0.5f, 0.5f, 0.5f, 1}, ClipMode::Warnings, true, true, {0, 0, 0, 0}},
      {{0.5f, 0.0f, 0.5f, 1}, ClipMode::Warnings, true, false, {0, 0, I, 255}},  // 0 counts as clipped
      {{0.5f, 1.0f, 0.5f, 1}, ClipMode::Warnings, false, true, {I, 0, 0, 255}},  // so does 1
      {{0.5f, 0, 0.2f, 1}, ClipMode::ShadowView, false, false, {I, 0, I, 255}},
      {{0, 0, 0, 1}, ClipMode::ShadowView, false, false, {0, 0, 0, 255}},
      {{0.1f, 0.1f, 0.1f, 1}, ClipMode::ShadowView, false, false, {I, I, I, 255}},
      {{0.5f, 0.5f, 0.5f, 1}, ClipMode::HighlightView, false, false, {14, 14, 15, 255}},
      {{1, 0.9f, 1, 1}, ClipMode::HighlightView, false, false, {I, 0, I, 255}},
      // Transparent or not finite: transparent in every mode.
      {{2, 2, 2, 0}, ClipMode::Warnings, true, true, {0, 0, 0, 0}},
      {{0, 0, 0, -1}, ClipMode::ShadowView, true, true, {0, 0, 0, 0}},
      {{kNaN, 0.5f, 0.5f, 1}, ClipMode::HighlightView, true, true, {0, 0, 0, 0}},
      {{0.5f, kInf, 0.5f, 1}, ClipMode::Warnings, true, true, {0, 0, 0, 0}},
      {{0.5f, 0.5f, 0.5f, kInf}, ClipMode::ShadowView, true, true, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const ClipStyle style{c.mode, c.shadows, c.highlights, I, bg};
    EXPECT_EQ(clip_colour(c.p, style), c.want) << c.p[0] << " " << c.p[1] << " " << c.p[2] << " " << c.p[3] << " mode "
                                               << int(c.mode);
  }
}

TEST(CameraRawOverlay, TheModeFollowsAnAltDragOfAZoneElseTheWarnings) {
  using Z = ToneZone;
  struct Case {
    std::optional<Z> drag, slider;
    bool alt, down, shadows, highlights;
    std::optional<ClipMode> want;
  };
  const Case cases[] = {
      {Z::Blacks, {}, true, true, false, false, ClipMode::ShadowView},
      {Z::Shadows, {}, true, true, true, true, ClipMode::ShadowView},
      {Z::Exposure, {}, true, true, false, false, ClipMode::HighlightView},
      {Z::Highlights, {}, true, true, false, false, ClipMode::HighlightView},
      {{}, Z::Whites, true, true, false, false, ClipMode::HighlightView},
      {Z::Whites, Z::Blacks, true, true, false, false, ClipMode::HighlightView},  // the zone drag first
      {{}, {}, true, true, false, false, std::nullopt},                           // Alt alone
      {Z::Exposure, {}, false, true, false, false, std::nullopt},                  // a drag without Alt
      {Z::Exposure, {}, false, true, true, false, ClipMode::Warnings},             // Alt released: the warnings
      {Z::Exposure, {}, true, false, false, true, ClipMode::Warnings},             // button up
      {{}, {}, false, false, false, false, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(overlay_mode(c.drag, c.slider, c.alt, c.down, c.shadows, c.highlights), c.want)
        << c.alt << c.down << c.shadows << c.highlights;
  // The key compares the switches only in Warnings mode.
  const OverlayKey a{3, ClipMode::ShadowView, true, false, false, 0};
  EXPECT_TRUE(a.same(OverlayKey{3, ClipMode::ShadowView, false, true, false, 0}));
  EXPECT_FALSE(a.same(OverlayKey{3, ClipMode::ShadowView, true, false, true, 0}));
  const OverlayKey w{3, ClipMode::Warnings, true, false, false, 0};
  EXPECT_FALSE(w.same(OverlayKey{3, ClipMode::Warnings, true, true, false, 0}));
  EXPECT_FALSE(w.same(OverlayKey{4, ClipMode::Warnings, true, false, false, 0}));
  EXPECT_FALSE(w.same(OverlayKey{3, ClipMode::Warnings, true, false, false, 1}));
}

TEST(CameraRawSamplers, ReadoutLines) {
  const auto rgb = [](double r, double g, double b) {
    return json::Value(json::Object{{"alpha", json::Value(1.0)},
                                    {"position", json::Value(json::Array{json::Value(0.0), json::Value(0.0)})},
                                    {"space", json::Value("rgb")},
                                    {"values", json::Value(json::Array{json::Value(r), json::Value(g), json::Value(b)})}});
  };
  EXPECT_EQ(readout_text(std::nullopt), "\u2014");
  EXPECT_EQ(readout_text(rgb(255, 0, 12.4)), "R 255  G 0  B 12");
  EXPECT_EQ(readout_text(rgb(2.5, 3.5, -0.4)), "R 2  G 4  B 0");  // ties to even; no "-0"
  EXPECT_EQ(readout_text(rgb(300.7, 1e6, 0.5)), "R 301  G 1000000  B 0");
  json::Value lab = rgb(53.24, 80.09, 67.25);
  lab.if_object()->find("space")->second = json::Value("lab");
  EXPECT_EQ(readout_text(lab), "L 53.2  a 80.1  b 67.2");
  lab.if_object()->find("values")->second = json::Value(json::Array{json::Value(0.25), json::Value(-0.75), json::Value("x")});
  EXPECT_EQ(readout_text(lab), "L 0.2  a -0.8  b 0.0");  // a non-numeric entry counts as 0
  lab.if_object()->find("values")->second = json::Value(json::Array{json::Value(1.0)});
  EXPECT_EQ(readout_text(lab), "L 1.0  a 0.0  b 0.0");  // missing entries too
}

TEST(CameraRawSamplers, ClicksAddRemoveAndStopAtNine) {
  const ui::Rect image{{100, 50}, {300, 150}};  // 200 x 100 points
  std::vector<std::array<float, 2>> s;
  // Nine far apart, then a tenth refused.
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(sampler_click(s, image, {0.1f * float(i), 0.5f}, false));
  EXPECT_EQ(s.size(), 9u);
  EXPECT_FALSE(sampler_click(s, image, {0.95f, 0.05f}, false));
  EXPECT_EQ(s.size(), 9u);
  // A plain click within 12 points of one neither adds nor removes.
  EXPECT_FALSE(sampler_click(s, image, {0.1f + 11.0f / 200.0f, 0.5f}, false));
  EXPECT_EQ(s.size(), 9u);
  // An Alt-click at 12 points or more removes nothing; within, it removes that sampler.
  EXPECT_FALSE(sampler_click(s, image, {0.2f, 0.5f + 12.0f / 100.0f}, true));
  EXPECT_TRUE(sampler_click(s, image, {0.2f, 0.5f + 11.5f / 100.0f}, true));
  ASSERT_EQ(s.size(), 8u);
  EXPECT_EQ(s[2], (std::array<float, 2>{0.3f, 0.5f}));
  // Two within 12 points: the earlier in the list goes.
  std::vector<std::array<float, 2>> two{{0.5f, 0.5f}, {0.52f, 0.5f}};  // 4 points apart
  EXPECT_TRUE(sampler_click(two, image, {0.51f, 0.5f}, true));
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0], (std::array<float, 2>{0.52f, 0.5f}));
  // The press finds a sampler within 16 points.
  EXPECT_EQ(sampler_near(two, image, {204.0f + 15.0f, 100.0f}, kDragRadius), std::optional<std::size_t>(0));
  EXPECT_EQ(sampler_near(two, image, {204.0f + 16.5f, 100.0f}, kDragRadius), std::nullopt);
}

TEST(CameraRawVectorscope, HueAndSaturationEqualColorsysAndTheTargetsLieOnTheirAngles) {
  // Random colours (and greys, ties and out-of-range values) against colorsys.rgb_to_hsv.
  std::vector<std::array<float, 3>> colours{{0.5f, 0.5f, 0.2f}, {1, 1, 1}, {0, 0, 0}, {0.3f, 0.3f, 0.3f}, {1, 0, 0},
                                            {0, 1, 1},          {1.5f, -0.2f, 0.4f}, {0.2f, 0.9f, 0.9f}};
  std::uint32_t seed = 7;
  const auto rnd = [&] { return float((seed = seed * 1664525u + 1013904223u) >> 8) / float(1u << 24); };
  for (int i = 0; i < 200; ++i) colours.push_back({rnd(), rnd(), rnd()});
  std::string args;
  for (const auto& c : colours) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.9g,%.9g,%.9g ", double(c[0]), double(c[1]), double(c[2]));
    args += buf;
  }
  const auto run = testing::python_code_oracle(
      "import sys, colorsys\n"
      "for t in sys.argv[1].split():\n"
      "    r, g, b = [min(1.0, max(0.0, float(v))) for v in t.split(',')]\n"
      "    h, s, v = colorsys.rgb_to_hsv(r, g, b)\n"
      "    print(repr(h), repr(s))\n",
      {args});
  if (run.status != 0) BREVANTO_TOOL_MISSING() << "python3 not available";
  std::istringstream in(run.out);
  for (const auto& c : colours) {
    double h = 0, s = 0;
    ASSERT_TRUE(in >> h >> s);
    const auto hs = hue_saturation(c[0], c[1], c[2]);
    ASSERT_TRUE(hs);
    // colorsys gives hue 0 where red wins a tie at the top; the wrap 1 and 0 are the same hue.
    const double dh = std::min(std::abs((*hs)[0] - h), 1.0 - std::abs((*hs)[0] - h));
    EXPECT_LE(dh, std::ldexp(1.0, -20)) << c[0] << " " << c[1] << " " << c[2];
    EXPECT_LE(std::abs((*hs)[1] - s), std::ldexp(1.0, -20)) << c[0] << " " << c[1] << " " << c[2];
  }
  EXPECT_FALSE(hue_saturation(kNaN, 0, 0));
  // Red and green equal above blue: hue 1/6, the "Y" target's.
  EXPECT_NEAR((*hue_saturation(0.8f, 0.8f, 0.1f))[0], 1.0f / 6.0f, 1e-6f);
  // Red at 3 o'clock with redRight, else 100 degrees counter-clockwise (the screen's y down).
  const ui::Vec2 c{100, 100};
  const auto near = [](ui::Vec2 a, ui::Vec2 b) { return std::abs(a.x - b.x) < 1e-3f && std::abs(a.y - b.y) < 1e-3f; };
  EXPECT_TRUE(near(polar(c, 50, hue_angle(0, true)), {150, 100}));
  const float rad = 100.0f * 3.14159265f / 180.0f;
  EXPECT_TRUE(near(polar(c, 50, hue_angle(0, false)), {100 + 50 * std::cos(rad), 100 - 50 * std::sin(rad)}));
  // Yellow (1/6) 60 degrees counter-clockwise of red: above and right of the centre.
  EXPECT_TRUE(near(polar(c, 50, hue_angle(1.0f / 6.0f, true)), {125, 100 - 50 * std::sin(3.14159265f / 3)}));
  // The colours of the targets at full saturation, and grey at saturation 0.
  EXPECT_EQ(hue_colour(0, 1, 225), (std::array<std::uint8_t, 3>{225, 0, 0}));
  EXPECT_EQ(hue_colour(1.0f / 6.0f, 1, 225), (std::array<std::uint8_t, 3>{225, 225, 0}));
  EXPECT_EQ(hue_colour(0.5f, 1, 225), (std::array<std::uint8_t, 3>{0, 225, 225}));
  EXPECT_EQ(hue_colour(5.0f / 6.0f, 1, 225), (std::array<std::uint8_t, 3>{225, 0, 225}));
  EXPECT_EQ(hue_colour(0.3f, 0, 225), (std::array<std::uint8_t, 3>{225, 225, 225}));
  EXPECT_EQ(shade(200, 4, 4), 200);
  EXPECT_EQ(shade(200, 0, 0), 40);  // 0.2 x 200
  EXPECT_EQ(shade(255, 1, 4), 153);  // (0.2 + 0.8 x 0.5) x 255 = 153
  EXPECT_EQ(square_half(30), 0.7f);
  EXPECT_EQ(square_half(1000), 3.0f);
  EXPECT_FLOAT_EQ(square_half(126), 2.0f);
}

// An sRGB document whose pixel (x, y) is (x / (w - 1) x 1.25 - 0.1, y / (h - 1), 0.3)
// stored as 8 bits (so red clips at both ends), opened in the dialog.
std::unique_ptr<BrevantoApp> opened(std::int32_t w, std::int32_t h) {
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  Document d = Document::with_background("photo", std::uint32_t(w), std::uint32_t(h), ColorMode::Rgb, SampleType::U8,
                                         Color{ColorMode::Rgb, {1.0f, 1.0f, 1.0f, 0.0f}, 1.0f});
  Surface* s = d.layers[0].content.get_if<LayerContent::Raster>();
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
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

// The dialog drawn over the driver's 640 x 480 screen.
struct Rig {
  std::unique_ptr<BrevantoApp> app;
  ui::PaintRecorder recorder;
  std::vector<ui::TextureUpload> uploads;
  ui::driver::Driver drv{[this](ui::Ui& ui) {
    recorder.clear();
    (void)window_content(ui, st(), ui::Rect{{0, 0}, {640, 480}}, false);
  }};
  Rig(std::int32_t w, std::int32_t h) : app(opened(w, h)) { drv.ctx.set_paint_recorder(&recorder); }
  CameraRawUi& st() { return state_of(*app); }
  CameraRawDialog& d() { return *st().dialog; }
  void frame(std::vector<ui::Event> events = {}) {
    ui::FullOutput out = drv.frame(std::move(events));
    for (ui::TextureUpload& u : out.textures.set) uploads.push_back(std::move(u));
  }
  std::size_t uploads_of(std::uint64_t id) const {
    std::size_t n = 0;
    for (const ui::TextureUpload& u : uploads) n += u.id == id ? 1 : 0;
    return n;
  }
  std::vector<std::uint8_t> last_upload(std::uint64_t id) const {
    for (auto it = uploads.rbegin(); it != uploads.rend(); ++it)
      if (it->id == id) return *it->rgba;
    return {};
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const ui::Shape& s : recorder.shapes)
      if (s.kind == ui::Shape::Kind::Text) out.push_back(s.text);
    return out;
  }
};

// The numpy classification of float RGBA pixels in Warnings mode.
std::optional<std::vector<std::uint8_t>> numpy_warnings(const std::vector<Rgba>& pixels, bool shadows, bool highlights) {
  testing::TempDir dir;
  const auto in = dir.path / "px.f32", out = dir.path / "out.u8";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size() * 16));
  const auto run = testing::python_code_oracle(
      "import sys, numpy as np\n"
      "a = np.fromfile(sys.argv[1], dtype=np.float32).reshape(-1, 4)\n"
      "sh, hi = sys.argv[3] == '1', sys.argv[4] == '1'\n"
      "ok = np.isfinite(a).all(axis=1) & (a[:, 3] > 0)\n"
      "high = ok & (a[:, :3] >= 1).any(axis=1) & hi\n"
      "low = ok & ~high & (a[:, :3] <= 0).any(axis=1) & sh\n"
      "o = np.zeros((len(a), 4), np.uint8)\n"
      "o[high] = [225, 0, 0, 255]\n"
      "o[low] = [0, 0, 225, 255]\n"
      "o.tofile(sys.argv[2])\n",
      {in.string(), out.string(), shadows ? "1" : "0", highlights ? "1" : "0"});
  if (run.status != 0) return std::nullopt;
  std::ifstream f(out, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TEST(CameraRawOverlay, TheProxyOverlayIsNumpysClassificationRebuiltOnlyForANewKey) {
  Rig rig(600, 400);  // fitted smaller than its proxy: no detail preview
  rig.d().settings.exposure = 0.7f;  // brightens the right part past 1
  rig.d().dirty = true;
  rig.frame();
  EXPECT_FALSE(rig.drv.ctx.textures().find(kClippingTexture));  // no warning on: no overlay
  EXPECT_FALSE(rig.d().scope.overlay_key);
  rig.st().scope.highlights = true;
  rig.st().scope.shadows = true;
  rig.frame();
  const auto tex = rig.drv.ctx.textures().find(kClippingTexture);
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->width, 600u);
  EXPECT_EQ(tex->height, 400u);
  EXPECT_FALSE(rig.d().detail->shown);
  ASSERT_TRUE(rig.d().scope.overlay_key);
  EXPECT_EQ(rig.d().scope.overlay_key->revision, rig.d().preview_revision);
  const auto want = numpy_warnings(rig.d().developed, true, true);
  if (!want) BREVANTO_TOOL_MISSING() << "python3 with numpy not available";
  const std::vector<std::uint8_t> got = rig.last_upload(tex->id);
  ASSERT_EQ(got.size(), want->size());
  EXPECT_TRUE(got == *want);
  std::size_t red = 0, blue = 0;
  for (std::size_t i = 0; i < got.size(); i += 4) red += got[i] == 225, blue += got[i + 2] == 225;
  EXPECT_GT(red, 0u);
  EXPECT_GT(blue, 0u);  // the top row's green is 0
  // The overlay is drawn over the image rectangle.
  bool drawn = false;
  for (const ui::Shape& s : rig.recorder.shapes)
    drawn = drawn || (s.kind == ui::Shape::Kind::Image && s.texture == tex->id && s.rect == *rig.d().scope.preview_rect);
  EXPECT_TRUE(drawn);
  // An unchanged frame reuses it; a switch, Before and a new revision rebuild it once each.
  const std::size_t built = rig.uploads_of(tex->id);
  rig.frame();
  EXPECT_EQ(rig.uploads_of(tex->id), built);
  rig.st().scope.shadows = false;
  rig.frame();
  EXPECT_EQ(rig.uploads_of(tex->id), built + 1);
  EXPECT_TRUE(rig.last_upload(tex->id) == *numpy_warnings(rig.d().developed, false, true));
  rig.d().before = true;
  rig.frame();
  EXPECT_EQ(rig.uploads_of(tex->id), built + 2);
  EXPECT_TRUE(rig.last_upload(tex->id) == *numpy_warnings(rig.d().proxy, false, true));
  rig.frame();
  EXPECT_EQ(rig.uploads_of(tex->id), built + 2);
  rig.d().before = false;
  rig.d().settings.exposure = 0.2f;
  rig.d().dirty = true;
  rig.frame();
  EXPECT_EQ(rig.uploads_of(tex->id), built + 3);
  EXPECT_EQ(rig.d().scope.overlay_key->revision, rig.d().preview_revision);
  // With both warnings off nothing is uploaded and the key keeps its value.
  const OverlayKey kept = *rig.d().scope.overlay_key;
  rig.st().scope.highlights = false;
  rig.d().settings.exposure = 0.3f;
  rig.d().dirty = true;
  rig.frame();
  EXPECT_EQ(rig.uploads_of(tex->id), built + 3);
  EXPECT_TRUE(rig.d().scope.overlay_key->same(kept));
}

TEST(CameraRawSamplers, TheToolPlacesMovesAndRemovesSamplersWhoseReadoutsArePainted) {
  Rig rig(90, 60);
  rig.frame();
  rig.frame();
  ASSERT_TRUE(rig.d().scope.preview_rect);
  const ui::Rect image = *rig.d().scope.preview_rect;
  const auto at = [&](float u, float v) { return ui::Vec2{image.min.x + image.width() * u, image.min.y + image.height() * v}; };
  // Without the tool a click zooms instead; with it (S) the click places a sampler there.
  rig.frame({ui::driver::key_down(ui::Key::S), ui::driver::key_up(ui::Key::S)});
  ASSERT_TRUE(rig.st().scope.sampler_tool);
  rig.frame(ui::driver::click_at(at(0.25f, 0.5f)));
  rig.frame();
  ASSERT_EQ(rig.st().scope.samplers.size(), 1u);
  EXPECT_NEAR(rig.st().scope.samplers[0][0], 0.25f, 1.0f / image.width());
  EXPECT_NEAR(rig.st().scope.samplers[0][1], 0.5f, 1.0f / image.height());
  EXPECT_FALSE(rig.st().preview.zoom);  // the click did not zoom
  // Its readout line, the engine's pixel x 255, is painted with its number.
  const auto readout = rig.d().readout(rig.st().scope.samplers[0], false);
  ASSERT_TRUE(readout);
  const std::string line = "1  " + readout_text(readout);
  const std::vector<std::string> texts = rig.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line;
  const Rgba px = *rig.d().pixel(rig.st().scope.samplers[0]);
  EXPECT_EQ(line, "1  R " + std::to_string(int(std::nearbyint(px[0] * 255))) + "  G " +
                      std::to_string(int(std::nearbyint(px[1] * 255))) + "  B " + std::to_string(int(std::nearbyint(px[2] * 255))));
  // A drag from near it moves it; a press far away moves nothing.
  rig.drv.pause();
  const ui::Vec2 from = at(0.25f, 0.5f) + ui::Vec2{5, 0}, to = at(0.75f, 0.25f);
  rig.frame({ui::driver::move_to(from), ui::driver::press(from)});
  rig.frame({ui::driver::move_to(from + ui::Vec2{10, 0})});
  rig.frame({ui::driver::move_to(to)});
  rig.frame({ui::driver::release(to)});
  ASSERT_EQ(rig.st().scope.samplers.size(), 1u);
  EXPECT_NEAR(rig.st().scope.samplers[0][0], 0.75f, 1.0f / image.width());
  EXPECT_NEAR(rig.st().scope.samplers[0][1], 0.25f, 1.0f / image.height());
  EXPECT_FALSE(rig.d().scope.dragged_sampler);
  rig.drv.pause();
  const ui::Vec2 far = at(0.1f, 0.9f);
  rig.frame({ui::driver::move_to(far), ui::driver::press(far)});
  rig.frame({ui::driver::move_to(far + ui::Vec2{20, -20})});
  rig.frame({ui::driver::release(far + ui::Vec2{20, -20})});
  ASSERT_EQ(rig.st().scope.samplers.size(), 1u);
  EXPECT_NEAR(rig.st().scope.samplers[0][0], 0.75f, 1.0f / image.width());
  // Lab readouts are painted once the scope says so.
  rig.st().scope.lab = true;
  rig.frame();
  const std::string lab = "1  " + readout_text(rig.d().readout(rig.st().scope.samplers[0], true));
  EXPECT_EQ(lab.substr(0, 5), "1  L ");
  const std::vector<std::string> lab_texts = rig.texts();
  EXPECT_NE(std::find(lab_texts.begin(), lab_texts.end(), lab), lab_texts.end()) << lab;
  // An Alt-click on it removes it.
  rig.drv.pause();
  rig.drv.modifiers = ui::Modifiers{.alt = true};
  rig.frame(ui::driver::click_at(at(0.75f, 0.25f) + ui::Vec2{3, 3}));
  rig.frame();
  rig.drv.modifiers = {};
  EXPECT_TRUE(rig.st().scope.samplers.empty());
}

TEST(CameraRawScopes, TheVectorscopeIsDrawnUnderTheHistogramAndReported) {
  Rig rig(90, 60);
  rig.frame();
  EXPECT_FALSE(rig.d().scope.vectorscope_rect);
  rig.st().scope.vectorscope = true;
  rig.frame();
  ASSERT_TRUE(rig.d().scope.vectorscope_rect);
  ASSERT_TRUE(rig.d().scope.vectorscope);  // computed for the frame
  EXPECT_EQ(rig.d().scope.vectorscope->samples, 90u * 60u);
  const ui::Rect box = *rig.d().scope.vectorscope_rect;
  EXPECT_GE(box.height(), 100.0f);
  EXPECT_LE(box.height(), 220.0f);
  // The six target letters are drawn.
  const std::vector<std::string> texts = rig.texts();
  for (const char* letter : {"R", "Y", "G", "C", "B", "M"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), letter), texts.end()) << letter;
  // The state report carries the rectangle.
  const json::Value report = describe(rig.d(), rig.st());
  const json::Array* r = report.find("vectorscopeRect")->if_array();
  ASSERT_TRUE(r && r->size() == 4);
  EXPECT_EQ((*r)[0].if_number()->as_f64(), double(box.min.x));
  // Floating: the side column keeps a strip and the scopes move to their own window.
  rig.st().scope.floating = true;
  rig.frame();
  rig.frame();
  ASSERT_TRUE(rig.st().scope.floating_rect);
  ASSERT_TRUE(rig.d().scope.vectorscope_rect);
  EXPECT_GE(rig.d().scope.vectorscope_rect->min.x, (*rig.st().scope.floating_rect)[0]);
  EXPECT_LE(rig.d().scope.vectorscope_rect->max.x, (*rig.st().scope.floating_rect)[2]);
}

TEST(CameraRawPanels, TheCurveBoxAddsMovesAndRemovesMasterCurvePoints) {
  auto app = opened(40, 30);
  CameraRawDialog& d = *state_of(*app).dialog;
  bool changed = false;
  std::optional<ToneZone> zone;
  PanelLog log;
  ui::driver::Driver drv([&](ui::Ui& ui) {
    log.text.clear();
    panels(ui, d, changed, zone, &log);
  });
  const auto find = [&](const std::string& name) -> std::optional<ui::Rect> {
    const std::size_t k = log.text.find("widget \"" + name + "\" at ");
    if (k == std::string::npos) return std::nullopt;
    const auto r = interface_test::read_logged_rect(std::string_view(log.text).substr(k + name.size() + 13));
    if (!r) return std::nullopt;
    return ui::Rect{{(*r)[0], (*r)[1]}, {(*r)[0] + (*r)[2], (*r)[1] + (*r)[3]}};
  };
  drv.frame();
  // The Light section is open, the Curve section closed: no box.
  EXPECT_FALSE(d.curve_rect);
  // Collapse Light, open Curve.
  ASSERT_TRUE(find("section/Light"));
  drv.frame(ui::driver::click_at(find("section/Light")->center()));
  drv.frame();
  drv.pause();
  ASSERT_TRUE(find("section/Curve"));
  drv.frame(ui::driver::click_at(find("section/Curve")->center()));
  drv.frame();
  drv.frame();
  ASSERT_TRUE(d.curve_rect);
  const ui::Rect box = *d.curve_rect;
  EXPECT_EQ(box.width(), box.height());
  EXPECT_LE(box.width(), 260.0f);
  EXPECT_TRUE(d.settings.point_curve.empty());  // an unedited curve stays empty
  // A click at the box's centre inserts (128, 128) between the implied ends.
  changed = false;
  drv.pause();
  const ui::Vec2 mid = box.center();
  drv.frame({ui::driver::move_to(mid), ui::driver::press(mid)});
  drv.frame({ui::driver::release(mid)});
  drv.frame();
  EXPECT_TRUE(changed);
  ASSERT_EQ(d.settings.point_curve.size(), 3u);
  EXPECT_EQ(d.settings.point_curve[0], (camera_raw::CurvePoint{0, 0}));
  EXPECT_NEAR(d.settings.point_curve[1][0], 127.5f, 1.0f);
  EXPECT_NEAR(d.settings.point_curve[1][1], 127.5f, 1.0f);
  EXPECT_EQ(d.settings.point_curve[2], (camera_raw::CurvePoint{255, 255}));
  EXPECT_EQ(d.curve_state.selected, std::optional<std::size_t>(1));
  EXPECT_TRUE(d.settings.validate());
  // Dragging it up raises its output.
  drv.pause();
  const ui::Vec2 up{mid.x, mid.y - box.height() * 0.25f};
  drv.frame({ui::driver::move_to(mid), ui::driver::press(mid)});
  drv.frame({ui::driver::move_to({mid.x, mid.y - 10})});
  drv.frame({ui::driver::move_to(up)});
  drv.frame({ui::driver::release(up)});
  drv.frame();
  ASSERT_EQ(d.settings.point_curve.size(), 3u);
  EXPECT_NEAR(d.settings.point_curve[1][1], 191.0f, 2.0f);
  // Dragged well outside the box, the inner point is removed.
  drv.pause();
  const ui::Vec2 held{box.min.x + box.width() * d.settings.point_curve[1][0] / 255.0f,
                      box.max.y - box.height() * d.settings.point_curve[1][1] / 255.0f};
  const ui::Vec2 out{box.max.x + 40, held.y};
  drv.frame({ui::driver::move_to(held), ui::driver::press(held)});
  drv.frame({ui::driver::move_to({held.x + 10, held.y})});
  drv.frame({ui::driver::move_to(out)});
  drv.frame({ui::driver::release(out)});
  drv.frame();
  EXPECT_EQ(d.settings.point_curve.size(), 2u);
  EXPECT_FALSE(d.curve_state.selected);
}

}  // namespace overlay_tests
}  // namespace
}  // namespace brevanto::interface::camera_raw_ui
