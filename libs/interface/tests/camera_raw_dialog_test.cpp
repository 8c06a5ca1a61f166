// The raw development dialog: its panel rows against the settings record's JSON keys and
// Python's colorsys band colours, the settings it commits, the render of its proxy (the
// coverage blend, the proxy's pixel scale, the before image rebuilt only for a new display
// conversion, the saturating revision), and the dialog opened, drawn headless, cancelled and
// committed on an application's document.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <sstream>

#include "base/testing/outside_tool.hpp"
#include "algo/camera_raw/develop.hpp"
#include "algo/camera_raw/settings.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "engine/jobs/jobs.hpp"
#include "io/raw/raw_import.hpp"
#include "raw/tests/dng_writer.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/display_color/canvas_display.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/camera_raw/dialog.hpp"
#include "interface/dialogs/camera_raw/panels/panel_rows.hpp"
#include "interface/dialogs/camera_raw/raw_open.hpp"
#include "interface/dialogs/camera_raw/window/window.hpp"
#include "interface/dialogs/host/dialog_host.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/program/host.hpp"
#include "interface/dialogs/prompts/mismatch/mismatch.hpp"
#include "interface/workspaces/gallery/distort_ui.hpp"
#include "raster/surface.hpp"
#include "ui/tests/driver.hpp"
#include "ui/textures.hpp"

