// The canvas view's pure parts: the view transform against numpy's double-precision
// affine, the fit, fill and clamp numbers, the texture plan, damage_since over every case,
// the ring and the visible rectangle; and the CPU canvas texture, whose stream of
// uploads after scripted edits through Session::dispatch (undo, redo, preview keys
// included) always equals a full render.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <lcms2.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/image.hpp"
#include "color/pixel.hpp"
#include "color/blend.hpp"
#include "compose/core/buffer.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/clip.hpp"
#include "engine/prefs/display_units.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/canvas_view.hpp"
#include "interface/display/canvas/damage.hpp"
#include "interface/display/canvas/layer_edges.hpp"
#include "interface/display/canvas/paint.hpp"
#include "interface/display/canvas/textures.hpp"
#include "interface/display/channel_view/channel_view.hpp"
#include "interface/display/canvas/tool_event.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/display/gpu_canvas/perf.hpp"
#include "interface/program/host.hpp"
#include "engine/prefs/preferences.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/gamut/gamut.hpp"
#include "engine/model/color_state.hpp"
#include "engine/commands/color/soft_proof.hpp"
#include "engine/tests/lcms_tables.hpp"
#include "raster/surface.hpp"
#include "cms/icc/write.hpp"
#include "interface/display/canvas/display.hpp"
#include "io/import.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/render/frame_runner.hpp"
#include "gpu/device/device.hpp"
#include "interface/display/gpu_canvas/gpu_canvas.hpp"
#include "interface/display/gpu_canvas/install.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/pixel_grid.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/kit/notices.hpp"
#include "ui/textures.hpp"
#include "interface/tests/shared_gpu.hpp"
#include "interface/tools/move/move_state.hpp"

