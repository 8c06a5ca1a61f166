// The Liquify workspace without a window and in headless frames: the options and their
// remembered form, opening (field step, brush size, the field's size bound), the history
// (an open stroke committed, the redo limit, rebuilds equal to a replay), the brush and
// lasso input on a test clock (the build-up of the tools that act in place, Alt at the
// press, the lasso's closing), the automation verbs and the report, the freeze overlay's
// texels and its sampling within the texture limit, the key table, the view's zoom bounds
// and the full-resolution preview, and the commit that runs "filter.liquify" and keeps the
// session when the command refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/program/host.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/services.hpp"
#include "interface/kit/thumbnails/texture_cache.hpp"
#include "interface/workspaces/gallery/distort_ui.hpp"
#include "interface/workspaces/gallery/gallery_preview.hpp"
#include "interface/workspaces/gallery/gallery_window.hpp"
#include "interface/workspaces/liquify/liquify_model.hpp"
#include "interface/workspaces/liquify/liquify_ui.hpp"
#include "raster/surface.hpp"
#include "ui/output.hpp"
#include "ui/tests/driver.hpp"
#include "interface/tests/job_waits.hpp"

namespace brevanto::interface::liquify_ui {
namespace {

using K = PointerEvent::Kind;
using T = LiquifyTool;

json::Value parsed(std::string_view t) {
  auto v = json::parse(t);
  EXPECT_TRUE(v) << t;
  return v ? *v : json::Value();
}

Surface stripes(std::int32_t w, std::int32_t h) {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  for (std::int32_t x = 0; x < w; ++x) {
    const float v = (x / 3) % 2 ? 0.9f : 0.1f;
    s.fill_rect(Rect{x, 0, x + 1, h}, std::array<float, 4>{v, 0.4f, 1 - v, 1});
  }
  return s;
}

// A session over a w x h layer of stripes on a test clock that the test moves.
struct Rig {
  double t = 1000;
  LiquifyDialog d;
  explicit Rig(std::int32_t w = 120, std::int32_t h = 90, std::optional<json::Value> remembered = std::nullopt) {
    OpenInputs in;
    in.source = stripes(w, h);
    in.layer = LayerId{42};
    in.layer_name = "A";
    in.width = w;
    in.height = h;
    in.remembered = std::move(remembered);
    auto opened = open_dialog(std::move(in));
    EXPECT_TRUE(opened.has_value());
    d = std::move(*opened);
    d.clock = [this] { return t; };
  }
  void press(double x, double y, bool alt = false, float p = 1) { d.pointer({K::Press, p, x, y}, alt); }
  void move(double x, double y) { d.pointer({K::Move, 1, x, y}, false); }
  void release(double x, double y) { d.pointer({K::Release, 1, x, y}, false); }
  // One canvas frame 1/60 s after the last, its events handed to the session.
  std::size_t frame(const CanvasFrame& f) {
    t += 1000.0 / 60.0;
    bool again = false;
    const std::vector<PointerEvent> events = d.frame_events(f, again);
    for (const PointerEvent& e : events) d.pointer(e, false);
    return events.size();
  }
};

liquify::LiquifyField replayed(const LiquifyDialog& d) {
  return liquify::LiquifyField::from_strokes(d.doc_rect, d.strokes, d.mesh_step).value();
}

// ---- Options ------------------------------------------------------------------------------

TEST(LiquifyWorkspace, OptionsApplyAndRoundTrip) {
  struct Case {
    const char* json;
    std::function<bool(const LiquifyOpts&)> check;
    bool fails = false;
  };
  const Case cases[] = {
      {R"({"size": 0})", [](const LiquifyOpts& o) { return o.size == 1; }},
      {R"({"size": 20000})", [](const LiquifyOpts& o) { return o.size == 15000; }},
      {R"({"size": 5000})", [](const LiquifyOpts& o) { return o.size == 5000; }},
      {R"({"density": -5, "rate": 250})", [](const LiquifyOpts& o) { return o.density == 0 && o.rate == 100; }},
      {R"({"size": "30"})", [](const LiquifyOpts& o) { return o.size == 100; }},
      {R"({"showMask": 1})", [](const LiquifyOpts& o) { return o.show_mask; }},
      {R"({"showMask": false})", [](const LiquifyOpts& o) { return !o.show_mask; }},
      {R"({"meshSize": "Small"})", [](const LiquifyOpts& o) { return o.mesh_size == 1; }},
      {R"({"meshSize": "small"})", [](const LiquifyOpts& o) { return o.mesh_size == 0; }},
      {R"({"meshSize": "large"})", [](const LiquifyOpts& o) { return o.mesh_size == 2; }},
      {R"({"meshSize": 0})", [](const LiquifyOpts& o) { return o.mesh_size == 1; }},
      {R"({"tool": "bloat"})", [](const LiquifyOpts& o) { return o.tool == T::bloat; }},
      {R"({"tool": {"thaw": null}})", [](const LiquifyOpts& o) { return o.tool == T::thaw; }},
      {R"({"size": 30, "tool": "Bloat"})", [](const LiquifyOpts& o) { return o.size == 30 && o.tool == T::forwardWarp; }, true},
      {R"({"tool": 3})", [](const LiquifyOpts& o) { return o.tool == T::forwardWarp; }, true},
      {"{}", [](const LiquifyOpts& o) { return o == LiquifyOpts{}; }},
      {"null", [](const LiquifyOpts& o) { return o == LiquifyOpts{}; }},
      {"7", [](const LiquifyOpts& o) { return o == LiquifyOpts{}; }},
  };
  for (const Case& c : cases) {
    LiquifyOpts o;
    const auto err = o.apply(parsed(c.json));
    EXPECT_EQ(err.has_value(), c.fails) << c.json;
    if (err) EXPECT_TRUE(err->starts_with("bad tool: ")) << *err;
    EXPECT_TRUE(c.check(o)) << c.json;
  }
  LiquifyOpts o;
  o.size = 321.5f;
  o.tool = T::pushLeft;
  o.show_mesh = true;
  o.mesh_size = 2;
  o.backdrop_opacity = 12;
  o.amount = 40;
  EXPECT_EQ(json::write_compact(o.to_json()),
            R"({"backdropOpacity":12.0,"density":50.0,"meshSize":"large","pressure":100.0,"rate":80.0,)"
            R"("showBackdrop":false,"showMask":true,"showMesh":true,"size":321.5,"tool":"pushLeft"})");
  LiquifyOpts back;
  ASSERT_FALSE(back.apply(o.to_json()));
  o.amount = back.amount;  // the Reconstruct amount is never part of the round trip
  EXPECT_EQ(back, o);
}

// ---- Opening ------------------------------------------------------------------------------

TEST(LiquifyWorkspace, OpeningStepBrushSizeAndRememberedOptions) {
  EXPECT_EQ(mesh_step_for(2100, 2000), 2);
  EXPECT_EQ(mesh_step_for(2100, 2001), 4);
  EXPECT_EQ(default_brush_size(20, 20), 10);
  EXPECT_EQ(default_brush_size(30000, 10), 1500);
  EXPECT_EQ(default_brush_size(1234, 10), 123);
  Rig r(120, 90, parsed(R"({"size": 5000, "tool": "pucker", "showMask": false, "tool2": 1})"));
  EXPECT_EQ(r.d.opts.size, 5000);
  EXPECT_EQ(r.d.opts.tool, T::pucker);
  EXPECT_FALSE(r.d.opts.show_mask);
  EXPECT_EQ(r.d.field.cols, 62u);
  EXPECT_EQ(r.d.proxy.width, 120u);
  // A remembered entry that fails to apply keeps what it applied before the failure.
  Rig bad(120, 90, parsed(R"({"size": 77, "tool": "nope"})"));
  EXPECT_EQ(bad.d.opts.size, 77);
  EXPECT_EQ(Rig(120, 90).d.opts.size, 12);
}

// The field is counted before it is made: a canvas it cannot cover is refused at opening.
TEST(LiquifyWorkspace, AnOversizedFieldIsRefusedAtOpening) {
  OpenInputs in;
  in.source = Surface(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  in.width = 300000;
  in.height = 300000;
  const auto d = open_dialog(std::move(in));
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error(), "the Liquify field would need 5625300004 nodes (at most 268435456)");
}

// ---- History ------------------------------------------------------------------------------

TEST(LiquifyWorkspace, HistoryUndoRedoRestoreAndGlobals) {
  Rig r;
  r.d.opts.tool = T::bloat;
  r.press(40, 40);
  r.move(50, 42);
  ASSERT_TRUE(r.d.stroke.has_value());
  // Undo with an open stroke files it first and then undoes it.
  r.d.undo();
  EXPECT_TRUE(r.d.strokes.empty());
  EXPECT_EQ(r.d.redo_list.size(), 1u);
  EXPECT_TRUE(r.d.field.all_zero());
  r.d.redo();
  EXPECT_EQ(r.d.strokes.size(), 1u);
  EXPECT_EQ(r.d.field, replayed(r.d));
  // 101 undos drop the earliest-undone stroke from redo.
  for (int k = 0; k < 101; ++k) {
    r.press(10 + k % 50, 30);
    r.release(10 + k % 50, 30);
  }
  ASSERT_EQ(r.d.strokes.size(), 102u);
  for (int k = 0; k < 101; ++k) r.d.undo();
  EXPECT_EQ(r.d.redo_list.size(), 100u);
  EXPECT_EQ(r.d.strokes.size(), 1u);
  EXPECT_EQ(r.d.field, replayed(r.d));
  EXPECT_EQ(r.d.proxy_dirty, (std::array<std::uint32_t, 4>{0, 0, r.d.proxy.width, r.d.proxy.height}));
  // A new stroke or a whole-field action empties redo; undo and redo do not.
  r.d.global(T::freezeAll, std::nullopt);
  EXPECT_TRUE(r.d.redo_list.empty());
  EXPECT_EQ(r.d.field.freeze[0], 1.0f);
  r.d.global(T::invertFreeze, std::nullopt);
  EXPECT_EQ(r.d.field.freeze[0], 0.0f);
  // Restore all discards a lasso in progress and every stroke.
  r.d.opts.tool = T::lassoMask;
  r.press(5, 5);
  r.move(20, 5);
  r.d.restore_all();
  EXPECT_FALSE(r.d.lasso.has_value());
  EXPECT_TRUE(r.d.strokes.empty());
  EXPECT_TRUE(r.d.field.all_zero());
  EXPECT_EQ(r.d.field, replayed(r.d));
}

// ---- Input --------------------------------------------------------------------------------

TEST(LiquifyWorkspace, HoldingStillBuildsUpOnlyForToolsThatActInPlace) {
  for (const T tool : {T::bloat, T::forwardWarp}) {
    Rig r;
    r.d.opts.tool = tool;
    CanvasFrame f{.hovered = true, .drag_started = true, .dragging = false, .button_down = true, .x = 60, .y = 45};
    ASSERT_EQ(r.frame(f), 1u);  // the press
    f.drag_started = false;
    f.dragging = true;
    for (int k = 0; k < 60; ++k) r.frame(f);  // one second at 60 frames
    const std::size_t points = r.d.stroke->points.size();
    if (tool == T::bloat) {
      EXPECT_GE(points, 29u);
      EXPECT_LE(points, 32u);
      EXPECT_FALSE(r.d.field.all_zero());
    } else {
      EXPECT_EQ(points, 1u);
      EXPECT_TRUE(r.d.field.all_zero());
    }
    f.dragging = false;
    f.drag_stopped = true;
    f.button_down = false;
    r.frame(f);
    EXPECT_FALSE(r.d.stroke.has_value());
    EXPECT_EQ(r.d.strokes.size(), 1u);
    EXPECT_EQ(r.d.field, replayed(r.d)) << "a replay of the recorded points reproduces every dab";
  }
}

TEST(LiquifyWorkspace, PressAltLassoAndPressure) {
  Rig r;
  // Alt at the press swaps the twirls; later Alt changes nothing.
  r.d.opts.tool = T::twirlCw;
  r.press(30, 30, true, 1.7f);
  EXPECT_EQ(r.d.stroke->tool, T::twirlCcw);
  EXPECT_EQ(r.d.stroke->points[0], (std::vector<double>{30, 30, double(1.7f)}));
  r.d.pointer({K::Move, 1, 35, 30}, false);
  r.release(35, 30);
  EXPECT_EQ(r.d.strokes.back().tool, T::twirlCcw);
  // A click with Forward Warp records a one-point stroke and moves nothing.
  Rig w;
  w.press(30, 30);
  w.release(30, 30);
  ASSERT_EQ(w.d.strokes.size(), 1u);
  EXPECT_TRUE(w.d.field.all_zero());
  // A three-point lasso closes with a fourth point equal to the first; Alt at its start thaws.
  Rig l;
  l.d.opts.tool = T::lassoMask;
  l.d.redo_list.push_back({});
  l.press(10, 10, true);
  l.move(60, 10);
  l.move(60, 60);
  l.release(60, 60);
  ASSERT_EQ(l.d.strokes.size(), 1u);
  EXPECT_EQ(l.d.strokes[0].points, (std::vector<std::vector<double>>{{10, 10}, {60, 10}, {60, 60}, {10, 10}}));
  EXPECT_EQ(l.d.strokes[0].amount, std::optional<double>(0));
  EXPECT_TRUE(l.d.redo_list.empty());
  // Two points are discarded and leave redo alone.
  l.d.redo_list.push_back({});
  l.press(10, 10);
  l.move(60, 10);
  l.release(60, 10);
  EXPECT_EQ(l.d.strokes.size(), 1u);
  EXPECT_EQ(l.d.redo_list.size(), 1u);
  // A release away from the last point extends the stroke to it first.
  Rig e;
  e.d.opts.tool = T::forwardWarp;
  e.press(20, 20);
  e.move(30, 20);
  e.release(40, 20);
  EXPECT_EQ(e.d.strokes[0].points.back(), (std::vector<double>{40, 20, 1}));
}

// ---- Automation ---------------------------------------------------------------------------

TEST(LiquifyWorkspace, ControlVerbsAndTheReport) {
  Rig r;
  r.d.opts.tool = T::bloat;
  r.press(60, 45);
  r.release(60, 45);
  const json::Value before = r.d.describe();
  EXPECT_EQ(json::write_compact(*before.find("strokes")), "1");
  EXPECT_FALSE(r.d.control_verbs(parsed(R"({"undo": true, "redo": true})")));
  EXPECT_EQ(*r.d.describe().find("strokes"), *before.find("strokes"));
  // "reconstruct" 50 halves every unfrozen displacement; true does nothing.
  const liquify::LiquifyField was = r.d.field;
  EXPECT_FALSE(r.d.control_verbs(parsed(R"({"reconstruct": true})")));
  EXPECT_EQ(r.d.field, was);
  EXPECT_FALSE(r.d.control_verbs(parsed(R"({"reconstruct": 50})")));
  for (std::size_t n = 0; n < was.displacement.size(); ++n) ASSERT_EQ(r.d.field.displacement[n][0], was.displacement[n][0] * 0.5f);
  // Options first, then the verbs; a bad tool stops before any verb.
  EXPECT_FALSE(r.d.control_verbs(parsed(R"({"size": 30, "maskAll": true})")));
  EXPECT_EQ(r.d.opts.size, 30);
  EXPECT_EQ(r.d.field.freeze[5], 1.0f);
  const std::size_t strokes = r.d.strokes.size();
  const auto bad = r.d.control_verbs(parsed(R"({"tool": "Marble", "undo": true})"));
  ASSERT_TRUE(bad);
  EXPECT_TRUE(bad->starts_with("bad tool: "));
  EXPECT_EQ(r.d.strokes.size(), strokes);
  const json::Value rep = r.d.describe();
  for (const char* key : {"layer", "tool", "size", "strokes", "redo", "meshSize", "maxDisplacement", "proxy", "dabMs",
                          "fullResolutionPreview", "previewMs"})
    EXPECT_NE(rep.find(key), nullptr) << key;
  EXPECT_EQ(json::write_compact(*rep.find("meshSize")), "2.0");
  EXPECT_EQ(json::write_compact(*rep.find("proxy")), "[120,90]");
  // A report during a drag counts the open stroke.
  r.press(20, 20);
  EXPECT_EQ(*r.d.describe().find("strokes"), json::Value(static_cast<unsigned long long>(r.d.strokes.size() + 1)));
  // The commit's parameters: every stroke in order, "amount" null where absent.
  Rig c;
  c.d.opts.tool = T::pucker;
  c.press(10, 20);
  c.release(10, 20);
  c.d.global(T::reconstructAll, 25.0);
  EXPECT_EQ(json::write_compact(*c.d.commit_params()),
            R"({"layer":42,"meshSize":2.0,"strokes":[{"amount":null,"density":50.0,"points":[[10.0,20.0,1.0]],)"
            R"("pressure":100.0,"rate":80.0,"size":12.0,"tool":"pucker"},{"amount":25.0,"density":50.0,"points":[],)"
            R"("pressure":100.0,"rate":80.0,"size":1.0,"tool":"reconstructAll"}]})");
  EXPECT_FALSE(Rig().d.commit_params().has_value());
}

// ---- The freeze overlay -------------------------------------------------------------------

TEST(LiquifyWorkspace, MaskTexelsAndSamplingWithinTheTextureLimit) {
  EXPECT_EQ(mask_texel(1), (std::array<std::uint8_t, 4>{126, 22, 22, 140}));  // (230, 40, 40) at 140
  EXPECT_EQ(mask_texel(0.5f)[3], 70);
  EXPECT_EQ(mask_texel(0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(mask_texel(7)[3], 140);
  // A 70000 x 1000 layer at step 4 has 17502 columns: every second node keeps it within
  // 16384 texels.
  LiquifyDialog d;
  d.field = liquify::LiquifyField::create(Rect{0, 0, 70000, 1000}, 4).value();
  ASSERT_EQ(d.field.cols, 17502u);
  d.field.freeze[2] = 1;
  std::uint32_t w = 0, h = 0, k = 0;
  const std::vector<std::uint8_t> img = d.mask_image(kMaxTextureSide, w, h, k);
  EXPECT_EQ(k, 2u);
  EXPECT_EQ(w, 8751u);
  EXPECT_EQ(h, 126u);
  EXPECT_LE(w, kMaxTextureSide);
  EXPECT_EQ(img.size(), std::size_t{w} * h * 4);
  EXPECT_EQ(img[4 + 3], 140) << "texel 1 stands for node 2";
  // Within the limit: one texel per node.
  LiquifyDialog small;
  small.field = liquify::LiquifyField::create(Rect{0, 0, 100, 50}, 2).value();
  (void)small.mask_image(kMaxTextureSide, w, h, k);
  EXPECT_EQ(k, 1u);
  EXPECT_EQ(w, 52u);
  EXPECT_EQ(h, 27u);
}

// ---- In the application -------------------------------------------------------------------

struct AppRig {
  std::unique_ptr<BrevantoApp> app;
  double t = 5000;
  ui::driver::Driver drive{[this](ui::Ui& ui) { show(*app, ui); }};
  explicit AppRig(std::int32_t w = 120, std::int32_t h = 90) {
    app = create_app(std::make_unique<Session>(), Services{}, Seams{});
    Document d = Document::create("doc", static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), ColorMode::Rgb,
                                  SampleType::U8);
    Layer l = Layer::raster("A", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    l.content.get<Surface>() = stripes(w, h);
    const LayerId id = l.id;
    d.layers.push_back(std::move(l));
    (void)app->session->add_document(std::move(d));
    app->session->active_state()->active_layer = id;
    drive.logic = [this](ui::InputState&) { (void)distort_ui::keys(*app, drive.ctx); };
  }
  LiquifyDialog& d() { return *app->distort.liquify; }
  bool open() {
    auto r = distort_ui::menu(*app, "filter.liquify", json::Value(json::Object{}), &drive.ctx);
    if (!r || !*r) return false;
    d().clock = [this] { return t; };
    return true;
  }
  const Layer& layer() const { return app->session->active_state()->doc->layers.front(); }
};

TEST(LiquifyWorkspace, KeysActOncePerFrame) {
  AppRig a;
  ASSERT_TRUE(a.open());
  a.d().opts.size = 100;
  for (int k = 0; k < 3; ++k) a.drive.frame({ui::driver::key_down(ui::Key::CloseBracket)});
  EXPECT_NEAR(a.d().opts.size, 133.1f, 1e-3f);
  a.drive.frame({ui::driver::key_down(ui::Key::CloseBracket), ui::driver::key_down(ui::Key::CloseBracket)});
  EXPECT_NEAR(a.d().opts.size, 146.41f, 1e-3f) << "two presses in one frame act once";
  a.d().opts.size = 1;
  a.drive.frame({ui::driver::key_down(ui::Key::OpenBracket)});
  EXPECT_EQ(a.d().opts.size, 1);
  // Cmd+D thaws everything; D alone picks the Thaw tool.
  a.d().global(T::freezeAll, std::nullopt);
  a.drive.frame({ui::driver::key_down(ui::Key::D, ui::Modifiers::ctrl_only())});
  EXPECT_EQ(a.d().field.freeze[0], 0.0f);
  EXPECT_EQ(a.d().strokes.back().tool, T::thawAll);
  EXPECT_NE(a.d().opts.tool, T::thaw);
  a.drive.frame({ui::driver::key_down(ui::Key::D)});
  EXPECT_EQ(a.d().opts.tool, T::thaw);
  // Cmd+Shift+Z redoes without undoing in the same frame; Cmd+Z undoes.
  const std::size_t n = a.d().strokes.size();
  a.drive.frame({ui::driver::key_down(ui::Key::Z, ui::Modifiers::ctrl_only())});
  EXPECT_EQ(a.d().strokes.size(), n - 1);
  a.drive.frame({ui::driver::key_down(ui::Key::Z, ui::Modifiers{.ctrl = true, .shift = true})});
  EXPECT_EQ(a.d().strokes.size(), n);
  // Cmd+H hides the mask; W picks Forward Warp.
  a.drive.frame({ui::driver::key_down(ui::Key::H, ui::Modifiers::ctrl_only()), ui::driver::key_down(ui::Key::W)});
  EXPECT_FALSE(a.d().opts.show_mask);
  EXPECT_EQ(a.d().opts.tool, T::forwardWarp);
}

TEST(LiquifyWorkspace, TypingIntoAnOptionKeepsEnterAndTheLettersFromTheSession) {
  AppRig a;
  ASSERT_TRUE(a.open());
  a.d().opts.tool = T::forwardWarp;
  // The first number field of the options panel is Size.
  std::optional<ui::Rect> size_field;
  for (const ui::AccessNode& n : a.drive.frame().accessibility)
    if (n.role == ui::Role::TextInput) {
      size_field = n.rect;
      break;
    }
  ASSERT_TRUE(size_field.has_value());
  a.drive.settle(ui::driver::click_at(size_field->center()));
  a.drive.pause();
  ASSERT_TRUE(a.drive.ctx.text_field_focused());
  // C picks Twirl Clockwise and Enter commits, but not while the field is being typed in.
  a.drive.settle({ui::driver::key_down(ui::Key::A, ui::Modifiers::ctrl_only()),
                  ui::driver::key_up(ui::Key::A, ui::Modifiers::ctrl_only())});
  a.drive.settle({ui::driver::key_down(ui::Key::C), ui::driver::text("120"), ui::driver::key_up(ui::Key::C)});
  EXPECT_EQ(a.d().opts.tool, T::forwardWarp);
  a.drive.settle({ui::driver::key_down(ui::Key::Enter), ui::driver::key_up(ui::Key::Enter)});
  ASSERT_TRUE(a.app->distort.liquify.has_value()) << "Enter ended the typing and the session with it";
  EXPECT_EQ(a.d().opts.size, 120.0f);
  EXPECT_FALSE(a.drive.ctx.text_field_focused());
  // With no field in edit, Enter commits.
  a.drive.frame({ui::driver::key_down(ui::Key::Enter)});
  EXPECT_FALSE(a.app->distort.liquify.has_value());
}

TEST(LiquifyWorkspace, TheFilterGalleryKeepsEnterForItsFieldsToo) {
  AppRig a;
  // The gallery's window over the driver's screen, its keys through the workspaces' handler.
  ui::driver::Driver drive{[&](ui::Ui& ui) {
    if (!a.app->distort.gallery) return;
    gallery_ui::PreviewHost host;
    host.background_jobs = false;
    (void)gallery_ui::window_body(ui, *a.app->distort.gallery, ui::Rect{{0, 0}, {640, 480}}, host);
  }};
  drive.logic = [&](ui::InputState&) { (void)distort_ui::keys(*a.app, drive.ctx); };
  const auto opened = distort_ui::menu(*a.app, "filter.filterGallery", json::Value(json::Object{}), &drive.ctx);
  ASSERT_TRUE(opened && *opened);
  ASSERT_TRUE(a.app->distort.gallery);
  std::optional<ui::Rect> field;
  for (int k = 0; k < 3 && !field; ++k)
    for (const ui::AccessNode& n : drive.frame().accessibility)
      if (n.role == ui::Role::TextInput) {
        field = n.rect;
        break;
      }
  ASSERT_TRUE(field.has_value()) << "the selected effect shows no number field";
  drive.settle(ui::driver::click_at(field->center()));
  drive.pause();
  ASSERT_TRUE(drive.ctx.text_field_focused());
  drive.settle({ui::driver::key_down(ui::Key::Enter), ui::driver::key_up(ui::Key::Enter)});
  EXPECT_TRUE(a.app->distort.gallery) << "Enter ended the typing and the gallery with it";
  EXPECT_FALSE(drive.ctx.text_field_focused());
  drive.frame({ui::driver::key_down(ui::Key::Escape)});
  EXPECT_FALSE(a.app->distort.gallery);
}

TEST(LiquifyWorkspace, ViewZoomBoundsAndTheFullResolutionPreview) {
  AppRig tiny(4, 4);
  ASSERT_TRUE(tiny.open());
  tiny.drive.frame();
  EXPECT_EQ(tiny.d().zoom, 4.0f) << "the fit never exceeds 4";
  for (int k = 0; k < 40; ++k)
    tiny.drive.frame({ui::driver::move_to({300, 240}), ui::event::MouseWheel{{0, 20}, {}, ui::event::WheelUnit::Line}});
  EXPECT_LE(tiny.d().zoom, 32.0f);
  EXPECT_GT(tiny.d().zoom, 31.0f);
  // Above 100 % the visible part is shown at full resolution; at 100 % it is not.
  AppRig a;
  ASSERT_TRUE(a.open());
  a.drive.frame();
  a.d().zoom = 2;
  a.drive.frame();
  EXPECT_TRUE(a.d().detail_valid);
  ASSERT_TRUE(a.d().detail_texture != nullptr);
  EXPECT_EQ(texture_cache::find(a.drive.ctx, a.d().texture_key + "/detail"), a.d().detail_texture)
      << "the preview is an entry of the texture cache";
  EXPECT_EQ(*a.d().describe().find("fullResolutionPreview"), json::Value(true));
  a.d().zoom = 1;
  a.drive.frame();
  EXPECT_FALSE(a.d().detail_valid);
  EXPECT_TRUE(a.d().detail_texture == nullptr);
  EXPECT_TRUE(texture_cache::find(a.drive.ctx, a.d().texture_key + "/detail") == nullptr);
}

// The tool strip: one icon button per tool with its translated label and key letter, the
// current tool shown selected; a click picks a tool.
TEST(LiquifyWorkspace, TheToolStripIsIconButtonsWithTheirLabelsAndKeys) {
  AppRig a;
  ASSERT_TRUE(a.open());
  a.d().opts.tool = T::bloat;
  const ui::FullOutput out = a.drive.frame();
  const auto button = [&](std::string_view label) -> const ui::AccessNode* {
    for (const ui::AccessNode& n : out.accessibility)
      if (n.role == ui::Role::Button && n.label == label) return &n;
    return nullptr;
  };
  for (const ToolInfo& t : tool_table()) {
    std::string label(t.label);
    if (t.tool != T::lassoMask && t.key != 0) label += std::string(" (") + t.key + ")";
    const ui::AccessNode* n = button(label);
    ASSERT_NE(n, nullptr) << label;
    EXPECT_EQ(n->selected, t.tool == T::bloat) << label;
    EXPECT_NEAR(n->rect.width(), 34, 0.5) << label;
  }
  EXPECT_NE(button("Twirl Counterclockwise"), nullptr) << "no key letter: the label alone";
  // A click on Forward Warp's button picks it.
  const ui::AccessNode* warp = button("Forward Warp (W)");
  ASSERT_NE(warp, nullptr);
  const ui::Vec2 c = warp->rect.center();
  a.drive.frame({ui::driver::move_to(c)});
  a.drive.frame({ui::driver::press(c)});
  a.drive.frame({ui::driver::release(c)});
  EXPECT_EQ(a.d().opts.tool, T::forwardWarp);
}

// The proxy, mask and backdrop are entries of the one texture cache, accounted by their
// bytes, and leave it with the session.
TEST(LiquifyWorkspace, PreviewsAreTextureCacheEntriesThatLeaveWithTheSession) {
  AppRig a;
  const texture_cache::Stats empty = texture_cache::stats(a.drive.ctx);
  ASSERT_TRUE(a.open());
  a.d().opts.show_backdrop = true;
  a.drive.frame();
  const std::string key = a.d().texture_key;
  for (const char* part : {"/proxy", "/mask", "/backdrop"}) {
    const texture_cache::Handle h = texture_cache::find(a.drive.ctx, key + part);
    ASSERT_TRUE(h != nullptr) << part;
  }
  EXPECT_EQ(texture_cache::find(a.drive.ctx, key + "/proxy"), a.d().proxy_texture);
  const texture_cache::Stats open = texture_cache::stats(a.drive.ctx);
  const std::uint64_t proxy = std::uint64_t{a.d().proxy.width} * a.d().proxy.height * 4;
  EXPECT_GE(open.bytes, empty.bytes + proxy);
  // The full-resolution preview too while the fitted view is above 100 %.
  EXPECT_EQ(open.entries, empty.entries + 3 + (a.d().detail_texture ? 1 : 0));
  cancel(*a.app, &a.drive.ctx);
  EXPECT_EQ(texture_cache::stats(a.drive.ctx).bytes, empty.bytes);
  EXPECT_EQ(texture_cache::stats(a.drive.ctx).entries, empty.entries);
  for (const char* part : {"/proxy", "/mask", "/backdrop", "/detail"})
    EXPECT_TRUE(texture_cache::find(a.drive.ctx, key + part) == nullptr) << part;
}

// OK runs "filter.liquify" before the workspace closes: a refusal is the status message with
// the error mark, the session stays with its strokes and automation hears the refusal;
// after a success the layer equals the command's own result and the options come back.
TEST(LiquifyWorkspace, CommitRunsTheCommandAndKeepsTheSessionWhenItFails) {
  AppRig a;
  ASSERT_TRUE(a.open());
  a.d().opts.tool = T::bloat;
  a.d().opts.size = 40;
  a.d().pointer({K::Press, 1, 60, 45}, false);
  a.d().pointer({K::Move, 1, 70, 45}, false);
  a.d().pointer({K::Release, 1, 70, 45}, false);
  const json::Value params = *a.d().commit_params();
  // Lock the layer: the command refuses.
  {
    Document d = *a.app->session->active_state()->doc;
    d.layers.front().locks.pixels = true;
    a.app->session->active_state()->doc = std::make_shared<const Document>(std::move(d));
  }
  const auto refused = distort_ui::menu(*a.app, "filter.liquify", parsed(R"({"ui": {"commit": true}})"), &a.drive.ctx);
  ASSERT_TRUE(refused.has_value());
  ASSERT_FALSE(refused->has_value());
  EXPECT_EQ(refused->error(), "layer \"A\" is locked");
  EXPECT_EQ(a.app->ui.status, "layer \"A\" is locked");
  EXPECT_TRUE(a.app->ui.status_is_error);
  ASSERT_TRUE(a.app->distort.liquify.has_value());
  EXPECT_EQ(a.d().strokes.size(), 1u);
  EXPECT_EQ(a.app->session->active_state()->history.undo_.size(), 0u);
  // Unlocked, Enter commits: one "Liquify" step equal to the command run on its own.
  {
    Document d = *a.app->session->active_state()->doc;
    d.layers.front().locks.pixels = false;
    a.app->session->active_state()->doc = std::make_shared<const Document>(std::move(d));
  }
  const Surface before = a.layer().content.get<Surface>();
  a.d().opts.size = 77;
  a.drive.frame({ui::driver::key_down(ui::Key::Enter)});
  testing::finish_jobs(*a.app->session);
  EXPECT_FALSE(a.app->distort.liquify.has_value());
  EXPECT_EQ(a.app->session->active_state()->history.current_label, "Liquify");
  EXPECT_EQ(a.app->session->active_state()->history.undo_.size(), 1u);
  Session fresh;
  {
    Document d = Document::create("doc", 120, 90, ColorMode::Rgb, SampleType::U8);
    Layer l = Layer::raster("A", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    l.content.get<Surface>() = before;
    json::Value p = params;
    p.if_object()->insert_or_assign("layer", json::Value(static_cast<unsigned long long>(l.id.value)));
    const LayerId id = l.id;
    d.layers.push_back(std::move(l));
    (void)fresh.add_document(std::move(d));
    fresh.active_state()->active_layer = id;
    ASSERT_TRUE(fresh.execute("filter.liquify", std::move(p)));
  }
  const Rect all{0, 0, 120, 90};
  EXPECT_EQ(a.layer().content.get<Surface>().read_region(all),
            fresh.active_state()->doc->layers.front().content.get<Surface>().read_region(all));
  // The options come back on the next opening; Cancel changes nothing.
  ASSERT_TRUE(a.open());
  EXPECT_EQ(a.d().opts.size, 77);
  a.d().pointer({K::Press, 1, 30, 30}, false);
  a.d().pointer({K::Release, 1, 30, 30}, false);
  const auto revision = a.app->session->active_state()->revision;
  a.drive.frame({ui::driver::key_down(ui::Key::Escape)});
  EXPECT_FALSE(a.app->distort.liquify.has_value());
  EXPECT_EQ(a.app->session->active_state()->revision, revision);
  EXPECT_EQ(a.app->session->active_state()->history.undo_.size(), 1u);
  // Automation without an open workspace.
  const auto closed = distort_ui::menu(*a.app, "filter.liquify", parsed(R"({"ui": {"undo": true}})"), &a.drive.ctx);
  ASSERT_TRUE(closed && !*closed);
  EXPECT_EQ(closed->error(), "Liquify is not open");
  EXPECT_EQ(json::write_compact(*a.app->distort.describe().find("liquify")), "null");
}

}  // namespace
}  // namespace brevanto::interface::liquify_ui