namespace brevanto::interface::camera_raw_ui {
namespace {

using camera_raw::CameraRaw;

TEST(CameraRawPanels, OneRowPerEditedMemberWithItsKeyRangeAndStops) {
  // Every keyed row writes exactly the member its key names: set through the row, the
  // record's JSON shows the new value under that key and nowhere else.
  std::set<std::string> keys;
  const json::Value base = camera_raw::to_json(CameraRaw{});
  for (const PanelRow& row : panel_rows()) {
    if (row.member == nullptr) continue;
    EXPECT_TRUE(keys.insert(std::string(row.key)).second) << row.key;
    CameraRaw r;
    row.member(r) = 7.25f;
    const json::Value j = camera_raw::to_json(r);
    for (const auto& [k, v] : *j.if_object()) {
      if (k == row.key)
        EXPECT_EQ(v, json::Value(7.25)) << k;
      else
        EXPECT_EQ(v, base.if_object()->at(k)) << row.label << " also wrote " << k;
    }
    EXPECT_LT(row.min, row.max) << row.key;
  }
  // The keyed rows, the three mixer tables, the four wheels, the vignette style and the
  // point curve: 44 of the record's 50 members; the other six have no control.
  for (const char* k : {"hslHue", "hslSat", "hslLum", "vignetteStyle", "pointCurve"}) keys.insert(k);
  for (const WheelRow& w : wheels()) keys.insert(std::string(w.key));
  EXPECT_EQ(keys.size(), 44u);
  std::set<std::string> rest;
  for (const auto& [k, v] : *base.if_object())
    if (!keys.contains(k)) rest.insert(k);
  EXPECT_EQ(rest, (std::set<std::string>{"curveSplits", "pixelScale", "pointCurveBlue", "pointCurveGreen",
                                         "pointCurveRed", "seed"}));
  // The rows of the table that are not -100..100, and the ramps.
  struct Want {
    std::string_view key;
    float min, max;
    Stops stops;
  };
  const Want wants[] = {{"exposure", -5, 5, Stops::None},           {"temperature", -100, 100, Stops::Temperature},
                        {"tint", -100, 100, Stops::Tint},            {"vignetteMidpoint", 0, 100, Stops::None},
                        {"vignetteHighlights", 0, 100, Stops::None}, {"grainSize", 0, 100, Stops::None},
                        {"sharpenAmount", 0, 150, Stops::None},      {"sharpenRadius", 0.5f, 3, Stops::None},
                        {"gradeBlending", 0, 100, Stops::None},      {"noiseColorDetail", 0, 100, Stops::None},
                        {"contrast", -100, 100, Stops::None}};
  for (const Want& w : wants) {
    const auto it = std::find_if(panel_rows().begin(), panel_rows().end(), [&](const PanelRow& r) { return r.key == w.key; });
    ASSERT_NE(it, panel_rows().end()) << w.key;
    EXPECT_EQ(it->min, w.min) << w.key;
    EXPECT_EQ(it->max, w.max) << w.key;
    EXPECT_EQ(it->stops, w.stops) << w.key;
  }
  EXPECT_EQ(stops_of(Stops::Temperature).size(), 3u);
  EXPECT_EQ(stops_of(Stops::Tint)[2], ui::Color32::opaque(210, 80, 200));
  EXPECT_EQ(sections().size(), 7u);
  EXPECT_TRUE(sections()[0].starts_open);
  for (std::size_t i = 1; i < sections().size(); ++i) EXPECT_FALSE(sections()[i].starts_open);
}

TEST(CameraRawPanels, BandColoursAreColorsysHsvTimes220) {
  std::string angles;
  for (const Band& b : bands()) angles += std::to_string(b.hue) + " ";
  const auto run = testing::python_code_oracle(
      "import sys, colorsys\n"
      "for a in sys.argv[1].split():\n"
      "    print(*[min(255, int(c * 220)) for c in colorsys.hsv_to_rgb(float(a) / 360.0, 1.0, 1.0)])\n",
      {angles});
  if (run.status != 0) BREVANTO_TOOL_MISSING() << "python3 not available";
  std::istringstream in(run.out);
  for (const Band& b : bands()) {
    int r = 0, g = 0, bl = 0;
    ASSERT_TRUE(in >> r >> g >> bl);
    EXPECT_EQ(b.colour, ui::Color32::opaque(std::uint8_t(r), std::uint8_t(g), std::uint8_t(bl))) << b.label;
  }
  EXPECT_EQ(bands()[1].colour, ui::Color32::opaque(220, 110, 0));
  EXPECT_EQ(bands()[6].colour, ui::Color32::opaque(110, 0, 220));
}

TEST(CameraRawDialog, NonDefaultsNotesAndTheFiniteCheck) {
  EXPECT_TRUE(non_defaults(CameraRaw{}).empty());
  CameraRaw s;
  s.pixel_scale = 0.25f;
  EXPECT_TRUE(non_defaults(s).empty());
  s.exposure = 0.5f;
  s.grade_shadows.hue = 30;
  s.point_curve = {{0, 0}, {255, 200}};
  const json::Object n = non_defaults(s);
  EXPECT_EQ(json::write_compact(json::Value(n)),
            R"({"exposure":0.5,"gradeShadows":{"hue":30.0,"lum":0.0,"sat":0.0},"pointCurve":[[0.0,0.0],[255.0,200.0]]})");
  const std::vector<std::string> w{"a", "raw developed with default settings (as shot)", "b"};
  EXPECT_EQ(without_develop_note(w), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(finite_check(CameraRaw{}));
  // {"exposure": 1e39} reads as infinity; a commit refuses it instead of storing null.
  auto big = CameraRaw::deserialize(*json::parse(R"({"exposure": 1e39})"));
  ASSERT_TRUE(big);
  const auto why = finite_check(*big);
  ASSERT_TRUE(why);
  EXPECT_EQ(why->rfind("bad Riveza Voz settings: ", 0), 0u) << *why;
  EXPECT_NE(why->find("exposure"), std::string::npos) << *why;
}

// A dialog over a small proxy without an application.
CameraRawDialog bare(std::uint64_t w, std::uint64_t h, std::uint64_t source_w) {
  CameraRawDialog d;
  d.proxy_size = {w, h};
  d.source_size = {source_w, h * source_w / w};
  for (std::uint64_t i = 0; i < w * h; ++i)
    d.proxy.push_back({float(i % 7) / 7.0f, float(i % 5) / 5.0f, 0.3f + float(i % 3) / 10.0f, 1.0f});
  return d;
}

TEST(CameraRawDialog, RenderDevelopsTheProxyAtItsScaleAndBlendsThroughTheCoverage) {
  CameraRawDialog d = bare(40, 30, 160);
  d.settings.exposure = 0.8f;
  d.settings.sharpen_amount = 100;
  d.settings.clarity = 40;
  d.render(nullptr);
  EXPECT_FALSE(d.dirty);
  EXPECT_EQ(d.preview_revision, 1u);
  // The same develop with pixelScale 40 / 160, computed in f32.
  std::vector<Rgba> want = d.proxy;
  CameraRaw s = d.settings;
  s.pixel_scale = 0.25f;
  ASSERT_TRUE(camera_raw::develop(want, 40, 30, s, false));
  EXPECT_EQ(d.developed, want);
  EXPECT_EQ(d.after_histogram, histogram::RgbHistogram::from_rgba(want));
  // Weights 0 give the proxy itself; a short coverage blends only the pixels it covers.
  d.coverage = std::vector<float>(d.proxy.size(), 0.0f);
  d.render(nullptr);
  EXPECT_EQ(d.developed, d.proxy);
  d.coverage = std::vector<float>(10, 0.5f);
  d.render(nullptr);
  for (std::size_t i = 0; i < d.proxy.size(); ++i)
    for (int c = 0; c < 4; ++c) {
      const float full = want[i][c];
      const float expect = i < 10 ? d.proxy[i][c] + (full - d.proxy[i][c]) * 0.5f : full;
      ASSERT_EQ(d.developed[i][c], expect) << i << " " << c;
    }
  // A source narrower than the proxy, or of width 0, develops at scale 1.
  CameraRawDialog narrow = bare(8, 4, 0);
  narrow.settings.sharpen_amount = 120;
  narrow.render(nullptr);
  std::vector<Rgba> one = narrow.proxy;
  CameraRaw t = narrow.settings;
  t.pixel_scale = 1;
  ASSERT_TRUE(camera_raw::develop(one, 8, 4, t, false));
  EXPECT_EQ(narrow.developed, one);
  // The revision saturates.
  d.preview_revision = std::numeric_limits<std::uint64_t>::max();
  d.render(nullptr);
  EXPECT_EQ(d.preview_revision, std::numeric_limits<std::uint64_t>::max());
}

TEST(CameraRawDialog, TheBeforeImageIsRebuiltOnlyForANewDisplayConversion) {
  ui::TextureManager textures;
  CameraRawDialog d = bare(16, 12, 16);
  d.render(&textures);
  ASSERT_TRUE(d.after_texture && d.before_texture);
  const auto before = textures.info(*d.before_texture)->version, after = textures.info(*d.after_texture)->version;
  d.settings.exposure = 1;
  d.render(&textures);
  EXPECT_EQ(textures.info(*d.before_texture)->version, before);
  EXPECT_GT(textures.info(*d.after_texture)->version, after);
  EXPECT_EQ(textures.find(kAfterTexture)->id, *d.after_texture);  // replaced in place
  auto display = std::make_shared<display_color::CanvasDisplay>();
  display->signature = 77;
  d.display = display;
  d.render(&textures);
  EXPECT_GT(textures.info(*d.before_texture)->version, before);
  EXPECT_EQ(d.before_revision, 77u);
  EXPECT_EQ(textures.count(), 2u);
}

// An application with one 120 x 90 RGB document whose layer holds a gradient.
// File contents as the raw development dialog keeps them.
std::shared_ptr<const std::vector<std::uint8_t>> bytes(std::initializer_list<std::uint8_t> b) {
  return std::make_shared<const std::vector<std::uint8_t>>(b);
}

struct AppRig {
  std::unique_ptr<BrevantoApp> app;
  AppRig() {
    app = create_app(std::make_unique<Session>(), Services{}, Seams{});
    Document d = Document::with_background("photo", 120, 90, ColorMode::Rgb, SampleType::U8,
                                           Color{ColorMode::Rgb, {1.0f, 1.0f, 1.0f, 0.0f}, 1.0f});
    Surface* s = d.layers[0].content.get_if<LayerContent::Raster>();
    for (std::int32_t y = 0; y < 90; ++y)
      for (std::int32_t x = 0; x < 120; ++x) {
        const std::vector<float> px{float(x) / 119.0f, float(y) / 89.0f, 0.4f, 1.0f};
        s->write_pixel(x, y, std::span<const float>(px.data(), s->channels()));
      }
    (void)app->session->add_document(std::move(d));
    document_area::sync_views(*app);
  }
  CameraRawUi& st() { return state_of(*app); }
};

TEST(CameraRawDialog, OpensOnTheActiveLayerAndDrawsHeadless) {
  AppRig rig;
  auto px = distort_ui::active_pixels(*rig.app);
  ASSERT_TRUE(px) << px.error();
  ASSERT_FALSE(open_pixels(*rig.app, nullptr, px->layer, px->surface, CameraRaw{}, MaskSource::Selection,
                           CameraRawTarget{}));
  CameraRawUi& st = rig.st();
  ASSERT_TRUE(st.dialog);
  EXPECT_EQ(st.dialog->window_title(), "Riveza Voz Filter (Background)");
  EXPECT_EQ(st.dialog->source_size, (std::array<std::uint64_t, 2>{120, 90}));
  EXPECT_EQ(st.dialog->proxy_size, (std::array<std::uint64_t, 2>{120, 90}));
  EXPECT_FALSE(st.dialog->coverage);
  EXPECT_EQ(st.dialog->preview_revision, 1u);
  EXPECT_EQ(st.dialog->panel_state, 1u);
  EXPECT_EQ(st.preview, CameraRawPreviewState{});
  // Drawn: the preview area of the 640 x 480 window, the textures, the button row.
  std::optional<std::string_view> answer;
  ui::driver::Driver drv([&](ui::Ui& ui) {
    if (auto a = window_content(ui, st, ui::Rect{{0, 0}, {640, 480}}, false)) answer = a;
  });
  (void)drv.frame();
  (void)drv.frame();
  ASSERT_TRUE(st.dialog->viewport_rect);
  EXPECT_EQ(st.dialog->viewport_rect->min.x, 16.0f);
  EXPECT_EQ(st.dialog->viewport_rect->min.y, 46.0f);
  EXPECT_TRUE(drv.ctx.textures().find(kAfterTexture));
  EXPECT_TRUE(drv.ctx.textures().find(kBeforeTexture));
  // A settings change renders again at the next frame.
  st.dialog->settings.exposure = 1.0f;
  st.dialog->dirty = true;
  (void)drv.frame();
  EXPECT_EQ(st.dialog->preview_revision, 3u);  // the opening's, the first frame's texture upload, this one
  EXPECT_FALSE(answer);
  cancel(*rig.app);
  EXPECT_FALSE(st.dialog);
  EXPECT_EQ(rig.app->session->docs.size(), 1u);  // only a raw document being opened closes
}

// The zoom list is wide enough for its longest entry: "Fit in View" shows whole beside the
// arrow, not cut to "Fit in Vie".
TEST(CameraRawDialog, TheZoomListShowsFitInViewWhole) {
  AppRig rig;
  auto px = distort_ui::active_pixels(*rig.app);
  ASSERT_TRUE(px) << px.error();
  ASSERT_FALSE(open_pixels(*rig.app, nullptr, px->layer, px->surface, CameraRaw{}, MaskSource::Selection,
                           CameraRawTarget{}));
  CameraRawUi& st = rig.st();
  ui::driver::Driver drv([&](ui::Ui& ui) {
    // A 1000 x 700 window whose toolbar, below the preview, lies on the driver's screen.
    (void)window_content(ui, st, ui::Rect{{0, -250}, {1000, 450}}, false);
  });
  (void)drv.frame();
  std::vector<ui::Rect> shown;
  std::string labels;
  for (const ui::AccessNode& n : drv.frame().accessibility) {
    labels += n.label + "; ";
    if (n.label == "Fit in View") shown.push_back(n.rect);
  }
  // The "Fit in View" button, 84 wide, and the zoom list showing the fitted zoom.
  ASSERT_EQ(shown.size(), 2u) << labels;
  const ui::Rect list = shown[0].width() == 84.0f ? shown[1] : shown[0];
  // Wider than the 80 points that cut the text, and no wider than the text, the arrow
  // and the frame's padding need.
  EXPECT_GT(list.width(), 80.0f);
  EXPECT_LT(list.width(), 120.0f);
  cancel(*rig.app);
}

TEST(CameraRawDialog, AWrongOpeningKeepsTheDialogThatWasOpen) {
  AppRig rig;
  auto px = distort_ui::active_pixels(*rig.app);
  ASSERT_TRUE(px);
  ASSERT_FALSE(open_pixels(*rig.app, nullptr, px->layer, px->surface, CameraRaw{}, MaskSource::None, CameraRawTarget{}));
  EXPECT_EQ(open_smart_filter(*rig.app, nullptr, px->layer, 0), "the layer is not a smart object");
  EXPECT_TRUE(rig.st().dialog);
  CameraRawUi& st = rig.st();
  // The raw road without a raw file.
  st.dialog->target = CameraRawTarget{CameraRawTarget::Kind::Raw, 0};
  EXPECT_EQ(commit(*rig.app).error(), "no raw file is being opened");
  EXPECT_TRUE(st.dialog);
  st.dialog->target = CameraRawTarget{};
  st.dialog->settings.exposure = std::numeric_limits<float>::infinity();
  EXPECT_EQ(commit(*rig.app).error().rfind("bad Riveza Voz settings: ", 0), 0u);
  EXPECT_TRUE(st.dialog);
  cancel(*rig.app);
  EXPECT_EQ(commit(*rig.app).error(), "Riveza Voz isn't open");
}

TEST(CameraRawDialog, CancellingARawOpeningClosesItsDocument) {
  AppRig rig;
  queue_open_dialog(*rig.app, "shot.dng", std::string("/nowhere/shot.dng"), nullptr);
  ASSERT_TRUE(rig.st().pending_raw_open);
  take_pending(*rig.app, nullptr);
  CameraRawUi& st = rig.st();
  ASSERT_TRUE(st.dialog);
  EXPECT_FALSE(st.pending_raw_open);
  EXPECT_EQ(st.dialog->window_title(), "Riveza Voz (shot.dng)");
  EXPECT_EQ(st.dialog->target.kind, CameraRawTarget::Kind::Raw);
  cancel(*rig.app);
  EXPECT_TRUE(rig.app->session->docs.empty());
  EXPECT_EQ(rig.app->ui.status, "Cancelled opening shot.dng");
  EXPECT_FALSE(rig.app->ui.status_is_error);
  // A raw document closed before its dialog could open.
  AppRig other;
  queue_open_dialog(*other.app, "gone.dng", std::nullopt, bytes({1, 2, 3}));
  (void)other.app->session->close(0);
  take_pending(*other.app, nullptr);
  EXPECT_FALSE(other.st().dialog);
  EXPECT_EQ(other.app->ui.status, "the raw document was closed");
  EXPECT_TRUE(other.app->ui.status_is_error);
}

// A raw file whose colour profile the colour settings ask about: its development dialog
// waits until the profile prompt is answered, drawn in the same frames as the dialog host
// draws the prompt (the program aborted in the toolkit when the dialog's window first
// appeared in the prompt's first frame).
TEST(CameraRawDialog, ARawOpeningWaitsForTheProfilePromptOfTheSameFile) {
  AppRig rig;
  const std::uint64_t doc = rig.app->session->docs[0].doc->id.value;
  queue_open_dialog(*rig.app, "shot.dng", std::nullopt, bytes({1, 2, 3}));
  const auto report = json::parse(R"({"embedded": "ProPhoto RGB", "working": "sRGB IEC61966-2.1", "mismatch": true,
                                       "policy": "preserve", "action": "kept", "ask": true})");
  ASSERT_TRUE(report);
  const std::uint64_t prompt = prefs_ui::open_mismatch(*rig.app, *report, doc);
  ui::driver::Driver drv([&](ui::Ui& ui) {
    dialogs::show(*rig.app, ui);
    show(*rig.app, ui);
  });
  for (int i = 0; i < 4; ++i) (void)drv.frame();
  EXPECT_FALSE(rig.st().dialog) << "the dialog opened over the prompt";
  EXPECT_TRUE(rig.st().pending_raw_open);
  EXPECT_EQ(rig.app->ui.dialogs.size(), 1u);
  ASSERT_TRUE(dialogs::cancel(*rig.app, prompt));
  for (int i = 0; i < 3; ++i) (void)drv.frame();
  ASSERT_TRUE(rig.st().dialog);
  EXPECT_FALSE(rig.st().pending_raw_open);
  EXPECT_EQ(rig.st().dialog->window_title(), "Riveza Voz (shot.dng)");
  EXPECT_EQ(rig.st().dialog->target.kind, CameraRawTarget::Kind::Raw);
}

TEST(CameraRawDialog, OkWithoutARawStageChangeFiltersInPlaceAndMarksClean) {
  AppRig rig;
  queue_open_dialog(*rig.app, "shot.dng", std::nullopt, bytes({1, 2, 3}));
  take_pending(*rig.app, nullptr);
  CameraRawUi& st = rig.st();
  ASSERT_TRUE(st.dialog);
  rig.app->session->docs[0].revision += 3;  // the opening's state counts as modified
  // Defaults: no filter, the document counts as unmodified.
  auto r = commit(*rig.app);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::write_compact(*r), R"({"document":0,"redeveloped":false})");
  EXPECT_FALSE(rig.app->session->docs[0].modified());
  EXPECT_FALSE(st.dialog);
}

}  // namespace
}  // namespace brevanto::interface::camera_raw_ui