namespace brevanto::interface::canvas {
namespace {

namespace fs = std::filesystem;

// ---- The view transform ------------------------------------------------------------------

TEST(CanvasViewXform, MatchesADoublePrecisionAffineAndRoundTrips) {
  if (!fs::exists("/usr/bin/python3")) BREVANTO_TOOL_MISSING() << "python3 missing";
  testing::TempDir dir;
  std::mt19937 rng(61);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  struct Case {
    ViewXform x;
    std::array<float, 2> p;
  };
  std::vector<Case> cases;
  const float rotations[] = {0.0f, 5e-9f, 30.0f, 90.0f, -45.0f, 179.0f, 271.5f};
  for (int i = 0; i < 700; ++i) {
    ViewXform x;
    x.screen = {{100.0f + 50.0f * u(rng), 80.0f + 40.0f * u(rng)}, {1100.0f + 50.0f * u(rng), 900.0f + 40.0f * u(rng)}};
    x.scale = std::exp2(3.0f * u(rng));
    x.center = {500.0f + 400.0f * u(rng), 300.0f + 300.0f * u(rng)};
    x.rotation = rotations[i % 7];
    x.aspect = (i / 7) % 3 == 0 ? 1.0f : std::exp2(u(rng));
    x.flip = (i / 21) % 2 == 1;
    cases.push_back({x, {1000.0f * u(rng) + 500.0f, 1000.0f * u(rng) + 300.0f}});
  }
  {
    std::ofstream f(dir.path / "cases.txt");
    f.precision(9);
    for (const Case& c : cases)
      f << c.x.screen.min.x << ' ' << c.x.screen.min.y << ' ' << c.x.screen.max.x << ' ' << c.x.screen.max.y << ' '
        << c.x.scale << ' ' << c.x.center[0] << ' ' << c.x.center[1] << ' ' << c.x.rotation << ' ' << c.x.aspect
        << ' ' << int(c.x.flip) << ' ' << c.p[0] << ' ' << c.p[1] << '\n';
  }
  // T(screen middle) . Flip . S . R . A . T(-centre), in doubles.
  const std::string script = R"(
import numpy as np, sys
for line in open(sys.argv[1]):
    x0,y0,x1,y1,s,cx,cy,rot,a,flip,px,py = map(float, line.split())
    t = np.radians(rot) if abs(rot) >= 1e-8 else 0.0
    T1 = np.array([[1,0,-cx],[0,1,-cy],[0,0,1.0]])
    A = np.diag([a,1,1.0])
    R = np.array([[np.cos(t),-np.sin(t),0],[np.sin(t),np.cos(t),0],[0,0,1.0]])
    S = np.diag([s,s,1.0])
    F = np.diag([-1.0 if flip else 1.0,1,1])
    T2 = np.array([[1,0,(x0+x1)/2],[0,1,(y0+y1)/2],[0,0,1.0]])
    q = T2 @ F @ S @ R @ A @ T1 @ np.array([px,py,1.0])
    print('%.9g %.9g' % (q[0], q[1]))
)";
  std::ofstream(dir.path / "affine.py") << script;
  const auto r = testing::run_tool({"/usr/bin/python3", (dir.path / "affine.py").string(), (dir.path / "cases.txt").string()});
  if (r.status != 0) BREVANTO_TOOL_MISSING() << "numpy missing: " << r.out;
  std::istringstream in(r.out);
  for (const Case& c : cases) {
    double qx = 0, qy = 0;
    ASSERT_TRUE(in >> qx >> qy);
    const auto s = c.x.to_screen(c.p);
    const double tol = 2e-6 * (std::fabs(qx) + std::fabs(qy) + 1000.0);
    EXPECT_NEAR(s[0], qx, tol) << c.x.rotation << " " << c.x.flip;
    EXPECT_NEAR(s[1], qy, tol);
    const Point back = c.x.to_doc(s);
    EXPECT_NEAR(back.x, c.p[0], 2e-3 + 2e-5 * std::fabs(c.p[0]) / c.x.scale);
    EXPECT_NEAR(back.y, c.p[1], 2e-3 + 2e-5 * std::fabs(c.p[1]) / c.x.scale);
  }
}

TEST(CanvasViewXform, EdgeCasesOfThePart) {
  ViewXform x;
  x.screen = {{0.0f, 0.0f}, {800.0f, 600.0f}};
  x.scale = 2.0f;
  x.center = {50.0f, 40.0f};
  EXPECT_EQ(x.to_screen({50.0f, 40.0f}), (std::array<float, 2>{400.0f, 300.0f}));
  x.rotation = 90.0f;
  const auto below = x.to_screen({51.0f, 40.0f});
  EXPECT_NEAR(below[0], 400.0f, 1e-4f);
  EXPECT_NEAR(below[1], 302.0f, 1e-4f);
  x.rotation = 0.0f;
  x.flip = true;
  EXPECT_LT(x.to_screen({51.0f, 40.0f})[0], 400.0f);
  x.flip = false;
  // A 45-degree box is about 1.414 times larger on both axes.
  x.rotation = 45.0f;
  const auto b = x.doc_rect(Rect{0, 0, 100, 100});
  EXPECT_NEAR((b[2] - b[0]) / 200.0f, std::sqrt(2.0f), 1e-3f);
  EXPECT_NEAR((b[3] - b[1]) / 200.0f, std::sqrt(2.0f), 1e-3f);
  // visible_doc_rect of a turned view covers the view plus 2 pixels.
  const Rect vis = visible_doc_rect(x);
  for (const auto& c : {std::array<float, 2>{0.0f, 0.0f}, {800.0f, 0.0f}, {800.0f, 600.0f}, {0.0f, 600.0f}}) {
    const Point p = x.to_doc(c);
    EXPECT_GE(p.x, vis.x0 + 2.0);
    EXPECT_LE(p.x, vis.x1 - 2.0);
    EXPECT_GE(p.y, vis.y0 + 2.0);
    EXPECT_LE(p.y, vis.y1 - 2.0);
  }
  // Pixel aspect: off has no effect; on clamps to 0.1 .. 10; not finite means 1.
  EXPECT_EQ(pixel_aspect({.pixel_aspect_correction = false, .pixel_aspect = 2.0f}), 1.0f);
  EXPECT_EQ(pixel_aspect({.pixel_aspect_correction = true, .pixel_aspect = 50.0f}), 10.0f);
  EXPECT_EQ(pixel_aspect({.pixel_aspect_correction = true, .pixel_aspect = 0.01f}), 0.1f);
  EXPECT_EQ(pixel_aspect({.pixel_aspect_correction = true, .pixel_aspect = NAN}), 1.0f);
}

TEST(CanvasViewXform, AWholeZoomPutsPixelEdgesOnWholeDevicePixels) {
  struct Case {
    float width, scale, ppp, rotation;
    bool flip, snapped;
  };
  const Case cases[] = {
      {101.0f, 1.0f, 1.0f, 0.0f, false, true},    // 100 %, the middle on a half point
      {101.0f, 1.0f, 1.0f, 0.0f, true, true},     // mirrored
      {100.25f, 0.5f, 2.0f, 0.0f, false, true},   // 100 % on a 2x display
      {101.0f, 3.0f, 1.0f, 0.0f, false, true},    // 300 %
      {101.0f, 1.5f, 1.0f, 0.0f, false, false},   // 150 %: left as it is
      {101.0f, 1.0f, 1.0f, 30.0f, false, false},  // turned: left as it is
  };
  for (const Case& c : cases) {
    ViewXform x;
    x.screen = {{0.0f, 0.0f}, {c.width, 101.0f}};
    x.scale = c.scale;
    x.center = {50.0f, 50.0f};
    x.rotation = c.rotation;
    x.flip = c.flip;
    const ViewXform before = x;
    x.snap(c.ppp);
    const auto o = x.to_screen({0.0f, 0.0f});
    const bool whole = o[0] * c.ppp == std::round(o[0] * c.ppp) && o[1] * c.ppp == std::round(o[1] * c.ppp);
    EXPECT_EQ(whole, c.snapped) << c.width << " " << c.scale;
    if (!c.snapped) EXPECT_EQ(x.center, before.center);
    // Under one device pixel moved, and the round trip still holds.
    EXPECT_LT(std::fabs(x.center[0] - 50.0f) * c.scale * c.ppp, 1.0f);
    for (const std::array<float, 2> p : {std::array<float, 2>{0.0f, 0.0f}, {37.0f, 81.0f}}) {
      const Point back = x.to_doc(x.to_screen(p));
      EXPECT_NEAR(back.x, p[0], 1e-3);
      EXPECT_NEAR(back.y, p[1], 1e-3);
    }
  }
  // The canvas view of a 100 % document in an area of odd width: the transform it paints
  // with (as its overlays get it) and the active view's both put the origin on whole points.
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  Session& s = *app->session;
  s.docs.push_back(DocState::create(Document::create("d", 40, 30, ColorMode::Rgb, SampleType::U8), std::nullopt));
  s.active = 0;
  document_area::sync_views(*app);
  std::optional<ViewXform> painted;
  app->canvas.slots.overlays[0] = [&](BrevantoApp&, ui::Ui&, const ViewXform& x, std::size_t) { painted = x; };
  ui::Context ctx;
  const ui::Rect area{{0.0f, 0.0f}, {301.0f, 251.0f}};
  auto frame = [&] {
    ui::RawInput raw;
    raw.screen_size = {400.0f, 300.0f};
    (void)ctx.run(std::move(raw), [&](ui::Ui& u) { document_area::document_area(*app, u, area); });
  };
  frame();
  app->ui.views[0].fit_pending = false;
  app->ui.views[0].zoom = 1.0f;
  app->ui.views[0].center = {20.0f, 15.0f};
  frame();
  ASSERT_TRUE(painted);
  const std::optional<ViewXform> active = ViewXform::active(*app);
  ASSERT_TRUE(active);
  for (const ViewXform& x : {*painted, *active}) {
    const auto o = x.to_screen({0.0f, 0.0f});
    EXPECT_EQ(o[0], std::round(o[0]));
    EXPECT_EQ(o[1], std::round(o[1]));
  }
  EXPECT_EQ(painted->to_screen({0.0f, 0.0f}), active->to_screen({0.0f, 0.0f}));
  // The stored view keeps its centre: only the frame's transform moves.
  EXPECT_EQ(app->ui.views[0].center, (std::array<float, 2>{20.0f, 15.0f}));
}

TEST(CanvasViewXform, FitFillAndClampFollowThePartsNumbers) {
  const ui::Rect r1040{{0.0f, 0.0f}, {1040.0f, 840.0f}};
  View v;
  maintain_view(v, 4000, 3000, r1040, 2.0f, 1.0f, true);
  EXPECT_FLOAT_EQ(v.zoom, 0.5f);
  EXPECT_EQ(v.center, (std::array<float, 2>{2000.0f, 1500.0f}));
  EXPECT_FALSE(v.fit_pending);
  // The zoom limits.
  EXPECT_FLOAT_EQ(limit_zoom(0.01f, 1, 1), 2.0f);
  EXPECT_FLOAT_EQ(limit_zoom(0.01f, 10000, 10), 0.2f);
  EXPECT_FLOAT_EQ(limit_zoom(1000.0f, 10, 10), 128.0f);
  EXPECT_FLOAT_EQ(limit_zoom(NAN, 10, 10), 1.0f);
  EXPECT_FLOAT_EQ(limit_zoom(0.0001f, 0, 10), 0.001f);
  // A fit waits for a view wider than 50 points.
  View w;
  maintain_view(w, 100, 100, {{0.0f, 0.0f}, {40.0f, 400.0f}}, 1.0f, 1.0f, true);
  EXPECT_TRUE(w.fit_pending);
  maintain_view(w, 100, 100, {{0.0f, 0.0f}, {60.0f, 400.0f}}, 1.0f, 1.0f, true);
  EXPECT_FALSE(w.fit_pending);
  EXPECT_FLOAT_EQ(w.zoom, 0.2f);  // (60 - 40) / 100
  // Fill: no margin, no cap; fit wins over fill.
  View f;
  f.fit_pending = false;
  f.fill_pending = true;
  maintain_view(f, 100, 50, {{0.0f, 0.0f}, {400.0f, 400.0f}}, 1.0f, 1.0f, true);
  EXPECT_FLOAT_EQ(f.zoom, 8.0f);
  // A resized document re-centres the next frame.
  View g;
  g.fit_pending = false;
  maintain_view(g, 1000, 1000, r1040, 1.0f, 1.0f, true);
  g.center = {10.0f, 10.0f};
  maintain_view(g, 2000, 500, r1040, 1.0f, 1.0f, true);
  EXPECT_EQ(g.center, (std::array<float, 2>{1000.0f, 250.0f}));
  // Without overscroll a zoomed-in view stops at the document edges; with it, anywhere.
  View c;
  c.fit_pending = false;
  c.zoom = 4.0f;
  c.doc_size = {1000, 1000};
  c.center = {-500.0f, 5000.0f};
  View c2 = c;
  EXPECT_TRUE(maintain_view(c, 1000, 1000, {{0.0f, 0.0f}, {400.0f, 200.0f}}, 1.0f, 1.0f, false));
  EXPECT_EQ(c.center, (std::array<float, 2>{50.0f, 975.0f}));
  EXPECT_FALSE(maintain_view(c2, 1000, 1000, {{0.0f, 0.0f}, {400.0f, 200.0f}}, 1.0f, 1.0f, true));
  EXPECT_EQ(c2.center, (std::array<float, 2>{-500.0f, 5000.0f}));
}

// ---- Textures, ring ------------------------------------------------------------------------

TEST(CanvasTextures, PlanCapsEachSideAt4096) {
  const TexturePlan a = texture_plan(10000, 3000);
  EXPECT_EQ(a.factor, 3u);
  EXPECT_EQ(a.width, 3333u);
  EXPECT_EQ(a.height, 1000u);
  const TexturePlan b = texture_plan(1, 9000);
  EXPECT_EQ(b.factor, 3u);
  EXPECT_EQ(b.width, 1u);
  EXPECT_EQ(b.height, 3000u);
  const TexturePlan c = texture_plan(4096, 10);
  EXPECT_EQ(c.factor, 1u);
}

// The bytes of a whole upload are written again in place only once nobody else holds
// them: an upload still waiting keeps what it was given, and every result is the
// conversion of its own buffer.
TEST(CanvasTextures, KeptTexelsAreReusedOnlyWhenNoUploadHoldsThem) {
  auto buffer = [](float shade, std::int32_t w) {
    Buffer b(Rect{0, 0, w, 3});
    for (std::size_t i = 0; i < b.pixels.size(); ++i)
      b.pixels[i] = Px{shade, float(i % 7) / 7.0f, 0.25f, float(i % 5) / 4.0f};
    return b;
  };
  const Buffer one = buffer(0.9f, 5), two = buffer(0.1f, 5), wide = buffer(0.5f, 6);
  std::shared_ptr<std::vector<std::uint8_t>> kept;
  auto first = display_image_into(one, kept);
  EXPECT_EQ(*first, display_image(one));
  const std::uint8_t* first_bytes = first->data();
  // Still held by an upload: new bytes, the held ones unchanged.
  auto second = display_image_into(two, kept);
  EXPECT_NE(second->data(), first_bytes);
  EXPECT_EQ(*first, display_image(one));
  EXPECT_EQ(*second, display_image(two));
  // Let go of: the same bytes again.
  const std::uint8_t* second_bytes = second->data();
  first.reset();
  second.reset();
  auto third = display_image_into(one, kept);
  EXPECT_EQ(third->data(), second_bytes);
  EXPECT_EQ(*third, display_image(one));
  third.reset();
  // Another size: new bytes of that size.
  auto fourth = display_image_into(wide, kept);
  EXPECT_EQ(*fourth, display_image(wide));
}

TEST(CanvasPaint, RingCases) {
  EXPECT_TRUE(ring(Rect{0, 0, 10, 10}, Rect{-1, -1, 11, 11}).empty());
  EXPECT_EQ(ring(Rect{0, 0, 10, 10}, Rect{20, 20, 30, 30}), (std::vector<Rect>{Rect{0, 0, 10, 10}}));
  EXPECT_EQ(ring(Rect{0, 0, 10, 10}, Rect{0, 2, 5, 8}),
            (std::vector<Rect>{Rect{0, 0, 10, 2}, Rect{0, 8, 10, 10}, Rect{5, 2, 10, 8}}));
  EXPECT_EQ(ring(Rect{0, 0, 10, 10}, Rect{2, 2, 8, 8}).size(), 4u);
  EXPECT_TRUE(ring(Rect{}, Rect{20, 20, 30, 30}).empty());
}

// A quad with a non-finite corner paints nothing; the checkerboard follows the grid colours
// (an unreadable custom colour falls back), freeing the old texture and loading it again
// when they change back.
TEST(CanvasPaint, BrokenQuadsPaintNothingAndTheCheckerFollowsItsColours) {
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  ui::Context ctx;
  int added = -1, good = -1;
  (void)ctx.run({}, [&](ui::Ui& u) {
    ImDrawList& dl = *u.painter();
    const int before = dl.VtxBuffer.Size;
    textured_quad(dl, 1, Quad{{{0, 0}, {NAN, 0}, {10, 10}, {0, 10}}}, Quad{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
    added = dl.VtxBuffer.Size - before;
    textured_quad(dl, 1, Quad{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, Quad{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
    good = dl.VtxBuffer.Size - before;
  });
  EXPECT_EQ(added, 0);
  EXPECT_EQ(good, 4);
  auto& t = app->session->prefs->transparency_and_gamut;
  const auto first = checker(*app, ctx);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(checker(*app, ctx), first) << "cached";
  t.grid_colors = prefs::CheckerColors::Custom;
  t.custom_light = "zzz";
  t.custom_dark = "#112233";
  EXPECT_EQ(checker_colors(*app), (std::array<std::uint8_t, 6>{255, 255, 255, 0x11, 0x22, 0x33}));
  const auto second = checker(*app, ctx);
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(ctx.textures().info(*first).has_value()) << "the old checkerboard is freed";
  t.grid_colors = prefs::CheckerColors::Light;
  const auto third = checker(*app, ctx);
  ASSERT_TRUE(third.has_value());
  EXPECT_FALSE(ctx.textures().info(*second).has_value());
  EXPECT_EQ(checker_colors(*app), (std::array<std::uint8_t, 6>{255, 255, 255, 204, 204, 204}));
}

TEST(CanvasDisplayStep, TextureBudgetTable) {
  constexpr std::uint64_t MiB = std::uint64_t{1} << 20, GiB = MiB << 10;
  struct Case {
    std::uint64_t setting, history;
    std::optional<std::uint64_t> physical;
    std::uint64_t want;
  } const cases[] = {
      {1024 * MiB, 900 * MiB, 16 * GiB, 512 * MiB},  // 124 MiB left: raised to 512 MiB
      {8192 * MiB, 0, 16 * GiB, 4 * GiB},            // a quarter of the memory
      {8192 * MiB, 0, std::nullopt, 4 * GiB},        // unknown memory: 4 GiB
      {2048 * MiB, 4096 * MiB, 16 * GiB, 512 * MiB},  // more history than the setting
      {3000 * MiB, 1000 * MiB, 64 * GiB, 2000 * MiB},
  };
  for (const Case& c : cases) EXPECT_EQ(texture_budget(c.setting, c.history, c.physical), c.want) << c.setting;
}

// With a GPU canvas the document goes through its tiles; a mirrored view or a pixel aspect
// of 0.9 always paints through the CPU texture; a lost device watch sends the same frame to
// the CPU.
TEST(CanvasDisplayStep, RoadChoiceWithAGpuCanvas) {
  auto runner = shared_gpu::runner();
  if (!runner) BREVANTO_TOOL_MISSING() << "no headless GPU";
  Seams seams;
  gpu_canvas::install(seams);
  auto app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
  app->set_gpu_device((*runner)->gpu(), gpu::TextureFormat::Rgba8Unorm);
  ASSERT_NE(app->gpu_canvas, nullptr);
  Session& s = *app->session;
  s.docs.push_back(DocState::create(Document::create("d", 64, 48, ColorMode::Rgb, SampleType::U8), std::nullopt));
  s.active = 0;
  document_area::sync_views(*app);
  auto paint = [&](bool flip, float aspect) {
    const RenderStatus before = app->canvas.status;
    (void)(*runner)->frame({}, [&](ui::Ui& u) {
      ViewXform x;
      x.screen = {{0.0f, 0.0f}, {320.0f, 240.0f}};
      x.center = {32.0f, 24.0f};
      x.flip = flip;
      x.aspect = aspect;
      (void)prepare_display(*app, u, app->ui.views[0], x, 0, x.screen, std::nullopt);
    });
    return std::pair{app->canvas.status.gpu_frames - before.gpu_frames, app->canvas.status.cpu_frames - before.cpu_frames};
  };
  EXPECT_EQ(paint(false, 1.0f), (std::pair<std::uint64_t, std::uint64_t>{1, 0}));
  EXPECT_EQ(paint(true, 1.0f), (std::pair<std::uint64_t, std::uint64_t>{0, 1})) << "mirrored";
  EXPECT_EQ(paint(false, 0.9f), (std::pair<std::uint64_t, std::uint64_t>{0, 1})) << "pixel aspect 0.9";
  EXPECT_EQ(paint(false, 1.0f), (std::pair<std::uint64_t, std::uint64_t>{1, 0})) << "current textures";
  // A new revision with a lost device: the refresh says "lost", the CPU paints.
  ++s.docs[0].revision;
  app->gpu_canvas->health()->mark({gpu::Fault::Kind::Lost, "test"});
  EXPECT_EQ(paint(false, 1.0f), (std::pair<std::uint64_t, std::uint64_t>{0, 1})) << "lost";
  EXPECT_EQ(app->canvas.status.cpu_road, "lost");
}

// The CPU road's shadow clipped around its canvas shows the pixels of its six whole layers
// under the same opaque canvas: whole and fractional rectangles, a canvas reaching past the
// view's clip, a canvas smaller than a pixel, at pixel ratios 1 and 2 (and 1.5, drawn whole).
TEST(CanvasShadow, ClippedLayersShowTheSamePixelsAsWholeOnes) {
  struct Case {
    float ratio;
    std::array<float, 4> canvas;
    std::array<float, 4> clip;
  };
  const Case cases[] = {
      {1.0f, {40, 30, 200, 150}, {0, 0, 240, 180}},
      {1.0f, {40.3f, 30.7f, 200.6f, 150.2f}, {0, 0, 240, 180}},
      {2.0f, {40.25f, 30.75f, 200.5f, 150.1f}, {0, 0, 240, 180}},
      {1.5f, {40.3f, 30.7f, 200.6f, 150.2f}, {0, 0, 240, 180}},
      {1.0f, {-20.5f, 100.2f, 300, 260}, {10, 10, 230.5f, 170}},
      {2.0f, {100, 100, 100.4f, 100.4f}, {0, 0, 240, 180}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ratio " << c.ratio << " canvas " << c.canvas[0] << "," << c.canvas[1]);
    auto runner = shared_gpu::runner({240, 180, c.ratio, ui::Color32::opaque(83, 83, 83)});
    if (!runner) BREVANTO_TOOL_MISSING() << "no headless GPU";
    auto pixels = [&](bool whole) {
      (void)(*runner)->frame({}, [&](ui::Ui& u) {
        ImDrawList& painter = *u.painter();
        painter.PushClipRect(ImVec2(c.clip[0], c.clip[1]), ImVec2(c.clip[2], c.clip[3]), true);
        canvas::paint_cpu_shadow(painter, c.canvas, whole);
        painter.AddRectFilled(ImVec2(c.canvas[0], c.canvas[1]), ImVec2(c.canvas[2], c.canvas[3]), IM_COL32_WHITE);
        painter.PopClipRect();
      });
      auto px = (*runner)->read_pixels();
      return px ? *px : std::vector<std::uint8_t>{};
    };
    const auto want = pixels(true);
    ASSERT_FALSE(want.empty());
    EXPECT_TRUE(pixels(false) == want);
  }
}

// Under a turned canvas the shadow follows the canvas's edges, its corners round as the
// upright shadow's: a square turned by 45 degrees shades the points just outside its
// corners (the shadow falling 8 points below), and none in the corners of the upright box
// around it, which the layers drawn as upright rectangles filled.
TEST(CanvasShadow, ATurnedCanvasCastsItsShadowAlongItsEdges) {
  auto runner = shared_gpu::runner({240, 180, 1.0f, ui::Color32::opaque(83, 83, 83)});
  if (!runner) BREVANTO_TOOL_MISSING() << "no headless GPU";
  const float r = 40.0f * std::sqrt(2.0f);  // the corners' distance from the centre (120, 90)
  const canvas::Quad q{{{120.0f, 90.0f - r}, {120.0f + r, 90.0f}, {120.0f, 90.0f + r}, {120.0f - r, 90.0f}}};
  (void)(*runner)->frame({}, [&](ui::Ui& u) {
    ImDrawList& painter = *u.painter();
    canvas::paint_cpu_turned_shadow(painter, q);
    const ImVec2 pts[4] = {{q[0][0], q[0][1]}, {q[1][0], q[1][1]}, {q[2][0], q[2][1]}, {q[3][0], q[3][1]}};
    painter.AddConvexPolyFilled(pts, 4, IM_COL32_WHITE);
  });
  const auto px = (*runner)->read_pixels();
  ASSERT_TRUE(px);
  ASSERT_EQ(px->size(), std::size_t{240} * 180 * 4);
  auto grey = [&](int x, int y) { return int((*px)[(std::size_t(y) * 240 + std::size_t(x)) * 4 + 1]); };
  const int ground = grey(2, 2);  // the frame's own background, far from the canvas
  EXPECT_EQ(grey(120, 90), 255) << "the canvas";
  // The upright box's corners, 30 points or more from the square's edges.
  for (const auto& [x, y] : {std::pair{66, 37}, std::pair{173, 37}, std::pair{66, 143}, std::pair{173, 143}})
    EXPECT_EQ(grey(x, y), ground) << "corner " << x << "," << y;
  // Just below the lowest corner, and beside the side corners a little lower.
  EXPECT_LT(grey(120, int(90.0f + r) + 5), ground);
  EXPECT_LT(grey(int(120.0f - r) - 3, 96), ground);
  EXPECT_LT(grey(int(120.0f + r) + 3, 96), ground);
  // Beyond the shadow's reach of 14 points and its drop of 8.
  EXPECT_EQ(grey(120, int(90.0f + r) + 24), ground);
  // Above the top corner the round corners reach 14 - 8 = 6 points (a sharp corner would
  // reach 14 * sqrt(2) - 8, about 12).
  EXPECT_EQ(grey(120, int(90.0f - r) - 8), ground) << "above the top corner";
  EXPECT_LT(grey(120, int(90.0f - r) - 3), ground) << "just above the top corner";
}

// ---- damage_since ---------------------------------------------------------------------------

TEST(CanvasDamage, EveryCaseOfTheTable) {
  constexpr std::uint64_t D = 7;  // document id
  const DamageSlot slot{D, 3};     // effect reach 3
  const Rect L{10, 10, 20, 20};
  const Rect L3{7, 7, 23, 23};  // L grown by the reach
  const std::uint64_t blendA = keys::blend_hover(0x1234), blendB = keys::blend_hover(0x9999);
  const std::uint64_t adj = keys::adjust_prefix(5) | 77;
  const std::uint64_t tt = keys::type_transform(4);
  auto logs_with = [&](auto fill) {
    DamageLogs l;
    fill(l);
    return l;
  };
  struct Case {
    const char* name;
    DamageLogs logs;
    std::uint64_t r0, k0, r1, p1, d1;
    std::optional<Rect> slot_damage;
    std::optional<Rect> want;
  };
  const Case cases[] = {
      {"nothing changed: the slot's damage", {}, 4, 0, 4, 0, 0, Rect{1, 2, 3, 4}, Rect{1, 2, 3, 4}},
      {"same key, whole-document damage", {}, 4, 0, 5, 0, 0, std::nullopt, std::nullopt},
      {"new revision, same key: its damage", {}, 4, 0, 5, 0, 0, Rect{5, 5, 6, 6}, Rect{5, 5, 6, 6}},
      {"two revisions on, same key: the last change's damage does not cover the first", {}, 4, 0, 6, 0, 0,
       Rect{5, 5, 6, 6}, std::nullopt},
      {"committed stroke from key 0",
       logs_with([&](DamageLogs& l) { l.committed_stroke = CommittedStrokeLog{D, 5, 100, {Rect{0, 0, 2, 2}, Rect{8, 8, 9, 9}}}; }),
       4, 0, 5, 0, 0, std::nullopt, Rect{-3, -3, 12, 12}},
      {"committed stroke after the dabs shown",
       logs_with([&](DamageLogs& l) { l.committed_stroke = CommittedStrokeLog{D, 5, 100, {Rect{0, 0, 2, 2}, Rect{8, 8, 9, 9}}}; }),
       4, 101, 5, 0, 0, std::nullopt, Rect{5, 5, 12, 12}},
      {"committed stroke of another document",
       logs_with([&](DamageLogs& l) { l.committed_stroke = CommittedStrokeLog{D + 1, 5, 100, {Rect{0, 0, 2, 2}}}; }),
       4, 0, 5, 0, 0, std::nullopt, std::nullopt},
      {"text-box transform from key 0",
       logs_with([&](DamageLogs& l) { l.type_transform = KeyedLog{D, 4, {{tt, Rect{30, 30, 40, 40}}}, L}; }), 4, 0, 4,
       tt, 0, Rect{}, Rect{7, 7, 43, 43}},
      {"text-box transform key missing from its log: full, never a blend answer",
       logs_with([&](DamageLogs& l) {
         l.type_transform = KeyedLog{D, 4, {}, L};
         l.blend = BlendLog{D, 4, Rect{0, 0, 1, 1}, blendA};
       }),
       4, tt, 4, 0, 0, Rect{}, std::nullopt},
      {"adjustment preview begins (not grown)",
       logs_with([&](DamageLogs& l) { l.adjust = AdjustLog{D, 4, 5, L}; }), 4, 0, 4, adj, 0, Rect{}, L},
      {"adjustment preview ends",
       logs_with([&](DamageLogs& l) { l.adjust = AdjustLog{D, 4, 5, L}; }), 4, adj, 4, 0, 0, Rect{}, L},
      {"adjustment preview of another generation",
       logs_with([&](DamageLogs& l) { l.adjust = AdjustLog{D, 4, 6, L}; }), 4, 0, 4, adj, 0, Rect{}, std::nullopt},
      {"move preview between two offsets",
       logs_with([&](DamageLogs& l) { l.move = MoveLog{D, 4, {{5, 0}, {10, 0}}, L, Rect{0, 0, 100, 100}}; }), 4,
       keys::move_base, 4, keys::move_base + 1, 0, Rect{}, Rect{11, 6, 34, 24}},
      {"move preview index outside its offsets",
       logs_with([&](DamageLogs& l) { l.move = MoveLog{D, 4, {{5, 0}}, L, Rect{0, 0, 100, 100}}; }), 4, 0, 4,
       keys::move_base + 1, 0, Rect{}, std::nullopt},
      {"move preview one revision on with empty damage",
       logs_with([&](DamageLogs& l) { l.move = MoveLog{D, 5, {{5, 0}}, L, Rect{0, 0, 100, 100}}; }), 4, keys::move_base,
       5, 0, 0, Rect{}, Rect{6, 6, 29, 24}},
      {"move preview clipped away", logs_with([&](DamageLogs& l) { l.move = MoveLog{D, 4, {{500, 0}}, L, Rect{0, 0, 100, 100}}; }),
       4, 0, 4, keys::move_base, 0, Rect{}, Rect{6, 6, 24, 24}},
      {"patch preview", logs_with([&](DamageLogs& l) { l.patch = PatchLog{D, 4, {Rect{0, 0, 4, 4}, L}}; }), 4,
       keys::patch_base, 4, keys::patch_base + 1, 0, Rect{}, Rect{-3, -3, 23, 23}},
      {"blend hover back to key 0", logs_with([&](DamageLogs& l) { l.blend = BlendLog{D, 4, L, blendA}; }), 4, blendA, 4,
       0, 0, Rect{}, L3},
      {"blend hover from one mode to another", logs_with([&](DamageLogs& l) { l.blend = BlendLog{D, 4, L, blendB}; }), 4,
       blendA, 4, blendB, 0, Rect{}, L3},
      {"blend hover that is not current", logs_with([&](DamageLogs& l) { l.blend = BlendLog{D, 4, L, blendB}; }), 4,
       blendA, 4, 0, 0, Rect{}, std::nullopt},
      {"blend hover without bounds", logs_with([&](DamageLogs& l) { l.blend = BlendLog{D, 4, std::nullopt, blendA}; }),
       4, blendA, 4, 0, 0, Rect{}, std::nullopt},
      {"font hover", logs_with([&](DamageLogs& l) { l.font_hover = KeyedLog{D, 4, {{99, Rect{0, 0, 1, 1}}}, L}; }), 4,
       0, 4, 99, 0, Rect{}, Rect{-3, -3, 23, 23}},
      {"live stroke from key 0",
       logs_with([&](DamageLogs& l) { l.live_stroke = LiveStrokeLog{D, 4, 500, {Rect{0, 0, 2, 2}, Rect{4, 4, 6, 6}}, 1}; }),
       4, 0, 4, 502, 0, Rect{}, Rect{-1, -1, 7, 7}},
      {"live stroke, shown key equal to its current key",
       logs_with([&](DamageLogs& l) { l.live_stroke = LiveStrokeLog{D, 4, 500, {Rect{0, 0, 2, 2}}, 1}; }), 4, 501, 4,
       501, 0, Rect{3, 3, 4, 4}, Rect{3, 3, 4, 4}},
      {"live stroke, one dab newer",
       logs_with([&](DamageLogs& l) { l.live_stroke = LiveStrokeLog{D, 4, 500, {Rect{0, 0, 2, 2}, Rect{4, 4, 6, 6}}, 1}; }),
       4, 501, 4, 502, 0, Rect{}, Rect{3, 3, 7, 7}},
      {"an unknown key", {}, 4, 0, 4, 12345, 0, Rect{}, std::nullopt},
      {"a new display conversion", {}, 4, 0, 4, 0, 9, Rect{}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(damage_since(c.logs, slot, c.r0, c.k0, c.r1, c.p1, c.d1, c.slot_damage), c.want);
  }
}

TEST(CanvasDamage, PreviewKeysNeverCollideAndNeverNameTheDocument) {
  // Every kind's key lies in its own range; none is 0.
  for (std::uint64_t v : {std::uint64_t{0}, std::uint64_t{1}, ~std::uint64_t{0}, std::uint64_t{0x123456789abcdef}}) {
    EXPECT_FALSE(keys::is_blend_hover(keys::type_transform(v))) << v;
    EXPECT_NE(keys::live_adjustment(v), 0u) << v;
    EXPECT_NE(keys::type_transform(v), 0u);
    EXPECT_NE(keys::blend_hover(v), 0u);
    EXPECT_FALSE(keys::same_prefix(keys::live_adjustment(v), keys::adjust_prefix(v)));
  }
  EXPECT_TRUE(keys::is_blend_hover(keys::blend_hover(~std::uint64_t{0})));
}

TEST(CanvasDamage, EffectReachOfHiddenLayersIsZero) {
  LayerList none;
  EXPECT_EQ(effect_reach(none), 0);
  EXPECT_EQ(grow(Rect{}, 5), Rect{});
  EXPECT_EQ(grow(Rect{0, 0, 1, 1}, 5), (Rect{-5, -5, 6, 6}));
  EXPECT_EQ(grow(Rect{2147483640, 0, 2147483647, 1}, 100).x1, 2147483647);
}

// ---- The CPU canvas texture ----------------------------------------------------------------

// What the renderer would hold: every texture's pixels, rebuilt from the upload stream.
struct Mirror {
  std::map<std::uint64_t, std::pair<std::array<std::uint32_t, 2>, std::vector<std::uint8_t>>> tex;
  void apply(const ui::TexturesDelta& d) {
    for (std::uint64_t id : d.free) tex.erase(id);
    for (const ui::TextureUpload& u : d.set) {
      if (!u.pos) {
        tex[u.id] = {{u.width, u.height}, *u.rgba};
        continue;
      }
      auto& [size, px] = tex.at(u.id);
      for (std::uint32_t y = 0; y < u.height; ++y)
        std::copy_n(u.rgba->begin() + std::ptrdiff_t(y) * u.width * 4, u.width * 4,
                    px.begin() + (std::ptrdiff_t((*u.pos)[1] + y) * size[0] + (*u.pos)[0]) * 4);
    }
  }
};

// A 300 x 200 document: a noise background and a small noise layer of 30 x 20 at (50, 40)
// on top, read from an OpenRaster file.
std::shared_ptr<const Document> noise_document(const fs::path& dir) {
  fs::create_directories(dir / "data");
  auto noise = [&](const char* size, const char* seed, const char* name) {
    return testing::run_tool({"/usr/bin/convert", "-size", size, "xc:", "-seed", seed, "+noise", "Random",
                              "-alpha", "off", "PNG32:" + (dir / "data" / name).string()})
               .status == 0;
  };
  if (!fs::exists("/usr/bin/zip") || !noise("300x200", "3", "base.png") || !noise("30x20", "4", "top.png"))
    return nullptr;
  std::ofstream(dir / "mimetype", std::ios::binary) << "image/openraster";
  std::ofstream(dir / "stack.xml") << "<?xml version='1.0' encoding='UTF-8'?>\n<image version=\"0.0.3\" w=\"300\" "
                                      "h=\"200\"><stack><layer name=\"top\" src=\"data/top.png\" x=\"50\" y=\"40\" "
                                      "composite-op=\"svg:multiply\"/><layer name=\"base\" src=\"data/base.png\"/>"
                                      "</stack></image>";
  const std::string ora = (dir / "doc.ora").string();
  const testing::ToolSetup here{.cwd = dir};
  if (testing::run_tool({"/usr/bin/zip", "-X", "-0", "-q", ora, "mimetype"}, here).status != 0 ||
      testing::run_tool({"/usr/bin/zip", "-X", "-q", "-r", ora, "stack.xml", "data"}, here).status != 0)
    return nullptr;
  std::ifstream in(ora, std::ios::binary);
  const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  auto r = io::import("doc.ora", bytes, {});
  if (!r) return nullptr;
  return std::make_shared<const Document>(std::move(r->document));
}

TEST(CanvasTextures, IncrementalRefreshEqualsAFullRender) {
  testing::TempDir dir;
  auto doc = noise_document(dir.path);
  if (!doc) BREVANTO_TOOL_MISSING() << "ImageMagick or zip missing";
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  Session& s = *app->session;
  s.docs.push_back(DocState::create(Document(*doc), std::nullopt));
  s.active = 0;
  document_area::sync_views(*app);
  ui::Context ctx;
  Mirror mirror;
  std::uint64_t texture = 0;
  auto check = [&](const char* step, std::string_view label) {
    SCOPED_TRACE(step);
    app->perf.last_refresh = {};
    const auto t = ensure_texture(*app, ctx, 0, std::nullopt);
    ASSERT_TRUE(t.has_value());
    texture = t->first;
    mirror.apply(ctx.textures().take_delta());
    if (!label.empty()) {
      EXPECT_EQ(app->perf.last_refresh, label);
    }
    const Shown shown = display_doc(*app, 0);
    const auto full = render_reduced_in_bands(shown.doc, Rect{0, 0, 300, 200}, 300, 200, std::nullopt);
    ASSERT_TRUE(full.has_value());
    EXPECT_TRUE(mirror.tex.at(texture).second == display_image(*full)) << "the texture differs from a full render";
  };
  auto run = [&](std::string_view id, json::Value p) {
    const auto r = s.dispatch(id, std::move(p), false);
    ASSERT_TRUE(r.has_value()) << id << ": " << r.error().message();
  };
  auto obj = [](json::Object o) { return json::Value(std::move(o)); };
  check("first frame", "full");
  check("still frame", "");
  EXPECT_EQ(app->perf.last_refresh, std::string_view{}) << "a frame without change refreshes nothing";
  run("select.rect", obj({{"x", 20}, {"y", 30}, {"width", 50}, {"height", 40}}));
  check("selection made", "");
  run("image.adjustments.invert", obj({}));
  check("inverted inside the selection", "");
  run("select.rect", obj({{"x", 200}, {"y", 100}, {"width", 30}, {"height", 60}}));
  run("edit.clear", obj({}));
  check("cleared", "");
  run("edit.undo", obj({}));
  check("undo", "");
  run("edit.redo", obj({}));
  check("redo", "");
  // Moving the small top layer: the session records the damage, only it is refreshed.
  run("layer.translate", obj({{"dx", 7}, {"dy", 3}}));
  check("layer moved", "rect");
  EXPECT_LT(app->perf.last_refresh_px, 300u * 200u);
  run("edit.undo", obj({}));
  check("move undone", "");
  // A preview key: a preview slot shows an inverted copy, and its damage log names the
  // region it changed.
  run("select.all", obj({}));
  check("select all", "");
  const std::uint64_t rev = s.docs[0].revision;
  auto preview_doc = std::make_shared<Document>(*s.docs[0].doc);
  {
    Session scratch;
    scratch.docs.push_back(DocState::create(Document(*preview_doc), std::nullopt));
    scratch.active = 0;
    ASSERT_TRUE(scratch.dispatch("select.rect", obj({{"x", 100}, {"y", 10}, {"width", 20}, {"height", 20}}), false));
    ASSERT_TRUE(scratch.dispatch("image.adjustments.invert", obj({}), false));
    preview_doc = std::make_shared<Document>(*scratch.docs[0].doc);
  }
  const std::uint64_t key = keys::blend_hover(42);
  app->canvas.slots.logs.blend = BlendLog{s.docs[0].doc->id.value, rev, Rect{100, 10, 120, 30}, key};
  app->canvas.slots.previews[std::size_t(Preview::BlendHover)] = [&](BrevantoApp&, std::size_t) {
    return std::optional<Shown>(Shown{preview_doc, key});
  };
  check("preview shown", "rect");
  EXPECT_LE(app->perf.last_refresh_px, 24u * 24u);  // the region and a border of 2 pixels
  app->canvas.slots.previews[std::size_t(Preview::BlendHover)] = nullptr;
  check("preview ended", "rect");
  app->canvas.slots.logs.blend.reset();
}

// A canvas grown to 300000 x 300000 pixels is shown from a reduced copy: the texture of
// the whole canvas composites about as many pixels as it holds, not the canvas's 9 * 10^10,
// and still shows the old picture in the middle of the extension. Undo brings back the
// small canvas, rendered exactly as before.
TEST(CanvasTextures, AHugeCanvasCompositesAboutTheTexturesPixels) {
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  Session& s = *app->session;
  s.docs.push_back(DocState::create(Document::with_background("h", 320, 200, ColorMode::Rgb, SampleType::U8,
                                                              Color{ColorMode::Rgb, {0.0f, 1.0f, 0.0f, 0.0f}, 1.0f}),
                                    std::nullopt));
  s.active = 0;
  document_area::sync_views(*app);
  ui::Context ctx;
  Mirror mirror;
  auto shown = [&]() -> std::pair<std::array<std::uint32_t, 2>, std::vector<std::uint8_t>> {
    app->perf.last_refresh = {};
    const auto t = ensure_texture(*app, ctx, 0, std::nullopt);
    EXPECT_TRUE(t.has_value());
    mirror.apply(ctx.textures().take_delta());
    if (!t || !mirror.tex.contains(t->first)) return {};
    return mirror.tex.at(t->first);
  };
  (void)shown();
  const auto r = s.dispatch("image.canvasSize",
                            json::Value(json::Object{{"width", 300000}, {"height", 300000}, {"extensionColor", "black"}}),
                            false);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_EQ(s.docs[0].doc->width, 300000u);
  const auto [size, px] = shown();
  EXPECT_EQ(app->perf.last_refresh, "full");
  const TexturePlan plan = texture_plan(300000, 300000, app->canvas.max_texture_side);
  ASSERT_EQ(size, (std::array{plan.width, plan.height}));
  // The reduced copy is at most one pixel wider and taller than the texture.
  EXPECT_LE(app->perf.last_refresh_px, std::uint64_t{plan.width + 1} * (plan.height + 1));
  auto at = [&](std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * size[0] + x) * 4;
    return std::array{px[i], px[i + 1], px[i + 2], px[i + 3]};
  };
  using Rgba = std::array<std::uint8_t, 4>;
  EXPECT_EQ(at(0, 0), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(at(size[0] - 1, size[1] - 1), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(at(size[0] / 2, size[1] / 2), (Rgba{0, 255, 0, 255}));
  ASSERT_TRUE(s.dispatch("edit.undo", json::Value(json::Object{}), false));
  const auto [small, back] = shown();
  EXPECT_EQ(app->perf.last_refresh, "full");
  EXPECT_EQ(app->perf.last_refresh_px, 320u * 200u);
  ASSERT_EQ(small, (std::array{320u, 200u}));
  const auto full = render_reduced_in_bands(display_doc(*app, 0).doc, Rect{0, 0, 320, 200}, 320, 200, std::nullopt);
  ASSERT_TRUE(full.has_value());
  EXPECT_TRUE(back == display_image(*full)) << "the small canvas differs from a full render";
}

// A proof simulation reaches the canvas texture of the CPU road: a white document under
// Color Blindness — Protanopia-type is drawn as the simulation's white (about 0.998).
TEST(CanvasTextures, AProofSimulationReachesTheTexture) {
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  Session& s = *app->session;
  ASSERT_TRUE(s.dispatch("file.new", json::Value(json::Object{{"width", 8}, {"height", 8}}), false).has_value());
  document_area::sync_views(*app);
  ui::Context ctx;
  Mirror mirror;
  ASSERT_TRUE(app->run("view.proofSetup.colorBlindnessProtanopia", json::Object{}));
  const auto t = ensure_texture(*app, ctx, 0, std::nullopt);
  ASSERT_TRUE(t.has_value());
  mirror.apply(ctx.textures().take_delta());
  const auto& [size, px] = mirror.tex.at(t->first);
  ASSERT_GE(px.size(), 4u);
  EXPECT_NEAR(px[0], 254, 1);
  EXPECT_NEAR(px[1], 254, 1);
  EXPECT_NEAR(px[2], 254, 1);
}

// A change of the text blending gamma draws the canvas again, though the document did not
// change: the text layer's edges are composited with the new gamma, as a full render shows.
TEST(CanvasTextures, ATextGammaChangeDrawsTheCanvasAgain) {
  struct KeepGamma {
    float was = blend::text_gamma();
    ~KeepGamma() { blend::set_text_gamma(was); }
  } keep;
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  Session& s = *app->session;
  ASSERT_TRUE(s.dispatch("file.new",
                         json::Value(json::Object{{"width", 120}, {"height", 40}, {"background", "#2040c0"}}), false)
                  .has_value());
  ASSERT_TRUE(app->run("type.create", json::Object{{"text", "WWW"}, {"x", 4}, {"y", 32}, {"size", 24},
                                                   {"color", "#ffe0a0"}}));
  document_area::sync_views(*app);
  ui::Context ctx;
  Mirror mirror;
  const auto picture = [&] {
    const auto t = ensure_texture(*app, ctx, 0, std::nullopt);
    EXPECT_TRUE(t.has_value());
    mirror.apply(ctx.textures().take_delta());
    return t ? mirror.tex.at(t->first).second : std::vector<std::uint8_t>{};
  };
  blend::set_text_gamma(1.45f);
  const std::vector<std::uint8_t> before = picture();
  blend::set_text_gamma(1.0f);
  const std::vector<std::uint8_t> after = picture();
  const auto full = render_reduced_in_bands(display_doc(*app, 0).doc, Rect{0, 0, 120, 40}, 120, 40, std::nullopt);
  ASSERT_TRUE(full.has_value());
  EXPECT_FALSE(after == before) << "the text's edges do not change with the gamma";
  EXPECT_TRUE(after == display_image(*full)) << "the canvas differs from a full render at the new gamma";
}

// A new document of 300000 x 300000 pixels shows its white background through the same
// reduced copy. At a reduced test size the texture's longest side is scaled too: the test's
// time goes into compositing the reduced copy, 4096 x 4096 pixels at full size.
TEST(CanvasTextures, AHugeNewDocumentCompositesAboutTheTexturesPixels) {
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  app->canvas.max_texture_side = static_cast<std::uint32_t>(testing::scaled(app->canvas.max_texture_side, 256));
  Session& s = *app->session;
  const auto r = s.dispatch("file.new", json::Value(json::Object{{"width", 300000}, {"height", 300000}}), false);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_EQ(s.docs.size(), 1u);
  document_area::sync_views(*app);
  ui::Context ctx;
  Mirror mirror;
  const auto t = ensure_texture(*app, ctx, 0, std::nullopt);
  ASSERT_TRUE(t.has_value());
  mirror.apply(ctx.textures().take_delta());
  EXPECT_EQ(app->perf.last_refresh, "full");
  const TexturePlan plan = texture_plan(300000, 300000, app->canvas.max_texture_side);
  EXPECT_LE(app->perf.last_refresh_px, std::uint64_t{plan.width + 1} * (plan.height + 1));
  const auto& [size, px] = mirror.tex.at(t->first);
  ASSERT_EQ(size, (std::array{plan.width, plan.height}));
  EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](std::uint8_t v) { return v == 255; })) << "not all white";
}

// A Move Tool drag shows the moved layer through the Move preview: the texture always
// equals a full render of what is shown, the preview is the engine's own translate of the
// layer, only what the move changes is refreshed between offsets and a repeated offset
// refreshes nothing. The release commits one "layer.translate" whose picture the texture
// already holds, so only the translate's damage is drawn again.
TEST(CanvasTextures, AMoveDragPreviewsTheMovedLayerAndItsCommitKeepsThePicture) {
  testing::TempDir dir;
  auto doc = noise_document(dir.path);
  if (!doc) BREVANTO_TOOL_MISSING() << "ImageMagick or zip missing";
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  Session& s = *app->session;
  s.docs.push_back(DocState::create(Document(*doc), std::nullopt));
  s.active = 0;
  document_area::sync_views(*app);
  app->ui.tool = Tool::Move;
  app->ui.tool_options.move_auto_select = false;
  ui::Context ctx;
  Mirror mirror;
  const Rect whole{0, 0, 300, 200};
  // The picture of the document with the top layer translated by the engine.
  auto translated = [&](int dx, int dy) {
    Session scratch;
    scratch.docs.push_back(DocState::create(Document(*doc), std::nullopt));
    scratch.active = 0;
    if (dx != 0 || dy != 0) {
      EXPECT_TRUE(scratch.dispatch("layer.translate", json::Value(json::Object{{"dx", dx}, {"dy", dy}}), false));
    }
    const auto r = render_reduced_in_bands(scratch.docs[0].doc, whole, 300, 200, std::nullopt);
    return r ? display_image(*r) : std::vector<std::uint8_t>{};
  };
  auto check = [&](const char* step, std::string_view label, std::uint64_t key, std::pair<int, int> moved) {
    SCOPED_TRACE(step);
    app->perf.last_refresh = {};
    const auto t = ensure_texture(*app, ctx, 0, std::nullopt);
    ASSERT_TRUE(t.has_value());
    mirror.apply(ctx.textures().take_delta());
    EXPECT_EQ(app->perf.last_refresh, label);
    const Shown shown = display_doc(*app, 0);
    EXPECT_EQ(shown.key, key);
    const auto full = render_reduced_in_bands(shown.doc, whole, 300, 200, std::nullopt);
    ASSERT_TRUE(full.has_value());
    EXPECT_TRUE(mirror.tex.at(t->first).second == display_image(*full)) << "the texture differs from a full render";
    EXPECT_TRUE(display_image(*full) == translated(moved.first, moved.second)) << "not the engine's translate";
  };
  auto event = [&](ToolEvent::Kind k, double x, double y) { tool_event(*app, {k, x, y, 1.0f}, {}); };
  check("first frame", "full", 0, {0, 0});
  event(ToolEvent::Kind::Press, 60.0, 50.0);
  event(ToolEvent::Kind::Drag, 70.4, 55.6);
  check("dragged by (10, 6)", "rect", keys::move_base, {10, 6});
  // The 30 x 20 layer before and after, grown by a pixel, and the border of 2 pixels.
  EXPECT_LE(app->perf.last_refresh_px, 46u * 32u);
  event(ToolEvent::Kind::Drag, 70.2, 55.9);
  check("the same whole-pixel offset", "", keys::move_base, {10, 6});
  ASSERT_TRUE(canvas::move_ui::state_of(app->canvas.tools).preview);
  EXPECT_EQ(canvas::move_ui::state_of(app->canvas.tools).preview->offsets.size(), 1u);
  event(ToolEvent::Kind::Drag, 60.0, 50.0);
  check("back at the start shows a preview at (0, 0)", "rect", keys::move_base + 1, {0, 0});
  event(ToolEvent::Kind::Drag, 75.0, 52.0);
  check("further on", "rect", keys::move_base + 2, {15, 2});
  const std::uint64_t revision = s.docs[0].revision;
  event(ToolEvent::Kind::Release, 75.0, 52.0);
  EXPECT_EQ(s.docs[0].revision, revision + 1) << "one command";
  EXPECT_FALSE(canvas::move_ui::state_of(app->canvas.tools).preview);
  EXPECT_FALSE(app->canvas.slots.logs.move);
  check("committed", "rect", 0, {15, 2});
  // A click previews nothing and runs nothing.
  event(ToolEvent::Kind::Press, 80.0, 50.0);
  event(ToolEvent::Kind::Release, 80.0, 50.0);
  check("a click", "", 0, {15, 2});
  // With the bounding-box preference the document is shown unmoved until the release.
  s.prefs->interface.show_bounding_box_when_dragging_layer = true;
  event(ToolEvent::Kind::Press, 80.0, 50.0);
  event(ToolEvent::Kind::Drag, 90.0, 50.0);
  check("bounding box only", "", 0, {15, 2});
  event(ToolEvent::Kind::Release, 90.0, 50.0);
  check("committed unseen", "rect", 0, {25, 2});
  // An adjustment layer changes everything under it: its move bounds nothing, and the
  // preview refreshes the whole picture.
  s.prefs->interface.show_bounding_box_when_dragging_layer = false;
  ASSERT_TRUE(s.dispatch("layer.newAdjustmentLayer.invert", json::Value(json::Object{}), false));
  (void)ensure_texture(*app, ctx, 0, std::nullopt);
  mirror.apply(ctx.textures().take_delta());
  event(ToolEvent::Kind::Press, 100.0, 100.0);
  event(ToolEvent::Kind::Drag, 110.0, 100.0);
  app->perf.last_refresh = {};
  const auto t = ensure_texture(*app, ctx, 0, std::nullopt);
  ASSERT_TRUE(t.has_value());
  mirror.apply(ctx.textures().take_delta());
  EXPECT_EQ(display_doc(*app, 0).key, keys::move_base);
  ASSERT_TRUE(app->canvas.slots.logs.move);
  EXPECT_FALSE(app->canvas.slots.logs.move->bounds);
  EXPECT_EQ(app->perf.last_refresh, "full");
  event(ToolEvent::Kind::Release, 110.0, 100.0);
}

// ---- The display conversion ----------------------------------------------------------------

// lcms2's conversion of float RGB in `profile` to sRGB (or to `monitor`), as bytes (* 255 +
// 0.5, clamped).
std::vector<std::uint8_t> lcms_to_srgb(const std::vector<std::uint8_t>& profile, const std::vector<float>& rgb,
                                       const std::vector<std::uint8_t>* monitor = nullptr) {
  cmsHPROFILE src = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
  cmsHPROFILE dst = monitor ? cmsOpenProfileFromMem(monitor->data(), cmsUInt32Number(monitor->size()))
                            : cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(src, TYPE_RGB_FLT, dst, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
  std::vector<float> out(rgb.size());
  cmsDoTransform(t, rgb.data(), out.data(), cmsUInt32Number(rgb.size() / 3));
  cmsDeleteTransform(t);
  cmsCloseProfile(src);
  cmsCloseProfile(dst);
  std::vector<std::uint8_t> bytes;
  for (float v : out) bytes.push_back(std::uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f));
  return bytes;
}

// A proof simulation on the CPU road: the canvas shows the cube's values (here exactly at
// its nodes), not the proof profile's soft proof.
TEST(CanvasDisplay, ASimulationShowsThroughItsCubeOnTheCpuRoad) {
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  ASSERT_TRUE(app->run("file.new", json::Object{{"width", 4}, {"height", 4}, {"background", "white"}}));
  const CommandResult set = app->run("view.proofSetup.colorBlindnessProtanopia", json::Object{});
  ASSERT_TRUE(set) << set.error();
  const Document& doc = *app->session->active_state()->doc;
  const auto c = canvas_display(*app, doc);
  ASSERT_NE(c, nullptr);
  ASSERT_FALSE(c->simulation.empty());
  Buffer b = Buffer::transparent(Rect{0, 0, 2, 1});
  b.pixels[0] = Px{1, 0, 0, 1};  // pure red
  b.pixels[1] = Px{1, 1, 1, 1};
  convert_buffer(*c, b);
  EXPECT_NEAR(b.pixels[0][0], 0.374f, 2e-3);
  EXPECT_NEAR(b.pixels[0][2], 0.086f, 2e-3);
  EXPECT_NEAR(b.pixels[1][1], 0.998f, 2e-3);
}

TEST(CanvasDisplay, LookupNodesMatchLcms2AndAreBuiltOncePerProfile) {
  const std::vector<std::uint8_t> icc = write::encode(builtin::profile(builtin::Builtin::AdobeRgbCompat));
  Document doc = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
  doc.icc_profile = std::make_shared<const std::vector<std::uint8_t>>(icc);
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  const auto c = canvas_display(*app, doc);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->lut.size(), std::size_t{kLutSize} * kLutSize * kLutSize * 4);
  std::vector<float> nodes;
  for (std::uint32_t b = 0; b < kLutSize; ++b)
    for (std::uint32_t g = 0; g < kLutSize; ++g)
      for (std::uint32_t r = 0; r < kLutSize; ++r)
        for (std::uint32_t v : {r, g, b}) nodes.push_back(float(v) / float(kLutSize - 1));
  const std::vector<std::uint8_t> want = lcms_to_srgb(icc, nodes);
  int worst = 0;
  for (std::size_t i = 0; i < want.size() / 3; ++i)
    for (int ch = 0; ch < 3; ++ch)
      worst = std::max(worst, std::abs(int(c->lut[i * 4 + std::size_t(ch)]) - int(want[i * 3 + std::size_t(ch)])));
  EXPECT_LE(worst, 1) << "lookup nodes against lcms2";
  // Built once per profile; a document without a profile has none.
  EXPECT_EQ(canvas_display(*app, doc), c);
  EXPECT_EQ(canvas_display(*app, Document::create("e", 4, 4, ColorMode::Rgb, SampleType::U8)), nullptr);
  // Unreadable profile bytes: no conversion, said once on the status line.
  Document bad = doc;
  bad.icc_profile = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  EXPECT_EQ(canvas_display(*app, bad), nullptr);
  EXPECT_TRUE(app->ui.status.starts_with("Color management: ")) << app->ui.status;
  // Without a GPU canvas the lookup mode is 0.
  EXPECT_EQ(sync_display_lut(*app, doc, 1, std::nullopt), 0);
}

// The GPU road's lookup: the half-float cube (sRGB-decoded monitor values), interpolated
// trilinearly as the sampler does, clamped and encoded as the shader does, shows lcms2's
// sRGB values of wide-gamut colours (the 8-bit edges of the wide-gamut profile's cube and random
// colours, most outside sRGB) within 1/255; the clamped RGBA8 cube bends the cells that
// straddle the gamut's edge.
TEST(CanvasDisplay, TheHalfFloatCubeShowsOutOfGamutColoursAsTheExactConversion) {
  const std::vector<std::uint8_t> icc = write::encode(builtin::profile(builtin::Builtin::AdobeRgbCompat));
  Document doc = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
  doc.icc_profile = std::make_shared<const std::vector<std::uint8_t>>(icc);
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  const auto c = canvas_display(*app, doc);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->lut_f16.size(), std::size_t{kLutSize} * kLutSize * kLutSize * 4);
  std::vector<float> colours;
  std::mt19937 rng(5);
  for (int i = 0; i < 4000; ++i)
    for (int ch = 0; ch < 3; ++ch) colours.push_back(float(rng() % 256) / 255.0f);
  for (int v = 0; v < 256; ++v)
    for (int corner = 0; corner < 8; ++corner)
      for (int ch = 0; ch < 3; ++ch) colours.push_back((corner >> ch) & 1 ? float(v) / 255.0f : 0.0f);
  const std::vector<std::uint8_t> want = lcms_to_srgb(icc, colours);
  const auto node = [&](bool half, std::size_t i, int ch) {
    return half ? codecs::f16_to_f32(c->lut_f16[i * 4 + std::size_t(ch)]) : float(c->lut[i * 4 + std::size_t(ch)]) / 255.0f;
  };
  const auto shown = [&](bool half, const float* in, int ch) {
    const float n1 = float(kLutSize - 1);
    std::size_t i0[3];
    float f[3];
    for (int k = 0; k < 3; ++k) {
      const float x = in[k] * n1;
      i0[k] = std::min(std::size_t(x), std::size_t(kLutSize - 2));
      f[k] = x - float(i0[k]);
    }
    float v = 0.0f;
    for (int corner = 0; corner < 8; ++corner) {
      float wgt = 1.0f;
      std::size_t at[3];
      for (int k = 0; k < 3; ++k) {
        at[k] = i0[k] + std::size_t((corner >> k) & 1);
        wgt *= (corner >> k) & 1 ? f[k] : 1.0f - f[k];
      }
      v += wgt * node(half, (at[2] * kLutSize + at[1]) * kLutSize + at[0], ch);
    }
    v = std::clamp(v, 0.0f, 1.0f);
    if (half) v = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    return int(v * 255.0f + 0.5f);
  };
  int worst_half = 0, worst_bytes = 0, outside = 0;
  for (std::size_t i = 0; i < want.size() / 3; ++i) {
    bool edge = false;
    for (int ch = 0; ch < 3; ++ch) {
      worst_half = std::max(worst_half, std::abs(shown(true, &colours[i * 3], ch) - int(want[i * 3 + std::size_t(ch)])));
      worst_bytes = std::max(worst_bytes, std::abs(shown(false, &colours[i * 3], ch) - int(want[i * 3 + std::size_t(ch)])));
      edge = edge || want[i * 3 + std::size_t(ch)] == 0 || want[i * 3 + std::size_t(ch)] == 255;
    }
    outside += edge ? 1 : 0;
  }
  EXPECT_GT(outside, int(want.size() / 3 / 3));
  EXPECT_LE(worst_half, 1) << "half-float cube against lcms2";
  EXPECT_GT(worst_bytes, 4) << "the clamped cube was expected to show the fault this guards";
}

TEST(CanvasDisplay, ADocumentWithAnotherProfileShowsLcms2sSrgbValues) {
  testing::TempDir dir;
  auto base = noise_document(dir.path);
  if (!base) BREVANTO_TOOL_MISSING() << "ImageMagick or zip missing";
  const std::vector<std::uint8_t> icc = write::encode(builtin::profile(builtin::Builtin::AdobeRgbCompat));
  Document d = *base;
  d.icc_profile = std::make_shared<const std::vector<std::uint8_t>>(icc);
  auto doc = std::make_shared<const Document>(d);
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  app->session->docs.push_back(DocState::create(Document(*doc), std::nullopt));
  app->session->active = 0;
  ui::Context ctx;
  Mirror mirror;
  const auto t = ensure_texture(*app, ctx, 0, std::nullopt);
  ASSERT_TRUE(t.has_value());
  mirror.apply(ctx.textures().take_delta());
  const auto render = render_tiled(doc, Rect{0, 0, 300, 200}, 256);
  ASSERT_TRUE(render.has_value());
  std::vector<float> rgb;
  for (const Px& p : render->pixels)
    for (int ch = 0; ch < 3; ++ch) rgb.push_back(p[std::size_t(ch)]);
  const std::vector<std::uint8_t> want = lcms_to_srgb(icc, rgb);
  const auto& shown = mirror.tex.at(t->first).second;
  int worst = 0;
  for (std::size_t i = 0; i < want.size() / 3; ++i)
    for (int ch = 0; ch < 3; ++ch)
      worst = std::max(worst, std::abs(int(shown[i * 4 + std::size_t(ch)]) - int(want[i * 3 + std::size_t(ch)])));
  EXPECT_LE(worst, 2) << "the CPU texture against lcms2's sRGB values";
  // The conversion is part of the texture's key.
  EXPECT_NE(app->canvas.caches.begin()->second.key, 0u);
}

// An 8-bit sRGB document of 64 x 48 colours on the display cube's nodes (k / 32, rounded
// to bytes), so that the cube's interpolated gamut flags follow the node nearest each pixel.
std::shared_ptr<const Document> node_colour_document() {
  constexpr int W = 64, H = 48;
  std::mt19937 rng(23);
  std::vector<std::uint8_t> px;
  for (int i = 0; i < W * H; ++i) {
    for (int ch = 0; ch < 3; ++ch) px.push_back(std::uint8_t(std::lround(double(rng() % 33) * 255.0 / 32.0)));
    px.push_back(255);
  }
  Surface surface(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  surface.write_interleaved(Rect{0, 0, W, H}, px);
  Document d = Document::create("proof", W, H, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::create("Background", LayerContent(std::move(surface))));
  return std::make_shared<const Document>(std::move(d));
}

// lcms2's soft proof of sRGB colours through a CMYK profile back to sRGB as bytes, by the
// colour engine's rules (lcms_tables.hpp: lcms2 evaluates the profiles' tables; its own
// transforms detect the black points and interpolate the BToA tables otherwise).
std::vector<std::uint8_t> lcms_proof(const std::vector<std::uint8_t>& cmyk_profile, const std::vector<float>& rgb) {
  const std::vector<std::uint8_t> srgb = *builtin::profile(builtin::Builtin::Srgb).to_bytes();
  std::vector<std::uint8_t> bytes;
  for (float v : lcms_tables::soft_proof(srgb, cmyk_profile, srgb, rgb))
    bytes.push_back(std::uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f));
  return bytes;
}

// View > Proof Colors and Gamut Warning on the CPU road: the texture shows lcms2's soft
// proof of the document through the coated CMYK working space (the default proof
// profile) within 2/255; with the
// warning, the pixels the engine's gamut mask finds out of gamut show the warning colour
// (the preferences' grey) and the others keep their colour (proofed or not); turned off,
// the texture is the plain render again.
TEST(CanvasDisplay, ProofColorsAndTheGamutWarningShowOnTheCpuTexture) {
  const auto doc = node_colour_document();
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  Session& s = *app->session;
  s.docs.push_back(DocState::create(Document(*doc), std::nullopt));
  s.active = 0;
  ui::Context ctx;
  Mirror mirror;
  const auto shown = [&]() {
    const auto t = ensure_texture(*app, ctx, 0, std::nullopt);
    EXPECT_TRUE(t.has_value());
    mirror.apply(ctx.textures().take_delta());
    return t ? mirror.tex.at(t->first).second : std::vector<std::uint8_t>{};
  };
  const auto run = [&](std::string_view id, json::Object params) {
    const auto r = s.dispatch(id, json::Value(std::move(params)), false);
    ASSERT_TRUE(r.has_value()) << id << ": " << r.error().message();
  };
  const auto render = render_tiled(doc, Rect{0, 0, 64, 48}, 256);
  ASSERT_TRUE(render.has_value());
  const std::vector<std::uint8_t> plain = display_image(*render);
  EXPECT_TRUE(shown() == plain);

  std::vector<float> rgb;
  for (const Px& p : render->pixels)
    for (int ch = 0; ch < 3; ++ch) rgb.push_back(p[std::size_t(ch)]);
  const color_cmds::ProofView setup = s.color->proof(s.docs[0].doc->id);
  ASSERT_EQ(setup.profile->color_space.kind, profile::ColorSpace::Kind::Cmyk);
  const std::vector<std::uint8_t> proofed = lcms_proof(*setup.profile->to_bytes(), rgb);
  const auto worst = [&](const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want) {
    int w = 0;
    for (std::size_t i = 0; i < want.size() / 3; ++i)
      for (std::size_t ch = 0; ch < 3; ++ch) w = std::max(w, std::abs(int(got[i * 4 + ch]) - int(want[i * 3 + ch])));
    return w;
  };
  int changed = 0;
  for (std::size_t i = 0; i < rgb.size(); ++i) changed += std::abs(int(proofed[i]) - int(plain[i / 3 * 4 + i % 3])) > 8;
  ASSERT_GT(changed, 500) << "the proof should change many colours";

  run("view.proofColors", {{"on", json::Value(true)}});
  EXPECT_EQ(app->perf.last_refresh, "full");
  const std::vector<std::uint8_t> with_proof = shown();
  EXPECT_LE(worst(with_proof, proofed), 2) << "the proofed texture against lcms2";

  // The warning: the engine's mask decides, away from its threshold (the cube's flags are
  // those of the nearest node, whose difference can lie on the other side of it).
  run("view.gamutWarning", {{"on", json::Value(true)}});
  const color_cmds::ProofView warned = s.color->proof(s.docs[0].doc->id);
  ASSERT_TRUE(warned.gamut_warning_on);
  const auto mask = color_cmds::gamut_mask(doc, warned, warned.gamut_threshold);
  ASSERT_TRUE(mask.has_value()) << mask.error().message();
  auto check = gamut::GamutCheck::create(builtin::profile(builtin::Builtin::Srgb), *warned.profile, warned.gamut_threshold);
  ASSERT_TRUE(check.has_value());
  const auto judge = [&](const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& kept, const char* what) {
    SCOPED_TRACE(what);
    int out = 0, in = 0;
    for (std::size_t i = 0; i < mask->first.size(); ++i) {
      if (std::abs(check->delta_e(std::span<const float>(&rgb[i * 3], 3)) - warned.gamut_threshold) < 1.0f) continue;
      const bool outside = mask->first[i] == 255;
      (outside ? out : in) += 1;
      for (std::size_t ch = 0; ch < 3; ++ch) {
        const int want = outside ? 128 : int(kept[i * 3 + ch]);
        ASSERT_LE(std::abs(int(got[i * 4 + ch]) - want), outside ? 0 : 2) << "pixel " << i << (outside ? " out" : " in");
      }
    }
    EXPECT_GT(out, 300);
    EXPECT_GT(in, 300);
  };
  judge(shown(), proofed, "proofed and warned");
  run("view.proofColors", {{"on", json::Value(false)}});
  std::vector<std::uint8_t> plain_rgb;
  for (std::size_t i = 0; i < plain.size(); ++i)
    if (i % 4 != 3) plain_rgb.push_back(plain[i]);
  judge(shown(), plain_rgb, "warned only");
  run("view.gamutWarning", {{"on", json::Value(false)}});
  EXPECT_TRUE(shown() == plain) << "both off: the plain render";
}

// The lookup handed to a GPU canvas follows the proof view: none for an sRGB document on
// the sRGB monitor, a table once Proof Colors is on (built once, not every frame), mode 2
// once the gamut warning is on too, and its own entry for a second display.
TEST(CanvasDisplay, TheGpuLookupFollowsProofColorsAndTheGamutWarning) {
  auto runner = shared_gpu::runner();
  if (!runner) BREVANTO_TOOL_MISSING() << "no headless GPU";
  Seams seams;
  gpu_canvas::install(seams);
  auto app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
  app->set_gpu_device((*runner)->gpu(), gpu::TextureFormat::Rgba8Unorm);
  ASSERT_NE(app->gpu_canvas, nullptr);
  Session& s = *app->session;
  s.docs.push_back(DocState::create(Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8), std::nullopt));
  s.active = 0;
  const Document& doc = *s.docs[0].doc;
  const std::uint64_t key = doc.id.value;
  const auto run = [&](std::string_view id, json::Object params) {
    const auto r = s.dispatch(id, json::Value(std::move(params)), false);
    ASSERT_TRUE(r.has_value()) << id << ": " << r.error().message();
  };
  EXPECT_EQ(sync_display_lut(*app, doc, key, std::nullopt), 0);
  run("view.proofColors", {{"on", json::Value(true)}});
  const std::uint64_t builds = app->canvas.lut_builds;
  EXPECT_EQ(sync_display_lut(*app, doc, key, std::nullopt), 1);
  EXPECT_EQ(sync_display_lut(*app, doc, key, std::nullopt), 1);
  EXPECT_EQ(app->canvas.lut_builds, builds + 1) << "one build per signature";
  run("view.gamutWarning", {{"on", json::Value(true)}});
  EXPECT_EQ(sync_display_lut(*app, doc, key, std::nullopt), 2);
  EXPECT_EQ(app->canvas.lut_builds, builds + 2);
  EXPECT_EQ(sync_display_lut(*app, doc, key, 7u), 2) << "a second display";
  EXPECT_EQ(app->canvas.lut_builds, builds + 3);
  run("view.proofColors", {{"on", json::Value(false)}});
  EXPECT_EQ(sync_display_lut(*app, doc, key, std::nullopt), 2) << "the warning alone";
  run("view.gamutWarning", {{"on", json::Value(false)}});
  EXPECT_EQ(sync_display_lut(*app, doc, key, std::nullopt), 0);
}

// A headless frame runner of w x h pixels whose window background is transparent (none
// when no GPU device can be made).
std::unique_ptr<ui::FrameRunner> headless_runner(std::uint32_t w, std::uint32_t h) {
  ui::FrameRunnerOptions o;
  o.width = w, o.height = h;
  auto made = shared_gpu::runner(o);
  if (!made) return nullptr;
  std::unique_ptr<ui::FrameRunner> runner = std::move(*made);
  runner->ctx().imgui()->Style.Colors[ImGuiCol_WindowBg] = ImVec4(0, 0, 0, 0);
  return runner;
}

// Two frames of `app`'s first document drawn by prepare_display into the w x h screen rect
// `margin` pixels in from the runner's corner, centred; the runner's pixels after them.
std::expected<std::vector<std::uint8_t>, gpu::GpuError> paint_document(ui::FrameRunner& runner, BrevantoApp& app,
                                                                        std::uint32_t w, std::uint32_t h,
                                                                        std::uint32_t margin) {
  for (int i = 0; i < 2; ++i)
    (void)runner.frame({}, [&](ui::Ui& u) {
      ViewXform x;
      x.screen = {{float(margin), float(margin)}, {float(margin + w), float(margin + h)}};
      x.center = {float(w) / 2.0f, float(h) / 2.0f};
      View view = app.ui.views[0];
      view.center = x.center;
      (void)prepare_display(app, u, view, x, 0, x.screen, std::nullopt);
    });
  return runner.read_pixels();
}

// The two canvas roads of one document: the CPU texture (an app without a GPU canvas) and
// the frame the GPU canvas paints (prepare_display on a headless device), each as RGBA8 of
// the document's pixels, both on the monitor `monitor`.
struct BothRoads {
  static constexpr std::uint32_t kMargin = 16;  // the frame's edges hold the toolkit's window
  std::unique_ptr<BrevantoApp> cpu, gpu;
  std::unique_ptr<ui::FrameRunner> runner;
  ui::Context ctx;
  Mirror mirror;
  std::uint32_t w = 0, h = 0;
  BothRoads(const Document& doc, builtin::Builtin monitor) : w(doc.width), h(doc.height) {
    runner = headless_runner(w + 2 * kMargin, h + 2 * kMargin);
    Seams seams;
    gpu_canvas::install(seams);
    cpu = create_app(std::make_unique<Session>(), Services{}, {});
    if (runner) {
      gpu = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
      gpu->set_gpu_device(runner->gpu(), gpu::TextureFormat::Rgba8Unorm);
    }
    for (BrevantoApp* a : {cpu.get(), gpu.get()}) {
      if (a == nullptr) continue;
      a->session->docs.push_back(DocState::create(Document(doc), std::nullopt));
      a->session->active = 0;
      color_cmds::ColorState& c = *a->session->color;
      c.set_displays(std::vector<display_color::Display>{
          display_color::Display{1, "M", std::nullopt, {0, 0, 100, 100}, builtin::profile(monitor).to_bytes()}});
      c.window_display = 1u;
    }
    if (gpu) document_area::sync_views(*gpu);
  }
  void each(const std::function<void(Session&)>& f) {
    for (BrevantoApp* a : {cpu.get(), gpu.get()})
      if (a != nullptr) f(*a->session);
  }
  std::vector<std::uint8_t> cpu_road() {
    const auto t = ensure_texture(*cpu, ctx, 0, std::nullopt);
    EXPECT_TRUE(t.has_value());
    mirror.apply(ctx.textures().take_delta());
    return t ? mirror.tex.at(t->first).second : std::vector<std::uint8_t>{};
  }
  std::vector<std::uint8_t> gpu_road() {
    const std::uint64_t frames = gpu->canvas.status.gpu_frames;
    auto px = paint_document(*runner, *gpu, w, h, kMargin);
    EXPECT_EQ(gpu->canvas.status.gpu_frames, frames + 2) << "painted by the GPU canvas";
    EXPECT_TRUE(px.has_value());
    std::vector<std::uint8_t> doc_px;
    for (std::uint32_t y = 0; px && y < h; ++y)
      for (std::uint32_t x = 0; x < w * 4; ++x) doc_px.push_back((*px)[((y + kMargin) * (w + 2 * kMargin)) * 4 + kMargin * 4 + x]);
    return doc_px;
  }
};

// The largest difference of the colour bytes of RGBA8 `got` from RGB (or RGBA) `want`.
int worst_bytes(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want, std::size_t stride) {
  int worst = 0;
  for (std::size_t i = 0; i < got.size() / 4 && i < want.size() / stride; ++i)
    for (std::size_t ch = 0; ch < 3; ++ch) worst = std::max(worst, std::abs(int(got[i * 4 + ch]) - int(want[i * stride + ch])));
  return worst;
}

// A 32-bit document in linear sRGB on a Display P3 monitor: the CPU road shows lcms2's
// conversion of the linear values to the monitor (through the composite's sRGB encoding),
// and so does the GPU road; with a 32-bit preview (exposure +1, gamma 2.2) both show
// lcms2's conversion of min((2·v)^(1/2.2), 1).
TEST(CanvasDisplay, ALinearDocumentAndItsThirtyTwoBitPreviewOnBothRoads) {
  constexpr int W = 32, H = 24;
  std::mt19937 rng(41);
  std::vector<float> px;
  for (int i = 0; i < W * H; ++i) {
    for (int ch = 0; ch < 3; ++ch) px.push_back(float(rng() % 1001) / 1000.0f);
    px.push_back(1.0f);
  }
  Surface surface(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
  surface.write_region(Rect{0, 0, W, H}, px);
  Document d = Document::create("linear", W, H, ColorMode::Rgb, SampleType::F32);
  d.icc_profile = builtin::profile(builtin::Builtin::LinearSrgb).to_bytes();
  d.layers.push_back(Layer::create("Background", LayerContent(std::move(surface))));
  BothRoads roads(d, builtin::Builtin::DisplayP3);
  const std::vector<std::uint8_t> p3 = *builtin::profile(builtin::Builtin::DisplayP3).to_bytes();
  const auto want = [&](float exposure, float gamma) {
    std::vector<float> rgb;
    for (std::size_t i = 0; i < px.size(); ++i)
      if (i % 4 != 3) rgb.push_back(std::min(std::pow(px[i] * std::exp2(exposure), 1.0f / gamma), 1.0f));
    return lcms_to_srgb(*d.icc_profile, rgb, &p3);
  };
  const std::vector<std::uint8_t> plain = roads.cpu_road();
  EXPECT_LE(worst_bytes(plain, want(0.0f, 1.0f), 3), 1) << "the CPU road against lcms2";
  std::vector<std::uint8_t> unconverted;
  for (float v : px) unconverted.push_back(std::uint8_t(v * 255.0f + 0.5f));
  EXPECT_GT(worst_bytes(plain, unconverted, 4), 60) << "the linear values shown as they are";
  if (roads.gpu) EXPECT_LE(worst_bytes(roads.gpu_road(), plain, 4), 1) << "the GPU road against the CPU road";

  roads.each([](Session& s) { s.color->hdr_previews[s.docs[0].doc->id] = color_cmds::HdrPreview{1.0f, 2.2f}; });
  const std::vector<std::uint8_t> previewed = roads.cpu_road();
  EXPECT_LE(worst_bytes(previewed, want(1.0f, 2.2f), 3), 1) << "the 32-bit preview on the CPU road against lcms2";
  EXPECT_GT(worst_bytes(previewed, plain, 4), 30);
  if (!roads.gpu) BREVANTO_TOOL_MISSING() << "no headless GPU";
  EXPECT_LE(worst_bytes(roads.gpu_road(), previewed, 4), 1) << "the 32-bit preview on the GPU road";
}

// The gamut warning on the GPU road: the frame shows what the CPU road shows (the warning
// colour where the cube's flags mark a colour, the proofed or plain colour elsewhere),
// within 1/255, on a Display P3 monitor with Proof Colors on and off.
TEST(CanvasDisplay, TheGpuRoadShowsTheGamutWarningAsTheCpuRoad) {
  BothRoads roads(*node_colour_document(), builtin::Builtin::DisplayP3);
  if (!roads.gpu) BREVANTO_TOOL_MISSING() << "no headless GPU";
  const auto run = [&](std::string_view id, bool on) {
    roads.each([&](Session& s) {
      const auto r = s.dispatch(id, json::Value(json::Object{{"on", json::Value(on)}}), false);
      ASSERT_TRUE(r.has_value()) << id << ": " << r.error().message();
    });
  };
  const std::vector<std::uint8_t> plain = roads.cpu_road();
  run("view.gamutWarning", true);
  for (bool proofed : {false, true}) {
    SCOPED_TRACE(proofed ? "proofed" : "plain");
    run("view.proofColors", proofed);
    const std::vector<std::uint8_t> cpu = roads.cpu_road();
    int warned = 0;
    for (std::size_t i = 0; i < cpu.size(); i += 4) warned += cpu[i] == 128 && cpu[i + 1] == 128 && cpu[i + 2] == 128;
    EXPECT_GT(warned, 300);
    EXPECT_LE(worst_bytes(roads.gpu_road(), cpu, 4), 1);
  }
  EXPECT_EQ(roads.gpu->canvas.status.gpu_frames, 4u);
  (void)plain;
}

// ---- The document area ---------------------------------------------------------------------

TEST(DocumentArea, CellsFollowTheActiveDocumentAndAreDrawnInDocumentOrder) {
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  Session& s = *app->session;
  for (int i = 0; i < 3; ++i) s.docs.push_back(DocState::create(Document::create("d", 10, 10, ColorMode::Rgb, SampleType::U8), std::nullopt));
  s.active = 1;
  const ui::Rect area{{0.0f, 0.0f}, {400.0f, 400.0f}};
  EXPECT_FALSE(document_area::arranged_cells(*app, area).has_value()) << "tabs: one view";
  app->canvas.options.arrangement = "fourUp";
  const auto cells = document_area::arranged_cells(*app, area);
  ASSERT_TRUE(cells.has_value());
  ASSERT_EQ(cells->size(), 3u);
  // The active document takes the first cell, the third the second, the first the third.
  EXPECT_EQ((*cells)[0].first, 0u);
  EXPECT_EQ((*cells)[0].second.min.y, 200.0f);
  EXPECT_EQ((*cells)[1].first, 1u);
  EXPECT_EQ((*cells)[1].second.min.x, 0.0f);
  EXPECT_EQ((*cells)[2].first, 2u);
  EXPECT_EQ((*cells)[2].second.min.x, 200.0f);
  s.docs.resize(1);
  s.active = 0;
  EXPECT_FALSE(document_area::arranged_cells(*app, area).has_value()) << "one document: a single view";
  // The views follow the documents: a record survives while its document stays open.
  document_area::sync_views(*app);
  app->ui.views[0].zoom = 3.0f;
  s.docs.insert(s.docs.begin(), DocState::create(Document::create("e", 10, 10, ColorMode::Rgb, SampleType::U8), std::nullopt));
  document_area::sync_views(*app);
  ASSERT_EQ(app->ui.views.size(), 2u);
  EXPECT_TRUE(app->ui.views[0].fit_pending);
  EXPECT_EQ(app->ui.views[1].zoom, 3.0f);
}

// A press in an inactive cell makes its document active in that frame and does nothing
// else: the documents, their views' zoom and the active cell's record stay as they were.
TEST(DocumentArea, APressInAnInactiveCellOnlyMakesItActive) {
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  Session& s = *app->session;
  for (int i = 0; i < 2; ++i)
    s.docs.push_back(DocState::create(Document::create("d", 40, 30, ColorMode::Rgb, SampleType::U8), std::nullopt));
  s.active = 0;
  document_area::sync_views(*app);
  app->canvas.options.arrangement = "twoUpVertical";
  ui::Context ctx;
  const ui::Rect area{{0.0f, 0.0f}, {600.0f, 400.0f}};
  auto frame = [&](std::vector<ui::Event> events) {
    ui::RawInput raw;
    raw.screen_size = {600.0f, 400.0f};
    raw.events = std::move(events);
    (void)ctx.run(std::move(raw), [&](ui::Ui& u) { document_area::document_area(*app, u, area); });
  };
  frame({});
  frame({});
  const std::uint64_t revisions[2] = {s.docs[0].revision, s.docs[1].revision};
  const View before = app->ui.views[1];
  EXPECT_FALSE(before.fit_pending) << "the cell's first frame fitted the document";
  // A press in the left cell (the active document's) changes nothing.
  frame({ui::event::PointerMoved{{100.0f, 200.0f}}, ui::event::PointerButtonEv{{100.0f, 200.0f}, ui::PointerButton::Primary, true, {}}});
  EXPECT_EQ(s.active, std::optional<std::size_t>(0));
  frame({ui::event::PointerButtonEv{{100.0f, 200.0f}, ui::PointerButton::Primary, false, {}}});
  // A press in the right cell makes the second document active, at once.
  frame({ui::event::PointerMoved{{450.0f, 200.0f}}, ui::event::PointerButtonEv{{450.0f, 200.0f}, ui::PointerButton::Primary, true, {}}});
  EXPECT_EQ(s.active, std::optional<std::size_t>(1));
  EXPECT_EQ(s.docs[0].revision, revisions[0]);
  EXPECT_EQ(s.docs[1].revision, revisions[1]);
  EXPECT_EQ(app->ui.views[1].zoom, before.zoom);
  EXPECT_EQ(app->ui.views[1].center, before.center);
}


// The paste's parameters, as the engine is asked for them.
std::optional<json::Value> g_paste_params;
std::optional<EngineError> record_paste(std::string_view id, const json::Value& params) {
  if (id == "edit.paste") g_paste_params = params;
  return std::nullopt;
}

// With tiled views the active view is its cell inside the rulers, not the whole document
// area: code outside the frame (the paste's "in view" test among it) maps through it.
TEST(DocumentArea, TheActiveViewOfTiledViewsIsItsCell) {
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  Session& s = *app->session;
  for (int i = 0; i < 2; ++i)
    s.docs.push_back(DocState::create(Document::create("d", 400, 300, ColorMode::Rgb, SampleType::U8), std::nullopt));
  s.active = 0;
  document_area::sync_views(*app);
  app->canvas.options.arrangement = "twoUpVertical";
  app->ui.menu_facts.rulers = true;
  ui::Context ctx;
  const ui::Rect area{{0.0f, 0.0f}, {600.0f, 400.0f}};
  auto frame = [&](std::vector<ui::Event> events) {
    ui::RawInput raw;
    raw.screen_size = {600.0f, 400.0f};
    raw.events = std::move(events);
    (void)ctx.run(std::move(raw), [&](ui::Ui& u) { document_area::document_area(*app, u, area); });
  };
  frame({});
  for (View& v : app->ui.views) {
    v.fit_pending = false;
    v.zoom = 1.0f;
    v.center = {200.0f, 150.0f};
  }
  frame({});
  // The left cell (the active document's) below the 36-point tab strip, less its 1-point
  // border, less the rulers' 16-point strips.
  std::optional<ViewXform> x = ViewXform::active(*app);
  ASSERT_TRUE(x.has_value());
  EXPECT_EQ(x->screen.min.x, 17.0f);
  EXPECT_EQ(x->screen.min.y, 53.0f);
  EXPECT_EQ(x->screen.max.x, 299.0f);
  EXPECT_EQ(x->screen.max.y, 399.0f);
  const auto mid = x->to_screen({200.0f, 150.0f});
  EXPECT_FLOAT_EQ(mid[0], 158.0f);
  EXPECT_FLOAT_EQ(mid[1], 226.0f);
  // Columns 59 .. 341 are in view. A clip copied from columns 360 .. 390 is not (it would
  // be inside a view of the whole area): the paste goes to the view's centre. One from
  // columns 300 .. 330 keeps its place.
  s.pre_dispatch = record_paste;
  app->clipboard_from_system = false;
  app->skip_clipboard_import = true;
  struct Row {
    Rect bounds;
    bool centred;
  };
  for (const Row& row : {Row{{360, 100, 390, 120}, true}, Row{{300, 100, 330, 120}, false}, Row{{0, 0, 58, 10}, true},
                         Row{{0, 0, 60, 10}, false}}) {
    s.clipboard.emplace(Clip{row.bounds, Surface(PixelFormat{ColorMode::Rgb, SampleType::U8, true}), std::nullopt, nullptr});
    g_paste_params.reset();
    app->skip_clipboard_import = true;
    (void)menus::invoke(*app, ctx, "edit.paste", json::Value());
    ASSERT_TRUE(g_paste_params.has_value()) << row.bounds.x0;
    EXPECT_EQ(g_paste_params->find("center") != nullptr, row.centred) << row.bounds.x0 << " " << row.bounds.x1;
  }
  s.pre_dispatch = nullptr;
  // A press in the right cell: the clicked document becomes active and takes the first
  // cell, and the active view is its own view there.
  frame({ui::event::PointerMoved{{450.0f, 200.0f}}, ui::event::PointerButtonEv{{450.0f, 200.0f}, ui::PointerButton::Primary, true, {}}});
  ASSERT_EQ(s.active, std::optional<std::size_t>(1));
  frame({ui::event::PointerButtonEv{{450.0f, 200.0f}, ui::PointerButton::Primary, false, {}}});
  x = ViewXform::active(*app);
  ASSERT_TRUE(x.has_value());
  EXPECT_EQ(x->screen.min.x, 17.0f);
  EXPECT_EQ(x->screen.max.x, 299.0f);
  EXPECT_EQ(x->center, app->ui.views[1].center);
  EXPECT_FLOAT_EQ(x->scale, app->ui.views[1].zoom);
  // One document left: the whole area again.
  s.docs.pop_back();
  s.active = 0;
  frame({});
  x = ViewXform::active(*app);
  ASSERT_TRUE(x.has_value());
  EXPECT_EQ(x->screen.min.x, 16.0f);
  EXPECT_EQ(x->screen.max.x, 600.0f);
}

// Views given non-finite or extreme zooms, centres and turns, of documents 1 x 1 and
// 30000 x 1, single and tiled (with overscroll), with the rulers in every unit: every
// frame draws without a fault (an infinite turn or centre crashed the painter) and leaves
// a view the next frame can use (finite, within the zoom limits).
TEST(DocumentArea, ExtremeViewsOfTinyAndLongDocumentsStayUsable) {
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  Session& s = *app->session;
  s.docs.push_back(DocState::create(Document::create("one", 1, 1, ColorMode::Rgb, SampleType::U8), std::nullopt));
  s.docs.push_back(DocState::create(Document::create("long", 30000, 1, ColorMode::Rgb, SampleType::U8), std::nullopt));
  s.docs.push_back(DocState::create(Document::create("plain", 400, 300, ColorMode::Rgb, SampleType::U8), std::nullopt));
  s.active = 0;
  document_area::sync_views(*app);
  app->ui.menu_facts.rulers = true;
  app->ui.menu_facts.pixel_grid = true;
  ui::Context ctx;
  const ui::Rect area{{0.0f, 0.0f}, {600.0f, 400.0f}};
  auto frame = [&] {
    ui::RawInput raw;
    raw.screen_size = {600.0f, 400.0f};
    (void)ctx.run(std::move(raw), [&](ui::Ui& u) { document_area::document_area(*app, u, area); });
  };
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const float zooms[] = {nan, inf, -inf, 0.0f, -3.0f, 1e-30f, 1e30f, 128.0f, 0.001f};
  const std::array<float, 2> centres[] = {{nan, nan}, {inf, -inf}, {1e30f, -1e30f}, {0.5f, 0.5f}};
  const float turns[] = {nan, inf, 1e9f, 30.0f};
  std::size_t cases = 0;
  for (const char* arrangement : {"tabs", "tile"})
    for (std::size_t unit = 0; unit < 7; ++unit) {
      app->canvas.options.arrangement = arrangement;
      s.prefs->tools.overscroll = std::string_view(arrangement) == "tile";  // no keep-in-view step
      s.prefs->units_and_rulers.rulers = prefs::Unit(unit);
      for (std::size_t d = 0; d < 3; ++d) {
        s.active = d;
        for (float z : zooms)
          for (const auto& c : centres) {
            const float turn = turns[cases % 4];
            for (View& v : app->ui.views) {
              v.fit_pending = false;
              v.zoom = z;
              v.center = c;
              v.rotation = turn;
            }
            frame();
            frame();
            ++cases;
            // Views not drawn (the other tabs) are mended when they are shown.
            const bool tiled = std::string_view(arrangement) == "tile";
            for (std::size_t i = 0; i < app->ui.views.size(); ++i) {
              if (!tiled && i != d) continue;
              const View& v = app->ui.views[i];
              SCOPED_TRACE(std::string(arrangement) + " unit " + std::to_string(unit) + " doc " + std::to_string(d) +
                           " view " + std::to_string(i) + " zoom " + std::to_string(z));
              ASSERT_TRUE(std::isfinite(v.zoom));
              EXPECT_GT(v.zoom, 0.0f);
              EXPECT_LE(v.zoom, 128.0f);
              EXPECT_TRUE(std::isfinite(v.center[0]) && std::isfinite(v.center[1]));
            }
            // The active view maps the document's corners to finite screen points.
            const std::optional<ViewXform> x = ViewXform::active(*app);
            ASSERT_TRUE(x.has_value());
            const auto corner = x->to_screen({float(s.docs[d].doc->width), float(s.docs[d].doc->height)});
            EXPECT_TRUE(std::isfinite(corner[0]) && std::isfinite(corner[1])) << "turn " << turn << " zoom " << z;
          }
      }
    }
  EXPECT_EQ(cases, 2u * 7u * 3u * 9u * 4u);
  // A document closed while its view is tiled: the others keep their views.
  app->canvas.options.arrangement = "tile";
  s.active = 1;
  app->ui.views[2].zoom = 2.0f;
  app->ui.views[2].center = {200.0f, 150.0f};
  app->ui.views[2].rotation = 0.0f;
  frame();
  s.docs.erase(s.docs.begin() + 1);
  s.active = 0;
  frame();
  frame();
  ASSERT_EQ(app->ui.views.size(), 2u);
  EXPECT_EQ(app->ui.views[1].doc_size, (std::array<std::uint32_t, 2>{400, 300}));
  EXPECT_EQ(app->ui.views[1].zoom, 2.0f);
}

// ---- Pixel grid, slow-redraw notice, arrangements ----------------------------------------

TEST(CanvasPixelGrid, CellColoursAndSegmentsFollowTheirRules) {
  using C = std::optional<std::array<std::uint8_t, 4>>;
  const float nan = std::nanf("");
  const struct {
    std::array<float, 4> px;
    C want;
  } cells[] = {
      {{0, 0, 0, 1}, C({64, 64, 64, 64})},          // black: white at 0.25
      {{1, 1, 1, 1}, C({0, 0, 0, 41})},             // white: black at 0.16
      {{0, 0, 0, 0.5f}, C({28, 28, 28, 30})},       // gray 234 at 30, premultiplied
      {{0.5f, 0.5f, 0.5f, 1}, C({40, 40, 40, 55})},  // gray 184 at 55
      {{0.3f, 0.3f, 0.3f, 0}, std::nullopt},        // transparent
      {{nan, 0, 0, 1}, C({64, 64, 64, 64})},        // no luminance: a dark pixel
      {{0, 0, 0, 0.001f}, std::nullopt},            // the opacity rounds to 0
  };
  for (const auto& c : cells) EXPECT_EQ(pixel_grid::cell_color(c.px), c.want) << c.px[0] << " " << c.px[3];
  // 3 x 2 equal opaque pixels: a vertical run per column, a horizontal run per row.
  std::vector<std::array<float, 4>> same(6, {0, 0, 0, 1});
  const std::array<std::uint8_t, 4> w{64, 64, 64, 64};
  EXPECT_EQ(pixel_grid::segments(same.data(), same.size(), Rect{10, 20, 13, 22}),
            (std::vector<pixel_grid::GridSeg>{{10, 20, 10, 22, w}, {11, 20, 11, 22, w}, {12, 20, 12, 22, w},
                                              {10, 20, 13, 20, w}, {10, 21, 13, 21, w}}));
  // A colour change splits a run; transparency leaves a gap; too few pixels give nothing.
  std::vector<std::array<float, 4>> column{{0, 0, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}};
  const auto split = pixel_grid::segments(column.data(), column.size(), Rect{0, 0, 1, 4});
  ASSERT_EQ(split.size(), 6u);
  EXPECT_EQ(split[0], (pixel_grid::GridSeg{0, 0, 0, 1, w}));
  EXPECT_EQ(split[1], (pixel_grid::GridSeg{0, 1, 0, 2, {0, 0, 0, 41}}));
  EXPECT_EQ(split[2], (pixel_grid::GridSeg{0, 3, 0, 4, {0, 0, 0, 41}}));
  EXPECT_TRUE(pixel_grid::segments(column.data(), 3, Rect{0, 0, 1, 4}).empty());
  std::vector<std::array<float, 4>> clear(16, {0, 0, 0, 0});
  EXPECT_TRUE(pixel_grid::segments(clear.data(), clear.size(), Rect{0, 0, 4, 4}).empty());
  // Alternating pixels make one segment per pixel edge: cut at 60,000.
  std::vector<std::array<float, 4>> checker(300 * 300);
  for (std::size_t i = 0; i < checker.size(); ++i)
    checker[i] = ((i % 300) + (i / 300)) % 2 ? std::array<float, 4>{1, 1, 1, 1} : std::array<float, 4>{0, 0, 0, 1};
  EXPECT_EQ(pixel_grid::segments(checker.data(), checker.size(), Rect{0, 0, 300, 300}).size(), pixel_grid::kMostSegments);
}

// The grid over the CPU-painted document: only above 5 points per pixel and while View >
// Show > Pixel Grid is on; its segments cover the visible rectangle rounded out to 64
// pixels, a small pan reuses them, an edit rebuilds them.
TEST(CanvasPixelGrid, DrawnAboveFivePointsPerPixelAndRebuiltOnlyWhenNeeded) {
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  Session& s = *app->session;
  s.docs.push_back(DocState::create(Document::with_background("d", 100, 100, ColorMode::Rgb, SampleType::U8,
                                                              Color{ColorMode::Rgb, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f}),
                                    std::nullopt));
  s.active = 0;
  document_area::sync_views(*app);
  ui::Context ctx;
  std::size_t lines = 0;
  auto paint = [&](float scale, std::array<float, 2> center) {
    ui::RawInput raw;
    raw.screen_size = {480.0f, 480.0f};
    (void)ctx.run(std::move(raw), [&](ui::Ui& u) {
      ViewXform x;
      x.screen = {{0.0f, 0.0f}, {480.0f, 480.0f}};
      x.scale = scale;
      x.center = center;
      const int before = u.painter()->VtxBuffer.Size;
      (void)prepare_display(*app, u, app->ui.views[0], x, 0, x.screen, std::nullopt);
      lines = std::size_t(u.painter()->VtxBuffer.Size - before);
    });
    return app->canvas.grid_builds;
  };
  EXPECT_EQ(paint(5.0f, {40.0f, 40.0f}), 0u) << "at 5 points per pixel there is no grid";
  const std::size_t without = lines;
  EXPECT_EQ(paint(8.0f, {40.0f, 40.0f}), 1u);
  EXPECT_GT(lines, without + 100) << "the grid's lines were drawn";
  const CanvasCache& e = app->canvas.caches.at({s.docs[0].doc->id.value, 0u});
  // 480 / 8 = 60 pixels about (40, 40), grown by 2: (8, 8)-(72, 72), rounded out to 64.
  EXPECT_EQ(e.grid_rect, (Rect{0, 0, 100, 100}));
  EXPECT_EQ(e.grid->size(), 200u) << "one run per column and per row of the black document";
  EXPECT_EQ(paint(8.0f, {45.0f, 45.0f}), 1u) << "a small pan reuses the segments";
  ++s.docs[0].revision;
  EXPECT_EQ(paint(8.0f, {45.0f, 45.0f}), 2u) << "a new revision rebuilds them";
  app->ui.menu_facts.pixel_grid = false;
  EXPECT_EQ(paint(8.0f, {45.0f, 45.0f}), 2u);
  EXPECT_LE(lines, without + 8) << "Pixel Grid off";
}

TEST(CanvasNotices, ASlowCpuRedrawIsToldOncePerDocument) {
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  const std::string first = "This redraw took 2.3 s on the CPU.\nEdits that change the whole document, such as a "
                            "layer's blend mode, opacity or visibility, redraw all of it.";
  const struct {
    std::uint64_t doc;
    std::optional<std::string> reason;
    double ms;
    std::optional<std::string> body;
  } cases[] = {
      {1, std::nullopt, 999.0, std::nullopt},
      {1, std::nullopt, std::nan(""), std::nullopt},
      {1, std::nullopt, 2345.0, first},
      {1, std::nullopt, 5000.0, std::nullopt},  // told before
      {2, std::string(notices::kBudgetReason), 2345.0,
       first + "\nIts layers don't fit the GPU memory budget. Raising Memory usage in Preferences \u203a Performance "
               "raises the budget, up to a quarter of this computer's memory."},
      {3, std::string("no adapter"), 2345.0, first + "\nThe GPU compositor wasn't used: no adapter"},
  };
  for (const auto& c : cases) {
    const std::size_t before = app->ui.notices.size();
    notices::slow_cpu_refresh(*app, c.doc, c.reason, c.ms);
    if (!c.body) {
      EXPECT_EQ(app->ui.notices.size(), before) << c.doc << " " << c.ms;
      continue;
    }
    ASSERT_EQ(app->ui.notices.size(), before + 1);
    EXPECT_EQ(app->ui.notices.back().title, "Large document: redrawing on the CPU");
    EXPECT_EQ(app->ui.notices.back().body, *c.body);
    EXPECT_EQ(app->ui.notices.back().level, 0);
  }
}

TEST(DocumentArea, TheWindowArrangeCommandsChooseTheCells) {
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  Session& s = *app->session;
  for (int i = 0; i < 3; ++i)
    s.docs.push_back(DocState::create(Document::create("d", 40, 30, ColorMode::Rgb, SampleType::U8), std::nullopt));
  s.active = 1;
  document_area::sync_views(*app);
  ui::Context ctx;
  const ui::Rect area{{0.0f, 0.0f}, {600.0f, 400.0f}};
  EXPECT_FALSE(document_area::arranged_cells(*app, area).has_value()) << "tabs";
  ASSERT_TRUE(menus::invoke(*app, ctx, "window.arrange.twoUpVertical", json::Value()));
  auto cells = document_area::arranged_cells(*app, area);
  ASSERT_TRUE(cells.has_value());
  ASSERT_EQ(cells->size(), 2u);
  EXPECT_EQ((*cells)[0].first, 1u) << "the active document and the next one, by index";
  EXPECT_EQ((*cells)[1].first, 2u);
  ASSERT_TRUE(menus::invoke(*app, ctx, "window.arrange.fourUp", json::Value()));
  EXPECT_EQ(document_area::arranged_cells(*app, area)->size(), 3u);
  ASSERT_TRUE(menus::invoke(*app, ctx, "window.arrange.consolidateAllToTabs", json::Value()));
  EXPECT_FALSE(document_area::arranged_cells(*app, area).has_value());
  EXPECT_EQ(document_area::tiling("cascade"), nullptr);
  EXPECT_STREQ(document_area::tiling("threeUpStacked"), "threeUpStacked");
  // View > Show > Pixel Grid is a toggle of the view settings, on by default.
  EXPECT_TRUE(app->ui.menu_facts.pixel_grid);
  ASSERT_TRUE(menus::invoke(*app, ctx, "view.show.pixelGrid", json::Value()));
  EXPECT_FALSE(app->ui.menu_facts.pixel_grid);
}


// The Navigator's thumbnail: the canvas texture itself without the GPU canvas; with it a
// texture of its own, at most 512 on a side, rebuilt for a new document object, kept while
// a patch preview runs, and during an adjustment preview not before 200 ms have passed.
TEST(CanvasTextures, TheNavigatorThumbnailFollowsTheDocumentButNotEveryPreview) {
  auto cpu = create_app(std::make_unique<Session>(), Services{}, {});
  cpu->session->docs.push_back(DocState::create(Document::with_background("d", 1000, 600, ColorMode::Rgb, SampleType::U8,
                                                                          Color{ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 0.0f}, 1.0f}),
                                                std::nullopt));
  cpu->session->active = 0;
  ui::Context cpu_ctx;
  const auto own = ensure_texture(*cpu, cpu_ctx, 0, std::nullopt);
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(navigator_texture(*cpu, cpu_ctx, 0), std::optional<std::uint64_t>(own->first)) << "CPU: the canvas texture";
  EXPECT_EQ(navigator_texture(*cpu, cpu_ctx, 3), std::nullopt);

  auto runner = shared_gpu::runner();
  if (!runner) BREVANTO_TOOL_MISSING() << "no headless GPU";
  Seams seams;
  gpu_canvas::install(seams);
  auto app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
  app->set_gpu_device((*runner)->gpu(), gpu::TextureFormat::Rgba8Unorm);
  ASSERT_NE(app->gpu_canvas, nullptr);
  Session& s = *app->session;
  s.docs.push_back(DocState::create(Document(*cpu->session->docs[0].doc), std::nullopt));
  s.active = 0;
  ui::Context ctx;
  const auto first = navigator_texture(*app, ctx, 0);
  ASSERT_TRUE(first.has_value());
  const auto info = ctx.textures().info(*first);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->name, "navigator-" + std::to_string(s.docs[0].doc->id.value));
  EXPECT_EQ(std::max(info->width, info->height), 512u);
  EXPECT_EQ(app->canvas.navigator_builds, 1u);
  EXPECT_EQ(navigator_texture(*app, ctx, 0), first);
  EXPECT_EQ(app->canvas.navigator_builds, 1u) << "nothing changed";
  ASSERT_TRUE(s.dispatch("image.adjustments.invert", json::Value(), false));
  const std::uint64_t id = s.docs[0].doc->id.value;
  // (The move and live-stroke logs are kept by their previews, which clear them while no
  // drag runs; the patch preview's log stands for all three.)
  app->canvas.slots.logs.patch = PatchLog{id, s.docs[0].revision, {Rect{0, 0, 4, 4}}};
  EXPECT_EQ(navigator_texture(*app, ctx, 0), first);
  EXPECT_EQ(app->canvas.navigator_builds, 1u) << "kept while the patch preview runs";
  app->canvas.slots.logs.patch.reset();
  EXPECT_EQ(navigator_texture(*app, ctx, 0), first) << "the same texture, overwritten";
  EXPECT_EQ(app->canvas.navigator_builds, 2u) << "a new document object";
  // An adjustment preview changes the shown key: rebuilt only 200 ms after its last change.
  app->canvas.slots.previews[std::size_t(Preview::AdjustPreview)] = [&](BrevantoApp& a, std::size_t) {
    return std::optional<Shown>(Shown{a.session->docs[0].doc, keys::adjust_prefix(1) | 5});
  };
  app->canvas.slots.logs.adjust = AdjustLog{id, s.docs[0].revision, 1, Rect{0, 0, 10, 10}, gpu_canvas::now_ms()};
  (void)navigator_texture(*app, ctx, 0);
  EXPECT_EQ(app->canvas.navigator_builds, 2u) << "within 200 ms of the preview's change";
  app->canvas.slots.logs.adjust->stamp_ms = gpu_canvas::now_ms() - 250.0;
  (void)navigator_texture(*app, ctx, 0);
  EXPECT_EQ(app->canvas.navigator_builds, 3u);
  EXPECT_GT(app->perf.spans.count("navigator"), 0u);
  // A closed document's thumbnail goes with it.
  s.docs.clear();
  s.active.reset();
  retain_gpu_documents(*app, &ctx);
  EXPECT_TRUE(app->canvas.navigator.empty());
  EXPECT_FALSE(ctx.textures().info(*first).has_value());
}

// View > Show > Layer Edges: the outline goes around the active layer's content (a pixel
// layer's painted pixels, a fill layer's canvas), for the active document only, while
// Extras and Layer Edges are both on and no live preview shows the document.
TEST(CanvasLayerEdges, TheActiveLayersContentIsOutlinedWhileExtrasAndLayerEdgesAreOn) {
  const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  Document d = Document::with_background("e", 200, 100, ColorMode::Rgb, SampleType::U8,
                                         Color{ColorMode::Rgb, {1.0f, 1.0f, 1.0f, 0.0f}, 1.0f});
  Layer painted = Layer::raster("Painted", rgba8);
  painted.content.get<LayerContent::Raster>().fill_rect(Rect{30, 20, 70, 45}, from_rgba(rgba8, {1, 0, 0, 1}));
  d.layers.push_back(std::move(painted));
  d.layers.push_back(Layer::raster("Empty", rgba8));
  d.layers.push_back(Layer::create("Fill", LayerContent(Fill{})));
  d.layers.push_back(Layer::create("Group", LayerContent(LayerContent::Group{})));
  const LayerId bg = d.layers[0].id, pix = d.layers[1].id, empty = d.layers[2].id, fill = d.layers[3].id,
                group = d.layers[4].id;
  const struct {
    LayerId layer;
    std::optional<Rect> outline;
    const char* what;
  } cases[] = {
      {pix, Rect{30, 20, 70, 45}, "the painted pixels"},
      {bg, Rect{0, 0, 200, 100}, "the Background's pixels"},
      {empty, std::nullopt, "a layer without content"},
      {fill, Rect{0, 0, 200, 100}, "a fill layer paints the canvas"},
      {group, std::nullopt, "a group has no pixels of its own"},
      {LayerId{{999999}}, std::nullopt, "a missing layer"},
  };
  for (const auto& c : cases) EXPECT_EQ(layer_edges::outline(d, c.layer), c.outline) << c.what;

  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  Session& s = *app->session;
  s.docs.push_back(DocState::create(std::move(d), std::nullopt));
  s.docs.push_back(DocState::create(Document::with_background("other", 50, 50, ColorMode::Rgb, SampleType::U8,
                                                              Color{ColorMode::Rgb, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f}),
                                    std::nullopt));
  s.active = 0;
  s.docs[0].active_layer = pix;
  document_area::sync_views(*app);
  ASSERT_TRUE(bool(app->canvas.slots.overlays[std::size_t(Overlay::LayerEdges)])) << "the canvas fills its slot";
  ui::Context ctx;
  const ImU32 blue = IM_COL32(45, 140, 235, 255);
  // The edges overlay of one view at 2 points per pixel, the document's centre at the
  // screen's: the bounding box of the vertices in the outline's colour, or none.
  auto paint = [&](std::size_t slot) -> std::optional<std::array<float, 4>> {
    std::optional<std::array<float, 4>> box;
    ui::RawInput raw;
    raw.screen_size = {480.0f, 480.0f};
    (void)ctx.run(std::move(raw), [&](ui::Ui& u) {
      ViewXform x;
      x.screen = {{0.0f, 0.0f}, {480.0f, 480.0f}};
      x.scale = 2.0f;
      x.center = {100.0f, 50.0f};
      const int before = u.painter()->VtxBuffer.Size;
      app->canvas.slots.overlays[std::size_t(Overlay::LayerEdges)](*app, u, x, slot);
      for (int i = before; i < u.painter()->VtxBuffer.Size; ++i) {
        const ImDrawVert& v = u.painter()->VtxBuffer[i];
        if (v.col != blue) continue;
        if (!box) box = std::array<float, 4>{v.pos.x, v.pos.y, v.pos.x, v.pos.y};
        *box = {std::min((*box)[0], v.pos.x), std::min((*box)[1], v.pos.y), std::max((*box)[2], v.pos.x),
                std::max((*box)[3], v.pos.y)};
      }
    });
    return box;
  };
  // (30, 20)-(70, 45) at 2 points per pixel about (100, 50) at (240, 240): (100, 180)-(180, 230);
  // a 1-point line drawn inside the box, with the toolkit's anti-aliased fringe of at most
  // one point on each side.
  auto around = [](const std::array<float, 4>& b, std::array<float, 4> r) {
    return b[0] >= r[0] - 1.5f && b[0] <= r[0] + 0.5f && b[1] >= r[1] - 1.5f && b[1] <= r[1] + 0.5f &&
           b[2] <= r[2] + 1.5f && b[2] >= r[2] - 0.5f && b[3] <= r[3] + 1.5f && b[3] >= r[3] - 0.5f;
  };
  app->ui.menu_facts.view.layer_edges = false;
  EXPECT_FALSE(paint(0).has_value()) << "Layer Edges is off by default";
  app->ui.menu_facts.view.layer_edges = true;
  const std::optional<std::array<float, 4>> drawn = paint(0);
  ASSERT_TRUE(drawn.has_value());
  EXPECT_TRUE(around(*drawn, {100.0f, 180.0f, 180.0f, 230.0f}))
      << (*drawn)[0] << "," << (*drawn)[1] << " " << (*drawn)[2] << "," << (*drawn)[3];
  EXPECT_FALSE(paint(1).has_value()) << "only the active document's view";
  s.docs[0].active_layer = group;
  EXPECT_FALSE(paint(0).has_value()) << "a group";
  s.docs[0].active_layer = fill;
  const std::optional<std::array<float, 4>> whole = paint(0);
  ASSERT_TRUE(whole.has_value());
  EXPECT_TRUE(around(*whole, {40.0f, 140.0f, 440.0f, 340.0f}));
  app->ui.menu_facts.view.extras = false;
  EXPECT_FALSE(paint(0).has_value()) << "Extras off hides the Show items";
  app->ui.menu_facts.view.extras = true;
  // A live preview shows the document otherwise: no outline over it. The mode rendering is
  // the document itself and keeps it.
  std::uint64_t key = keys::solid_fill(7);
  app->canvas.slots.previews[std::size_t(Preview::TextStyleColor)] = [&](BrevantoApp& a, std::size_t slot) {
    return std::optional<Shown>(Shown{a.session->docs[slot].doc, key});
  };
  EXPECT_FALSE(paint(0).has_value()) << "under a live preview";
  key = keys::mode_rendering | 12345;
  EXPECT_TRUE(paint(0).has_value()) << "under the mode rendering";
}

}  // namespace
}  // namespace brevanto::interface::canvas