namespace brevanto::interface::camera_raw_ui {
namespace {
namespace raw_road {

namespace fs = std::filesystem;

// A DNG opened as the active document with default development, queued for the dialog.
struct RawRig {
  std::unique_ptr<BrevantoApp> app;
  raw_test::Bytes dng;
  bool ok = false;
  RawRig() {
    app = create_app(std::make_unique<Session>(), Services{}, Seams{});
    raw_test::DngSpec spec;
    spec.width = 64, spec.height = 48;
    dng = raw_test::make_dng(spec);
    auto opened = io::raw::import_raw_tuned("shot.dng", dng, {});
    if (!opened) return;
    (void)app->session->add_document(std::move(opened->result.document), std::string("/nowhere/shot.dng"));
    document_area::sync_views(*app);
    queue_open_dialog(*app, "shot.dng", std::nullopt, std::make_shared<const raw_test::Bytes>(dng));
    take_pending(*app, nullptr);
    ok = state_of(*app).dialog.has_value();
  }
};

TEST(CameraRawRawOpen, ExposureRedevelopsIntoTheSameTabAndTheFilterFollowsWithout) {
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background ? "background" : "synchronous");
    RawRig rig;
    ASSERT_TRUE(rig.ok);
    rig.app->background_jobs = background;
    Session& s = *rig.app->session;
    // A second tab before the raw one: the new document takes the raw document's place.
    (void)s.add_document(Document::create("other", 8, 8, ColorMode::Rgb, SampleType::U8));
    ASSERT_TRUE(s.move_document(1, 0));
    const DocId raw = s.docs[1].doc->id;
    CameraRawUi& st = state_of(*rig.app);
    st.dialog->settings.exposure = 1;
    st.dialog->settings.contrast = 20;
    auto r = commit(*rig.app);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(st.dialog);
    if (background) {
      ASSERT_TRUE(st.pending_redevelop);
      EXPECT_EQ(rig.app->ui.status, "Developing shot.dng");
      const auto job = r->find("job");
      ASSERT_TRUE(job && job->if_number());
      (void)s.wait_job(*job->if_number()->as_u64());
      bool handled = false;
      for (const JobEvent& e : s.poll_jobs()) handled = handled || on_redevelop_event(*rig.app, e);
      ASSERT_TRUE(handled);
      // The filter that follows ran as a job of its own; its end marks the document clean.
      if (st.pending_redevelop) {
        EXPECT_TRUE(st.pending_redevelop->apply_only);
        (void)s.wait_job(st.pending_redevelop->job);
        for (const JobEvent& e : s.poll_jobs()) (void)on_redevelop_event(*rig.app, e);
      }
      EXPECT_EQ(rig.app->ui.status, "Opened shot.dng");
    } else {
      EXPECT_EQ(*r->find("redeveloped"), json::Value(true));
      const json::Value* filter = r->find("filter");
      ASSERT_NE(filter, nullptr) << json::write_compact(*r);
    }
    ASSERT_EQ(s.docs.size(), 2u);
    EXPECT_NE(s.docs[1].doc->id, raw);  // replaced
    EXPECT_EQ(s.docs[1].path, std::optional<std::string>("/nowhere/shot.dng"));
    EXPECT_FALSE(s.docs[1].modified());
    // The development carried the exposure: the layer equals a tuned development at +1 EV
    // with the contrast applied as the filter (exposure 0 there).
    auto want = io::raw::import_raw_tuned("shot.dng", rig.dng, {0, 0, 1});
    ASSERT_TRUE(want);
    Session engine;
    engine.add_document(std::move(want->result.document));
    ASSERT_TRUE(engine.dispatch("filter.cameraRaw", *json::parse(R"({"contrast": 20})"), false));
    const Surface* got = s.docs[1].doc->layers[0].content.get_if<LayerContent::Raster>();
    const Surface* exp = engine.active_state()->doc->layers[0].content.get_if<LayerContent::Raster>();
    ASSERT_TRUE(got && exp);
    for (std::int32_t y = 0; y < 48; y += 5)
      for (std::int32_t x = 0; x < 64; x += 5) ASSERT_EQ(got->rgba(x, y), exp->rgba(x, y)) << x << "," << y;
  }
}

// A raw file opened with a setting that the filter applies counts as unmodified, and so
// again after an edit and its undo, as any opened file does: the filtered state is the
// one the file stands for.
TEST(CameraRawRawOpen, AnUndoBackToTheFilteredOpeningCountsAsUnmodified) {
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background ? "background" : "synchronous");
    RawRig rig;
    ASSERT_TRUE(rig.ok);
    rig.app->background_jobs = background;
    Session& s = *rig.app->session;
    CameraRawUi& st = state_of(*rig.app);
    st.dialog->settings.contrast = 20;
    auto r = commit(*rig.app);
    ASSERT_TRUE(r) << r.error();
    if (st.pending_redevelop) {
      ASSERT_TRUE(st.pending_redevelop->apply_only);
      (void)s.wait_job(st.pending_redevelop->job);
      for (const JobEvent& e : s.poll_jobs()) (void)on_redevelop_event(*rig.app, e);
    }
    ASSERT_EQ(s.docs.size(), 1u);
    ASSERT_EQ(s.docs[0].history.entries(), (std::vector<std::string>{"Open", "Riveza Voz Filter"}));
    EXPECT_FALSE(s.docs[0].modified());
    ASSERT_TRUE(s.dispatch("image.adjustments.invert", json::Value(json::Object{}), false));
    EXPECT_TRUE(s.docs[0].modified());
    ASSERT_TRUE(s.dispatch("edit.undo", json::Value(json::Object{}), false));
    EXPECT_FALSE(s.docs[0].modified()) << "undone back to the state the file opened in";
  }
}