namespace brevanto::interface::canvas {
namespace {

// Which edits leave the canvas's composite as it was: plain alpha channels and the quick
// mask are drawn by the channel view, everything else the composite reads is compared.
TEST(CanvasTextures, SameCompositeTable) {
  const Document base = Document::with_background("c", 40, 30, ColorMode::Rgb, SampleType::U8,
                                                  Color{ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 0.0f}, 1.0f});
  auto named = [](const char* name) {
    AlphaChannel c;
    c.name = name;
    return c;
  };
  auto with_alpha = [&](Document d) {
    d.channels.push_back(named("Alpha 1"));
    return d;
  };
  const std::vector<float> one{1.0f};
  struct Case {
    const char* what;
    std::function<void(Document&)> edit;
    bool same;
  };
  const std::vector<Case> cases{
      {"nothing", [](Document&) {}, true},
      {"an alpha channel's pixel", [&](Document& d) { d.channels[0].surface.write_pixel(3, 4, one); }, true},
      {"a new alpha channel", [&](Document& d) { d.channels.push_back(named("Alpha 2")); }, true},
      {"the quick mask", [&](Document& d) {
         d.quick_mask = named("Quick Mask");
         d.quick_mask->surface.write_pixel(1, 1, one);
       }, true},
      {"the selection", [&](Document& d) {
         d.selection = Surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
         d.selection->write_pixel(2, 2, one);
       }, true},
      {"a spot channel's pixel", [&](Document& d) {
         d.channels[0].spot = std::pair{Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f}, 1.0f};
         d.channels[0].surface.write_pixel(3, 4, one);
       }, false},
      {"a layer's pixel", [](Document& d) {
         for (Layer& l : d.layers) l.content.get_if<LayerContent::Raster>()->write_pixel(5, 5, std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f});
       }, false},
      {"a layer hidden", [](Document& d) { for (Layer& l : d.layers) l.visible = false; }, false},
      {"the canvas width", [](Document& d) { d.width = 41; }, false},
      {"the global light", [](Document& d) { d.global_light.angle += 10.0f; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Document a = with_alpha(base);
    Document b = a;
    c.edit(b);
    EXPECT_EQ(same_composite(a, b), c.same);
    EXPECT_EQ(same_composite(b, a), c.same);
  }
}

// An edit of an alpha channel keeps the canvas texture, which still equals a full render;
// an edit of a layer after it draws the changed picture.
TEST(CanvasTextures, AnAlphaChannelEditKeepsTheTexture) {
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  Session& s = *app->session;
  s.docs.push_back(DocState::create(Document::with_background("a", 120, 80, ColorMode::Rgb, SampleType::U8,
                                                              Color{ColorMode::Rgb, {0.1f, 0.7f, 0.3f, 0.0f}, 1.0f}),
                                    std::nullopt));
  s.active = 0;
  document_area::sync_views(*app);
  ui::Context ctx;
  Mirror mirror;
  auto check = [&](const char* step, bool refreshed) {
    SCOPED_TRACE(step);
    app->perf.last_refresh = {};
    const auto t = ensure_texture(*app, ctx, 0, std::nullopt);
    ASSERT_TRUE(t.has_value());
    mirror.apply(ctx.textures().take_delta());
    EXPECT_EQ(app->perf.last_refresh.empty(), !refreshed) << app->perf.last_refresh;
    const auto full = render_reduced_in_bands(display_doc(*app, 0).doc, Rect{0, 0, 120, 80}, 120, 80, std::nullopt);
    ASSERT_TRUE(full.has_value());
    EXPECT_TRUE(mirror.tex.at(t->first).second == display_image(*full)) << "the texture differs from a full render";
  };
  auto run = [&](std::string_view id, json::Object p) {
    const auto r = s.dispatch(id, json::Value(std::move(p)), false);
    ASSERT_TRUE(r.has_value()) << id << ": " << r.error().message();
  };
  check("first frame", true);
  const std::uint64_t r0 = s.docs[0].revision;
  run("channel.new", {});
  run("channel.target", {{"channel", "Alpha 1"}});
  run("select.rect", {{"x", 10}, {"y", 10}, {"width", 60}, {"height", 40}});
  run("select.inverse", {});
  run("edit.clear", {});
  ASSERT_GT(s.docs[0].revision, r0);
  ASSERT_TRUE(s.docs[0].damage.whole) << "the edit records no narrower damage of its own";
  check("alpha channel cleared", false);
  run("channel.target", {{"channel", "composite"}});
  run("edit.clear", {});
  check("layer cleared", true);
  run("edit.undo", {});
  check("layer clear undone", true);
}


// Under an opaque channel view (one colour channel shown) the canvas's own composite is
// neither made nor uploaded after an edit; a view that lets the composite through, and the
// plain composite again, show the picture as an app that never had the view draws it, on
// the CPU road and on the GPU road.
TEST(CanvasTextures, TheCompositeHiddenByAnOpaqueChannelViewIsDrawnRightWhenItShows) {
  constexpr std::int32_t W = 96, H = 64;
  constexpr std::uint32_t kMargin = 16;
  Document doc = Document::with_background("v", W, H, ColorMode::Rgb, SampleType::U8,
                                           Color{ColorMode::Rgb, {0.9f, 0.8f, 0.1f, 0.0f}, 1.0f});
  {
    const PixelFormat fmt{ColorMode::Rgb, SampleType::U8, true};
    Layer l = Layer::raster("paint", fmt);
    std::vector<float> px;
    for (std::int32_t y = 0; y < H; ++y)
      for (std::int32_t x = 0; x < W; ++x)
        for (float v : {float(x) / W, float(y) / H, float((x * 5 + y * 3) % 17) / 16.0f, x < 20 ? 0.5f : 1.0f})
          px.push_back(v);
    l.content.get<LayerContent::Raster>().write_region(Rect{0, 0, W, H}, px);
    doc.layers.push_back(std::move(l));
    doc.channels.push_back(AlphaChannel{});
    doc.channels.back().name = "Alpha 1";
    doc.channels.back().surface.fill_rect(Rect{10, 10, 60, 40}, std::vector<float>{1.0f});
  }
  struct Road {
    std::unique_ptr<ui::FrameRunner> runner;
    std::unique_ptr<BrevantoApp> app;
  };
  auto make = [&](bool gpu, const Document& d, const ChannelView& view) -> Road {
    Road r;
    r.runner = headless_runner(W + 2 * kMargin, H + 2 * kMargin);
    if (!r.runner) return r;
    Seams seams;
    if (gpu) gpu_canvas::install(seams);
    r.app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
    if (gpu) r.app->set_gpu_device(r.runner->gpu(), gpu::TextureFormat::Rgba8Unorm);
    r.app->session->docs.push_back(DocState::create(Document(d), std::nullopt));
    r.app->session->docs[0].channel_view = view;
    r.app->session->active = 0;
    document_area::sync_views(*r.app);
    return r;
  };
  auto frame = [&](Road& r) {
    auto px = paint_document(*r.runner, *r.app, W, H, kMargin);
    EXPECT_TRUE(px.has_value());
    return px ? *px : std::vector<std::uint8_t>{};
  };
  for (bool gpu : {false, true}) {
    SCOPED_TRACE(gpu ? "GPU road" : "CPU road");
    Road road = make(gpu, doc, ChannelView{});
    if (!road.runner) BREVANTO_TOOL_MISSING() << "no headless GPU";
    ASSERT_EQ(road.app->gpu_canvas != nullptr, gpu);
    Session& s = *road.app->session;
    auto run = [&](std::string_view id, json::Object p) {
      const auto r = s.dispatch(id, json::Value(std::move(p)), false);
      ASSERT_TRUE(r.has_value()) << id << ": " << r.error().message();
    };
    auto clear = [&](std::int32_t x, std::int32_t y) {
      run("select.rect", {{"x", x}, {"y", y}, {"width", 30}, {"height", 20}});
      run("edit.clear", {});
      run("select.deselect", {});
    };
    auto visible = [&](const char* channel, bool on) { run("channel.setVisible", {{"channel", channel}, {"visible", on}}); };
    // What is painted against what an app that opens the document as it is now paints, and
    // whether the canvas's composite was made or uploaded in this step.
    auto check = [&](const char* step, bool opaque, bool composited) {
      SCOPED_TRACE(step);
      const DocState& st = s.docs[0];
      EXPECT_EQ(channel_view::covers_canvas(*st.doc, st.channel_view, st.active_layer), opaque);
      road.app->perf.last_refresh = {};
      const std::uint64_t gpu_frames = road.app->canvas.status.gpu_frames;
      const std::vector<std::uint8_t> got = frame(road);
      EXPECT_EQ(road.app->perf.last_refresh.empty(), !composited) << road.app->perf.last_refresh;
      EXPECT_EQ(road.app->canvas.status.gpu_frames - gpu_frames, gpu ? 2u : 0u);
      Road fresh = make(gpu, *st.doc, st.channel_view);
      const std::vector<std::uint8_t> want = frame(fresh);
      ASSERT_EQ(got.size(), want.size());
      std::size_t differ = 0;
      for (std::size_t i = 0; i < got.size(); ++i) differ += got[i] != want[i];
      EXPECT_EQ(differ, 0u) << "bytes that differ from a fresh app's frame";
    };
    check("the composite", false, true);
    visible("red", false);
    visible("blue", false);
    check("green alone", true, false);
    clear(5, 5);
    check("cleared under green", true, false);
    clear(50, 30);
    clear(20, 40);
    check("two more clears under green", true, false);
    visible("red", true);
    visible("blue", true);
    visible("Alpha 1", true);
    check("the alpha channel over the composite", false, true);
    clear(60, 10);
    check("cleared under the alpha channel", false, true);
    visible("Alpha 1", false);
    visible("red", false);
    clear(0, 30);
    check("green and blue, cleared", true, false);
    visible("red", true);
    check("the composite again", false, true);
  }
}

}  // namespace
}  // namespace brevanto::interface::canvas