TEST(CameraRawRawOpen, ARawDocumentEditedDuringItsRedevelopIsKept) {
  RawRig rig;
  ASSERT_TRUE(rig.ok);
  rig.app->background_jobs = true;
  Session& s = *rig.app->session;
  const DocId raw = s.docs[0].doc->id;
  CameraRawUi& st = state_of(*rig.app);
  st.dialog->settings.exposure = 0.5f;
  auto r = commit(*rig.app);
  ASSERT_TRUE(r) << r.error();
  s.docs[0].revision += 1;  // an edit made while the job runs
  (void)s.wait_job(*r->find("job")->if_number()->as_u64());
  for (const JobEvent& e : s.poll_jobs()) (void)on_redevelop_event(*rig.app, e);
  ASSERT_EQ(s.docs.size(), 2u);
  EXPECT_EQ(s.docs[0].doc->id, raw);  // kept, with its edit
  EXPECT_TRUE(s.docs[0].modified());
  EXPECT_FALSE(s.docs[1].path);  // the developed one joins as a new tab without the file
}

TEST(CameraRawRawOpen, AnUnreadableSourceFailsWithItsPath) {
  RawRig rig;
  ASSERT_TRUE(rig.ok);
  rig.app->background_jobs = false;
  CameraRawUi& st = state_of(*rig.app);
  // The raw file named by a path, which is a folder: refused before a byte is read.
  testing::TempDir dir;
  st.dialog->opening_raw->bytes.reset();
  st.dialog->opening_raw->path = dir.path.string();
  st.dialog->settings.exposure = 1;
  auto r = commit(*rig.app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind(dir.path.string() + ": ", 0), 0u) << r.error();
  EXPECT_TRUE(st.dialog);  // stays open
  // A FIFO never blocks the re-develop: only regular files are read.
  const fs::path fifo = dir.path / "shot.dng";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  st.dialog->opening_raw->path = fifo.string();
  r = commit(*rig.app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind(fifo.string() + ": ", 0), 0u) << r.error();
  // Without bytes or path, even the exposure goes through the filter.
  st.dialog->opening_raw->path.reset();
  r = commit(*rig.app);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r->find("redeveloped"), json::Value(false));
  EXPECT_NE(r->find("filter"), nullptr);
}

}  // namespace raw_road
}  // namespace
}  // namespace brevanto::interface::camera_raw_ui
