// The canvas's live previews and extra windows: filter preview keys, the base factor, the
// worker superseding an older request and publishing from its thread while frames go on
// (checked on the GPU canvas's pixels), a throwing filter answered by "Filter preview
// failed", the main-thread road, the large-document adjustment proxy, and the extra
// document windows that follow their document by identifier.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <cstring>
#include <latch>
#include <mutex>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <span>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "color/color.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "doc/model/fill.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/colors/fill_layers.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/tools/retouch/clone_overlay.hpp"
#include "interface/tools/crop/crop_state.hpp"
#include "interface/tools/retouch/retouch_ui.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/presets/preset_state.hpp"
#include "color/pixel.hpp"
#include "interface/tools/crop/crop_beyond.hpp"
#include "interface/display/canvas/canvas_view.hpp"
#include "compose/core/renderer.hpp"
#include "interface/display/canvas/textures.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "compose/core/buffer.hpp"
#include <imgui.h>
#include <cmath>
#include <numbers>
#include "interface/display/canvas_state/previews.hpp"
#include "interface/dialogs/filter/filter_preview.hpp"
#include "base/json.hpp"
#include "interface/dialogs/adjust/adjust_dialog.hpp"
#include "interface/dialogs/adjust/adjust_preview.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/jobs.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/display/gpu_canvas/gpu_canvas.hpp"
#include "interface/display/gpu_canvas/install.hpp"
#include "interface/program/host.hpp"
#include "interface/window/menus/router.hpp"
#include "ui/context.hpp"
#include "ui/paint.hpp"
#include "ui/textures.hpp"
#include "ui/render/frame_runner.hpp"
#include "interface/tests/shared_gpu.hpp"

namespace brevanto::interface::canvas {
namespace {

using filter_dialog::FilterPreviewKey;

Document preview_test_doc(std::uint32_t w, std::uint32_t h, float r, float g, float b) {
  return Document::with_background("d", w, h, ColorMode::Rgb, SampleType::U8, Color{ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f});
}

TEST(CanvasPreviews, KeyEqualityAndTheBaseFactor) {
  FilterPreviewKey a;
  a.command = "filter.blur.gaussianBlur";
  a.params = json::Object{{"radius", 2}, {"edge", "clamp"}};
  a.doc = 7;
  a.revision = 3;
  a.dialog = 11;
  a.factor = 2;
  struct Case {
    const char* what;
    void (*change)(FilterPreviewKey&);
    bool equal;
  };
  const Case cases[] = {
      {"the same", [](FilterPreviewKey&) {}, true},
      {"parameters written in another key order",
       [](FilterPreviewKey& k) { k.params = json::parse(R"({"edge":"clamp","radius":2})").value(); }, true},
      {"another revision", [](FilterPreviewKey& k) { ++k.revision; }, false},
      {"another dialog", [](FilterPreviewKey& k) { ++k.dialog; }, false},
      {"another factor", [](FilterPreviewKey& k) { k.factor = 1; }, false},
      {"another document", [](FilterPreviewKey& k) { ++k.doc; }, false},
      {"a target layer", [](FilterPreviewKey& k) { k.layer = LayerId{5}; }, false},
      {"another command", [](FilterPreviewKey& k) { k.command += "x"; }, false},
      {"another radius", [](FilterPreviewKey& k) { k.params = json::Object{{"radius", 3}, {"edge", "clamp"}}; }, false},
      {"radius 2.0 beside 2", [](FilterPreviewKey& k) { k.params = json::Object{{"radius", 2.0}, {"edge", "clamp"}}; }, false},
  };
  for (const Case& c : cases) {
    FilterPreviewKey b = a;
    c.change(b);
    EXPECT_EQ(filter_dialog::same_key(a, b), c.equal) << c.what;
    EXPECT_EQ(filter_dialog::key_differs(a, b), !c.equal) << c.what;
  }
  struct Size {
    std::uint32_t w, h;
    bool low;
    std::uint32_t factor;
  };
  for (const Size& s : {Size{3000, 2000, true, 2}, Size{10000, 10000, true, 7}, Size{3000, 2000, false, 1},
                        Size{2500, 2000, true, 1}, Size{2237, 2236, true, 2}, Size{1, 1, true, 1}})
    EXPECT_EQ(base_factor(s.w, s.h, s.low), s.factor) << s.w << " x " << s.h;
}

// One app with a headless GPU canvas and one 64 x 48 white document, drawn through the
// document area; the filter's fake builds a red document unless told otherwise.
struct PreviewRig {
  std::unique_ptr<ui::FrameRunner> runner;
  std::unique_ptr<BrevantoApp> app;
  std::counting_semaphore<64> woke{0};
  std::vector<std::string> notices;

  bool make() {
    auto r = shared_gpu::runner();
    if (!r) return false;
    runner = std::move(*r);
    Seams seams;
    gpu_canvas::install(seams);
    seams.post_notice = [this](BrevantoApp&, std::string_view title, std::string_view, int) {
      notices.emplace_back(title);
    };
    Services services;
    services.wake = [this] { woke.release(); };
    app = create_app(std::make_unique<Session>(), std::move(services), std::move(seams));
    app->set_gpu_device(runner->gpu(), gpu::TextureFormat::Rgba8Unorm);
    (void)app->session->add_document(preview_test_doc(64, 48, 1.0f, 1.0f, 1.0f));
    document_area::sync_views(*app);
    return app->gpu_canvas != nullptr;
  }
  void open_dialog(int amount) {
    json::Object form{{"__filter", true}, {"__preview", true}, {"__command", "filter.fake"}, {"amount", amount}};
    if (app->ui.dialogs.empty())
      (void)app->ui.open_dialog(DialogKind::Command, form);
    else
      app->ui.dialogs[0].fields = form;
  }
  void frame() {
    (void)runner->frame({}, [&](ui::Ui& u) { document_area::document_area(*app, u, {{0.0f, 0.0f}, {640.0f, 480.0f}}); });
  }
  // The red and green bytes of the target's centre pixel, after one more frame has been
  // drawn onto it.
  std::array<int, 2> centre() {
    frame();
    const auto px = runner->read_pixels();
    if (!px) return {-1, -1};
    const std::size_t i = (std::size_t(240) * 640 + 320) * 4;
    return {int((*px)[i]), int((*px)[i + 1])};
  }
};

TEST(CanvasPreviews, ANewerRequestSupersedesTheRunningOneAndPublishesFromItsThread) {
  PreviewRig rig;
  if (!rig.make()) BREVANTO_TOOL_MISSING() << "no headless GPU";
  PreviewSources& ps = sources(*rig.app);
  std::latch release(1);
  std::mutex seen_lock;
  std::vector<std::string> seen;
  ps.make_preview = [&](const filter_preview_worker::Request& r) -> std::shared_ptr<const Document> {
    {
      std::lock_guard l(seen_lock);
      seen.push_back(json::write_compact(r.key.params));
    }
    const json::Value* amount = r.key.params.find("amount");
    if (amount != nullptr && *amount == json::Value(1)) release.wait();  // the slow first request
    if (amount != nullptr && *amount == json::Value(3)) throw std::runtime_error("broken filter");
    return std::make_shared<const Document>(preview_test_doc(r.source->width, r.source->height, 1.0f, 0.0f, 0.0f));
  };
  rig.frame();  // the document view, fitted
  EXPECT_EQ(rig.centre(), (std::array<int, 2>{255, 255})) << "the white document";
  rig.open_dialog(1);
  rig.frame();
  ASSERT_TRUE(ps.worker.has_value());
  EXPECT_TRUE(ps.worker->running());
  // The slow job blocks its own thread only: frames go on and keep the document.
  rig.open_dialog(2);
  for (int i = 0; i < 3; ++i) rig.frame();
  EXPECT_EQ(ps.worker->started(), 1u) << "one job at a time";
  ASSERT_TRUE(ps.worker->wanted().has_value());
  EXPECT_EQ(json::write_compact(ps.worker->wanted()->first.params), R"({"amount":2})");
  EXPECT_FALSE(ps.filter.has_value());
  EXPECT_EQ(rig.centre(), (std::array<int, 2>{255, 255}));
  release.count_down();
  rig.woke.acquire();  // the first job sent its result and woke the window
  rig.frame();         // its key is stale: dropped, and the newer request starts
  EXPECT_EQ(ps.filter_publishes, 0u);
  EXPECT_EQ(ps.worker->started(), 2u);
  rig.woke.acquire();
  rig.frame();
  ASSERT_TRUE(ps.filter.has_value());
  EXPECT_EQ(ps.filter_publishes, 1u);
  EXPECT_EQ(json::write_compact(ps.filter->key.params), R"({"amount":2})");
  ASSERT_NE(ps.filter->doc, nullptr);
  const std::uint64_t id = rig.app->session->docs[0].doc->id.value;
  EXPECT_TRUE(rig.app->gpu_canvas->has(id ^ kFilterPreviewTag, {64, 48}));
  EXPECT_EQ(rig.centre(), (std::array<int, 2>{255, 0})) << "the canvas shows the red preview";
  {
    std::lock_guard l(seen_lock);
    EXPECT_EQ(seen, (std::vector<std::string>{R"({"amount":1})", R"({"amount":2})"}));
  }
  // A throwing filter: an error notice, a record without document (the document shows
  // again) and no retry of the same key.
  rig.open_dialog(3);
  rig.frame();
  rig.woke.acquire();
  rig.frame();
  EXPECT_EQ(rig.notices, (std::vector<std::string>{"Filter preview failed"}));
  ASSERT_TRUE(ps.filter.has_value());
  EXPECT_EQ(ps.filter->doc, nullptr);
  const std::uint64_t started = ps.worker->started();
  EXPECT_EQ(rig.centre(), (std::array<int, 2>{255, 255}));
  EXPECT_EQ(ps.worker->started(), started);
  // Closing the dialog shows the document.
  rig.app->ui.dialogs.clear();
  EXPECT_EQ(rig.centre(), (std::array<int, 2>{255, 255}));
}

// The GPU road paints the document view and a preview view inside the canvas's clip: a
// document zoomed in far past a canvas below a band of the window leaves the band alone.
TEST(CanvasPreviews, TheGpuViewsStayInsideTheCanvasClip) {
  PreviewRig rig;
  if (!rig.make()) BREVANTO_TOOL_MISSING() << "no headless GPU";
  sources(*rig.app).make_preview = [](const filter_preview_worker::Request& r) {
    return std::make_shared<const Document>(preview_test_doc(r.source->width, r.source->height, 1.0f, 0.0f, 0.0f));
  };
  auto pixel = [&](std::size_t x, std::size_t y) {
    (void)rig.runner->frame(
        {}, [&](ui::Ui& u) { document_area::document_area(*rig.app, u, {{0.0f, 100.0f}, {640.0f, 480.0f}}); });
    const auto px = rig.runner->read_pixels();
    if (!px) return std::array<int, 3>{-1, -1, -1};
    const std::size_t i = (y * 640 + x) * 4;
    return std::array<int, 3>{int((*px)[i]), int((*px)[i + 1]), int((*px)[i + 2])};
  };
  const std::array<int, 3> band = pixel(326, 40);  // the fitted document lies below it
  ASSERT_NE(band, (std::array<int, 3>{255, 255, 255}));
  View& v = rig.app->ui.views[0];
  v.zoom = 12.0f;
  v.center = {32.0f, 24.0f};
  v.fit_pending = false;
  EXPECT_EQ(pixel(326, 306), (std::array<int, 3>{255, 255, 255})) << "the white document fills the canvas";
  EXPECT_EQ(pixel(326, 40), band) << "the document view stays below the band";
  rig.open_dialog(1);
  (void)pixel(326, 306);
  rig.woke.acquire();
  EXPECT_EQ(pixel(326, 306), (std::array<int, 3>{255, 0, 0})) << "the red preview fills the canvas";
  EXPECT_EQ(pixel(326, 40), band) << "the preview view stays below the band";
}

// A slow filter computing on its own thread costs the frames nothing: while its job is
// held (it waits for the test, which lets it go only after the frames), frames go on and
// do what idle frames do: start no job, publish no preview, build no texture. A frame that
// waited for the job would wait until the job's own limit ran out and then find it ended,
// so the order of events decides, not how long the frames took on a shared machine (their
// times are recorded, for reading beside each other).
TEST(CanvasPreviews, AFrameWhileASlowFilterComputesCostsAboutAnIdleFrame) {
  PreviewRig rig;
  if (!rig.make()) BREVANTO_TOOL_MISSING() << "no headless GPU";
  PreviewSources& ps = sources(*rig.app);
  // The job's hold, shared with its thread (which outlives a failed test's frames).
  struct Hold {
    std::mutex m;
    std::condition_variable cv;
    bool released = false, ended = false;
    std::uint64_t entered = 0;
  };
  const auto hold = std::make_shared<Hold>();
  ps.make_preview = [hold](const filter_preview_worker::Request& r) -> std::shared_ptr<const Document> {
    const json::Value* amount = r.key.params.find("amount");
    if (amount != nullptr && *amount == json::Value(2)) {
      std::unique_lock l(hold->m);
      ++hold->entered;
      hold->cv.notify_all();
      // Held until the test has drawn its frames; a minute at the most, so that a frame
      // that waits for the job fails the test instead of hanging it.
      hold->cv.wait_for(l, std::chrono::minutes(1), [&] { return hold->released; });
      hold->ended = true;
    }
    return std::make_shared<const Document>(preview_test_doc(r.source->width, r.source->height, 1.0f, 0.0f, 0.0f));
  };
  // The work 15 frames do (jobs started, previews published, textures built) and the
  // fastest frame's time.
  struct Frames {
    std::uint64_t started, publishes, textures;
    double fastest_ms;
  };
  auto frames = [&] {
    const std::uint64_t started = ps.worker->started(), publishes = ps.filter_publishes,
                        textures = ps.filter_texture_builds;
    std::vector<double> ms;
    for (int i = 0; i < 15; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      rig.frame();
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return Frames{ps.worker->started() - started, ps.filter_publishes - publishes,
                  ps.filter_texture_builds - textures, std::ranges::min(ms)};
  };
  rig.open_dialog(1);
  rig.frame();
  rig.woke.acquire();
  rig.frame();
  ASSERT_TRUE(ps.filter.has_value() && ps.filter->doc != nullptr) << "the first preview shows";
  (void)frames();  // warm
  const Frames idle = frames();
  rig.open_dialog(2);
  rig.frame();
  ASSERT_TRUE(ps.worker->running());
  {
    std::unique_lock l(hold->m);
    ASSERT_TRUE(hold->cv.wait_for(l, std::chrono::minutes(1), [&] { return hold->entered > 0; }))
        << "the slow job started";
  }
  const Frames busy = frames();
  {
    std::lock_guard l(hold->m);
    EXPECT_FALSE(hold->ended) << "a frame waited for the held job";
    EXPECT_EQ(hold->entered, 1u);
    hold->released = true;
  }
  hold->cv.notify_all();
  EXPECT_TRUE(ps.worker->running()) << "the slow job ran through every frame";
  EXPECT_EQ((std::array{busy.started, busy.publishes, busy.textures}), (std::array{idle.started, idle.publishes, idle.textures}))
      << "frames beside the job do the work of idle frames";
  EXPECT_EQ(busy.started, 0u);
  rig.woke.acquire();
  rig.frame();
  EXPECT_EQ(json::write_compact(ps.filter->key.params), R"({"amount":2})");
  RecordProperty("idle_frame_us", int(idle.fastest_ms * 1000.0));
  RecordProperty("busy_frame_us", int(busy.fastest_ms * 1000.0));
}

// A filter whose job waits at a gate (the held preview's test); "test.previewHeld.now"
// finishes at once.
std::shared_ptr<std::latch> g_preview_held_gate;
brevanto::CommandResult preview_held_job(Session& s, const json::Value&) {
  auto gate = g_preview_held_gate;
  return jobs::run(
      s, "Held filter", true,
      [gate](JobCtx&) -> std::expected<int, EngineError> {
        if (gate) gate->wait();
        return 1;
      },
      [](Session&, int v) -> brevanto::CommandResult { return json::Value(v); });
}
brevanto::CommandResult preview_held_now(Session&, const json::Value&) { return json::Value(2); }
std::optional<std::string> preview_held_always(const Session&) { return std::nullopt; }
std::vector<CommandSpec> preview_held_specs() {
  return {{"test.previewHeld.job", "Held filter", {}, "{}", preview_held_always, preview_held_job, std::nullopt, true},
          {"test.previewHeld.now", "At once", {}, "{}", preview_held_always, preview_held_now, std::nullopt, true}};
}
const commands::CommandFamily kPreviewHeldFamily(972, preview_held_specs);

// OK of a filter dialog whose command runs as a job: the preview stays on the canvas,
// although the dialog is gone, until the job ends; a command that ends at once, a refused
// one and Cancel leave no preview behind (a refused dialog stays open with its own).
TEST(CanvasPreviews, TheConfirmedFiltersPreviewIsHeldWhileItsJobRuns) {
  PreviewRig rig;
  if (!rig.make()) BREVANTO_TOOL_MISSING() << "no headless GPU";
  rig.app->background_jobs = true;
  PreviewSources& ps = sources(*rig.app);
  ps.make_preview = [](const filter_preview_worker::Request& r) -> std::shared_ptr<const Document> {
    return std::make_shared<const Document>(preview_test_doc(r.source->width, r.source->height, 1.0f, 0.0f, 0.0f));
  };
  auto open = [&](const char* command) {
    const std::uint64_t id = rig.app->ui.open_dialog(
        DialogKind::Command, json::Object{{"__filter", true}, {"__preview", true}, {"__command", command}, {"amount", 4}});
    rig.frame();
    rig.woke.acquire();  // the preview job's result
    EXPECT_EQ(rig.centre(), (std::array<int, 2>{255, 0})) << command << ": the red preview";
    return id;
  };
  rig.frame();
  g_preview_held_gate = std::make_shared<std::latch>(1);
  std::uint64_t dialog = open("test.previewHeld.job");
  const CommandResult ran = dialogs::confirm(*rig.app, dialog);
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_TRUE(rig.app->ui.dialogs.empty());
  ASSERT_TRUE(ps.filter.has_value());
  EXPECT_TRUE(ps.filter->applied);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(rig.centre(), (std::array<int, 2>{255, 0})) << "held while the job runs";
  g_preview_held_gate->count_down();
  const json::Value* job = ran->find("job");
  ASSERT_NE(job, nullptr);
  ASSERT_TRUE(rig.app->session->wait_job(*job->if_number()->as_u64()));
  EXPECT_EQ(rig.centre(), (std::array<int, 2>{255, 255})) << "the job ended: the document shows";
  EXPECT_FALSE(ps.filter.has_value());
  // Done at once: nothing to wait for, the preview goes with the dialog.
  dialog = open("test.previewHeld.now");
  ASSERT_TRUE(dialogs::confirm(*rig.app, dialog));
  EXPECT_FALSE(ps.filter.has_value());
  EXPECT_EQ(rig.centre(), (std::array<int, 2>{255, 255}));
  // Refused: the dialog and its preview stay; Cancel drops both.
  dialog = open("test.previewHeld.noSuchCommand");
  ASSERT_FALSE(dialogs::confirm(*rig.app, dialog));
  ASSERT_EQ(rig.app->ui.dialogs.size(), 1u);
  EXPECT_EQ(rig.centre(), (std::array<int, 2>{255, 0}));
  ASSERT_TRUE(dialogs::cancel(*rig.app, dialog));
  EXPECT_FALSE(ps.filter.has_value());
  EXPECT_EQ(rig.centre(), (std::array<int, 2>{255, 255}));
  g_preview_held_gate.reset();
}

TEST(CanvasPreviews, WithoutBackgroundWorkThePreviewIsMadeOnceOnTheMainThread) {
  PreviewRig rig;
  if (!rig.make()) BREVANTO_TOOL_MISSING() << "no headless GPU";
  PreviewSources& ps = sources(*rig.app);
  ps.background_work = false;
  int calls = 0;
  ps.make_preview = [&](const filter_preview_worker::Request& r) -> std::shared_ptr<const Document> {
    ++calls;
    return std::make_shared<const Document>(preview_test_doc(r.source->width, r.source->height, 0.0f, 1.0f, 0.0f));
  };
  rig.open_dialog(1);
  EXPECT_EQ(rig.centre(), (std::array<int, 2>{0, 255})) << "shown in the frame that made it";
  EXPECT_EQ(rig.centre(), (std::array<int, 2>{0, 255}));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(ps.worker.has_value());
  // A preview made for a slot that no longer shows its document keeps no document.
  FilterPreviewKey stale = ps.filter->key;
  stale.doc += 1000;
  publish_filter_preview(*rig.app, 0, stale, {ps.filter->doc, std::nullopt, 1.0}, 1.0);
  EXPECT_EQ(ps.filter->doc, nullptr);
}

// Closing the previewed document drops its filter preview and the CPU road's texture of it.
TEST(CanvasPreviews, ClosingThePreviewedDocumentDropsItsPreviewAndTexture) {
  PreviewRig rig;
  if (!rig.make()) BREVANTO_TOOL_MISSING() << "no headless GPU";
  rig.app->canvas.gpu_disabled = true;
  PreviewSources& ps = sources(*rig.app);
  ps.background_work = false;
  ps.make_preview = [](const filter_preview_worker::Request& r) -> std::shared_ptr<const Document> {
    return std::make_shared<const Document>(preview_test_doc(r.source->width, r.source->height, 0.0f, 1.0f, 0.0f));
  };
  rig.open_dialog(1);
  EXPECT_EQ(rig.centre(), (std::array<int, 2>{0, 255})) << "the CPU road shows the preview";
  ASSERT_EQ(ps.filter_textures.size(), 1u);
  const std::uint64_t texture = ps.filter_textures.begin()->second.texture;
  ASSERT_TRUE(rig.runner->ctx().textures().info(texture).has_value());
  rig.app->ui.dialogs.clear();
  ASSERT_TRUE(rig.app->session->close(0, true).has_value());
  rig.frame();
  EXPECT_FALSE(ps.filter.has_value());
  EXPECT_TRUE(ps.filter_textures.empty());
  EXPECT_FALSE(rig.runner->ctx().textures().info(texture).has_value());
}

// A filter preview reduced by 2 (a 2237 x 2236 document, just above 5 Mpx, with
// low-resolution previews on) lines up with the document on the GPU road and on the CPU
// road alike: each preview pixel covers two document pixels from the origin, so near the
// odd right and bottom edges, at 800 %, the centre of document pixel (2i + 1, 2j + 1)
// shows preview pixel (i, j) of a red and green checkerboard unmixed.
TEST(CanvasPreviews, AReducedFilterPreviewLinesUpWithTheDocumentOnBothRoads) {
  constexpr std::uint32_t W = 2237, H = 2236;
  for (const bool cpu : {false, true}) {
    SCOPED_TRACE(cpu ? "CPU road" : "GPU road");
    PreviewRig rig;
    if (!rig.make()) BREVANTO_TOOL_MISSING() << "no headless GPU";
    rig.app->canvas.gpu_disabled = cpu;
    (void)rig.app->session->add_document(preview_test_doc(W, H, 1.0f, 1.0f, 1.0f));
    document_area::sync_views(*rig.app);
    ASSERT_TRUE(rig.app->session->active.has_value());
    const std::size_t slot = *rig.app->session->active;
    PreviewSources& ps = sources(*rig.app);
    ps.background_work = false;
    ps.make_preview = [](const filter_preview_worker::Request& r) -> std::shared_ptr<const Document> {
      EXPECT_EQ(r.key.factor, 2u);
      const std::uint32_t w = (r.source->width + 1) / 2, h = (r.source->height + 1) / 2;
      Document d = preview_test_doc(w, h, 0.0f, 1.0f, 0.0f);
      Surface* s = d.layers[0].content.get_if<LayerContent::Raster>();
      const std::vector<float> red{1.0f, 0.0f, 0.0f, 1.0f};
      // Only the corner the view shows.
      for (std::uint32_t y = h - 40; y < h; ++y)
        for (std::uint32_t x = w - 40; x < w; ++x)
          if ((x + y) % 2 == 1) s->write_pixel(std::int32_t(x), std::int32_t(y), std::span<const float>(red.data(), s->channels()));
      return std::make_shared<const Document>(std::move(d));
    };
    View& v = rig.app->ui.views[slot];
    v.zoom = 8.0f;
    v.center = {float(W) - 20.0f, float(H) - 20.0f};
    v.fit_pending = false;
    rig.open_dialog(1);
    rig.frame();
    rig.frame();
    ASSERT_TRUE(ps.filter.has_value() && ps.filter->doc != nullptr);
    ASSERT_EQ(ps.filter->doc->width, 1119u);
    ASSERT_TRUE(rig.app->canvas.primary.has_value());
    EXPECT_EQ(ps.filter_texture_builds > 0, cpu);
    ViewXform x;
    x.screen = rig.app->canvas.primary->rect;
    x.scale = rig.app->ui.views[slot].zoom / rig.app->canvas.ppp;
    x.center = rig.app->ui.views[slot].center;
    const auto px = rig.runner->read_pixels();
    ASSERT_TRUE(px.has_value());
    int checked = 0, worst = 0;
    for (std::uint32_t j = 1110; j < 1118; ++j)
      for (std::uint32_t i = 1110; i < 1118; ++i) {
        const auto p = x.to_screen({float(2 * i + 1), float(2 * j + 1)});
        if (p[0] < x.screen.min.x || p[1] < x.screen.min.y || p[0] >= x.screen.max.x - 20.0f ||
            p[1] >= x.screen.max.y - 20.0f)
          continue;
        const std::size_t at = (std::size_t(p[1]) * 640 + std::size_t(p[0])) * 4;
        const bool red = (i + j) % 2 == 1;
        worst = std::max({worst, std::abs(int((*px)[at]) - (red ? 255 : 0)),
                          std::abs(int((*px)[at + 1]) - (red ? 0 : 255))});
        ++checked;
      }
    // At 16 screen pixels per preview pixel, a sample a screen pixel off a texel's centre
    // mixes in at most 1/16 of its neighbour under the CPU road's linear filter (16/255 for
    // red against green); a preview stretched over the document instead, or shifted by half
    // a preview pixel, would mix half.
    EXPECT_GT(checked, 20);
    EXPECT_LE(worst, 20) << "checked " << checked;
  }
}

// A 3000 x 2000 document (6 Mpx) under an adjustment layer: its live edit shows through a
// proxy reduced by 2, composited once per parameter set.
TEST(CanvasPreviews, ALargeDocumentsLiveAdjustmentShowsThroughAReducedProxy) {
  PreviewRig rig;
  if (!rig.make()) BREVANTO_TOOL_MISSING() << "no headless GPU";
  Session& s = *rig.app->session;
  Document big = preview_test_doc(3000, 2000, 0.5f, 0.5f, 0.5f);
  big.layers.push_back(Layer::create("Brightness", LayerContent(Adjustment(adjust::BrightnessContrast{}))));
  const LayerId adj = big.layers.back().id;
  (void)s.close(0);
  (void)s.add_document(std::move(big));
  document_area::sync_views(*rig.app);
  PreviewSources& ps = sources(*rig.app);
  rig.frame();
  const int before = rig.centre()[0];
  ps.live_edit = LiveAdjustEdit{adj, json::Object{{"brightness", 100}}};
  const int brighter = rig.centre()[0];
  EXPECT_GT(brighter, before + 20) << "the proxy shows the brighter edit";
  (void)rig.centre();
  EXPECT_EQ(ps.proxy_builds, 1u);
  EXPECT_EQ(ps.proxy_composites, 1u) << "unchanged parameters are not composited again";
  const std::uint64_t id = s.docs[0].doc->id.value;
  EXPECT_TRUE(rig.app->gpu_canvas->has(id ^ kProxyTag, {1500, 1000}));
  ps.live_edit->params = json::Object{{"brightness", "not a number"}};
  EXPECT_EQ(rig.centre()[0], before) << "parameters that do not parse keep the layer's adjustment";
  EXPECT_EQ(ps.proxy_composites, 2u);
  // With low-resolution previews off the document is not large: no proxy.
  s.edit_prefs([](prefs::Preferences& p) { p.performance.low_resolution_previews = false; });
  EXPECT_EQ(rig.centre()[0], before);
  EXPECT_EQ(ps.proxy_composites, 2u);
}

TEST(CanvasPreviews, TheReducedAdjustmentProxysFactorRegionAndIds) {
  struct Zoom {
    float zoom;
    std::uint32_t factor;
  };
  for (const Zoom& z : {Zoom{0.3f, 2}, {0.5f, 2}, {0.25f, 4}, {0.2f, 4}, {0.125f, 8}, {0.01f, 64}, {0.6f, 0},
                        {0.0f, 0}, {-0.2f, 0}, {NAN, 0}})
    EXPECT_EQ(adjust_preview::proxy_factor(z.zoom), z.factor) << z.zoom;
  EXPECT_EQ(adjust_preview::proxy_region(Rect{100, 100, 301, 301}, 4, 1000, 1000), (Rect{25, 25, 76, 76}));
  EXPECT_EQ(adjust_preview::proxy_region(Rect{0, 0, 10, 10}, 4, 2, 2), (Rect{0, 0, 2, 2})) << "within the proxy";
  EXPECT_EQ(adjust_preview::proxy_region(Rect{}, 4, 100, 100), (Rect{0, 0, 1, 1}));
  EXPECT_EQ(adjust_preview::proxy_region(Rect{0, 0, 10, 10}, 4, 0, 0), Rect{}) << "empty: all zero";
  // The ids: the document's bit 60, every layer's bit 62, through nested groups.
  Document d = preview_test_doc(9, 9, 1.0f, 1.0f, 1.0f);
  Layer inner = Layer::raster("inner", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  const std::uint64_t inner_id = inner.id.value;
  Layer group = Layer::create("g", LayerContent(LayerContent::Group{}));
  group.content.get_if<LayerContent::Group>()->children.push_back(std::move(inner));
  const std::uint64_t group_id = group.id.value, bottom = d.layers[0].id.value;
  d.layers.push_back(std::move(group));
  const Document p = adjust_preview::proxy_base(d, 4);
  EXPECT_EQ(p.id.value, d.id.value ^ (std::uint64_t{1} << 60));
  EXPECT_EQ(p.width, 3u);
  ASSERT_EQ(p.layers.size(), 2u);
  EXPECT_EQ(p.layers[0].id.value, bottom ^ (std::uint64_t{1} << 62));
  EXPECT_EQ(p.layers[1].id.value, group_id ^ (std::uint64_t{1} << 62));
  EXPECT_EQ(p.layers[1].content.get_if<LayerContent::Group>()->children.at(0).id.value,
            inner_id ^ (std::uint64_t{1} << 62));
}

// An adjustment dialog over a document above 4 Mpx (4.2): zoomed out to 25 % the canvas shows
// the adjustment through a copy reduced by 4, refreshed through the GPU canvas once per
// parameter set and equal to the engine's own command; beyond 50 % there is no proxy.
TEST(CanvasPreviews, AnAdjustmentDialogZoomedOutPreviewsThroughAReducedProxy) {
  PreviewRig rig;
  if (!rig.make()) BREVANTO_TOOL_MISSING() << "no headless GPU";
  Session& s = *rig.app->session;
  constexpr std::uint32_t W = 2100, H = 2000;
  Document big = preview_test_doc(W, H, 1.0f, 1.0f, 1.0f);
  Layer block = Layer::raster("block", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  const std::vector<float> grey{0.4f, 0.5f, 0.6f, 1.0f};
  block.content.get_if<LayerContent::Raster>()->fill_rect(Rect{0, 0, 1000, 800}, grey);
  const LayerId target = block.id;
  (void)big.insert_above(std::nullopt, std::move(block));
  const Document source = big;
  (void)s.close(0);
  (void)s.add_document(std::move(big));
  ASSERT_TRUE(s.active_state() != nullptr);
  s.docs[0].active_layer = target;
  document_area::sync_views(*rig.app);
  View& v = rig.app->ui.views[0];
  v.zoom = 0.25f;
  v.center = {500.0f, 400.0f};
  v.fit_pending = false;
  ASSERT_TRUE(adjust_dialog::open(*rig.app, "image.adjustments.brightnessContrast").has_value());
  ASSERT_EQ(rig.app->ui.dialogs.size(), 1u);
  // The engine's own command on a copy, at the block's centre.
  auto engine = [&](int brightness) {
    Session e;
    (void)e.add_document(source);
    e.docs[0].active_layer = target;
    EXPECT_TRUE(e.dispatch("image.adjustments.brightnessContrast", json::Object{{"brightness", brightness}}, false));
    const Buffer::Rgba8 px = render_tiled(e.active_state()->doc, Rect{500, 400, 501, 401}, 256)->to_rgba8();
    return std::array<int, 2>{px.bytes[0], px.bytes[1]};
  };
  const std::uint64_t id = s.docs[0].doc->id.value;
  PreviewSources& ps = sources(*rig.app);
  std::vector<std::array<int, 2>> shown;
  for (const int brightness : {100, -100}) {
    SCOPED_TRACE(brightness);
    rig.app->ui.dialogs[0].fields["brightness"] = json::Value(brightness);
    const std::array<int, 2> want = engine(brightness);
    const std::array<int, 2> got = rig.centre();
    shown.push_back(got);
    EXPECT_LE(std::abs(got[0] - want[0]), 2) << got[0] << " against " << want[0];
    EXPECT_LE(std::abs(got[1] - want[1]), 2) << got[1] << " against " << want[1];
    ASSERT_TRUE(ps.adjust && ps.adjust->proxy);
    EXPECT_EQ(ps.adjust->proxy->factor, 4u);
    EXPECT_TRUE(ps.adjust->proxy->shown);
    EXPECT_TRUE(rig.app->gpu_canvas->has(id ^ (std::uint64_t{1} << 60), {525, 500}));
    const std::string_view path = rig.app->canvas.status.path;
    EXPECT_TRUE(path == "gpu-adjust-proxy" || path == "adjust-proxy") << path;
    const auto again = adjust_preview::gpu_proxy(*rig.app, 0, 0.25f);
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->refresh) << "shown: the next frame only paints";
    EXPECT_EQ(again->region, (Rect{0, 0, 251, 201}));
  }
  EXPECT_GT(shown[0][0], shown[1][0] + 40) << "brighter, then darker";
  const std::shared_ptr<const Document> reduced = ps.adjust->proxy->base;
  EXPECT_EQ(reduced->width, 525u);
  (void)adjust_preview::gpu_proxy(*rig.app, 0, 0.2f);
  EXPECT_EQ(ps.adjust->proxy->base, reduced) << "the same factor keeps the reduced base";
  EXPECT_FALSE(adjust_preview::gpu_proxy(*rig.app, 0, 0.6f).has_value());
  EXPECT_EQ(adjust_preview::gpu_proxy(*rig.app, 0, 0.1f)->factor, 8u);
  // Without low-resolution previews, or once the dialog closed: no proxy.
  s.edit_prefs([](prefs::Preferences& p) { p.performance.low_resolution_previews = false; });
  EXPECT_FALSE(adjust_preview::gpu_proxy(*rig.app, 0, 0.25f).has_value());
  s.edit_prefs([](prefs::Preferences& p) { p.performance.low_resolution_previews = true; });
  rig.app->ui.dialogs.clear();
  EXPECT_FALSE(adjust_preview::gpu_proxy(*rig.app, 0, 0.25f).has_value());
}

// Extra document windows: the Window menu's commands open one for the active document,
// named by the document's identifier; it keeps a view of its own; when its document
// closes the window goes with it (it never shows the document that took its index); the
// main view under it takes no press inside it.
// A preview on a reduced copy runs its filter with every distance in document pixels
// divided by the factor, given or by default, and nothing else changed.
TEST(CanvasPreviews, AReducedFilterPreviewDividesTheFiltersDistancesByItsFactor) {
  struct Case {
    std::string_view command;
    std::string_view params;
    std::uint32_t factor;
    std::string_view run;
  };
  const Case cases[] = {
      {"filter.blur.gaussianBlur", R"({"radius":8.0})", 4, R"({"radius":2.0})"},
      {"filter.blur.gaussianBlur", R"({})", 4, R"({"radius":0.25})"},          // the default 1
      {"filter.blur.gaussianBlur", R"({"radius":0.2})", 4, R"({"radius":0.1})"},  // its smallest
      {"filter.blur.gaussianBlur", R"({"radius":8.0})", 1, R"({"radius":8.0})"},
      {"filter.blur.motionBlur", R"({"angle":30.0,"distance":40.0})", 8, R"({"angle":30.0,"distance":5.0})"},
      {"filter.other.offset", R"({"horizontal":-40,"undefinedAreas":"wrap","vertical":12})", 4,
       R"({"horizontal":-10,"undefinedAreas":"wrap","vertical":3})"},
      {"filter.pixelate.mosaic", R"({"cellSize":20.0})", 4, R"({"cellSize":5.0})"},
      {"filter.distort.twirl", R"({"angle":50.0})", 4, R"({"angle":50.0})"},
      // A value the command refuses is left for it to refuse.
      {"filter.blur.gaussianBlur", R"({"radius":"wide"})", 4, R"({"radius":"wide"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + std::string(c.params));
    const auto params = json::parse(c.params);
    ASSERT_TRUE(params.has_value());
    EXPECT_EQ(json::write_compact(filter_dialog::reduced_params(c.command, *params, c.factor)), c.run);
  }
}

// Gaussian Blur previewed zoomed out looks as the applied blur does at that zoom: a sharp
// edge blurred by 16 pixels and point-sampled by 4 (the applied result as the reduced view
// shows it) against the preview made on the copy reduced by 4.
TEST(CanvasPreviews, AReducedGaussianBlurPreviewLooksAsTheAppliedBlurAtThatScale) {
  constexpr std::uint32_t W = 256, H = 16, F = 4;
  Document doc = preview_test_doc(W, H, 0.0f, 0.0f, 0.0f);
  {
    Surface* s = doc.layers[0].content.get_if<LayerContent::Raster>();
    const std::vector<float> white{1.0f, 1.0f, 1.0f, 1.0f};
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = W / 2; x < W; ++x)
        s->write_pixel(std::int32_t(x), std::int32_t(y), std::span<const float>(white.data(), s->channels()));
  }
  const json::Value params(json::Object{{"radius", 16.0}});
  Session full;
  (void)full.add_document(doc);
  ASSERT_TRUE(full.execute("filter.blur.gaussianBlur", params));
  const auto applied = render_tiled(full.active_state()->doc, Rect{0, 0, std::int32_t(W), std::int32_t(H)}, 256);
  ASSERT_TRUE(applied.has_value());
  const std::vector<std::uint8_t> a = applied->to_rgba8().bytes;
  const std::shared_ptr<const Document> preview =
      filter_dialog::preview_document_with(doc, std::nullopt, "filter.blur.gaussianBlur", params, F);
  ASSERT_NE(preview, nullptr);
  ASSERT_EQ(preview->width, W / F);
  const auto shown = render_tiled(preview, Rect{0, 0, std::int32_t(W / F), std::int32_t(H / F)}, 256);
  ASSERT_TRUE(shown.has_value());
  const std::vector<std::uint8_t> p = shown->to_rgba8().bytes;
  int worst = 0;
  const std::uint32_t y = 2;
  for (std::uint32_t x = 0; x < W / F; ++x) {
    // The reduced copy holds the source pixel nearest each block's centre.
    const int want = a[(std::size_t(y * F + F / 2) * W + x * F + F / 2) * 4];
    worst = std::max(worst, std::abs(int(p[(std::size_t(y) * (W / F) + x) * 4]) - want));
  }
  // The blur of 16 run on the reduced copy would spread the edge over four times as many
  // preview pixels: tens of levels off near the edge.
  EXPECT_LE(worst, 12);
}

TEST(ExtraWindows, FollowTheirDocumentByIdentifierAndKeepTheirOwnView) {
  EXPECT_EQ(document_area::extra_window_title("photo.png", 12), "photo.png \u2014 window 12");
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  Session& s = *app->session;
  ui::Context ctx;
  auto frame = [&](std::vector<ui::Event> events = {}) {
    ui::RawInput raw;
    raw.screen_size = {1200.0f, 900.0f};
    raw.events = std::move(events);
    (void)ctx.run(std::move(raw), [&](ui::Ui& u) {
      document_area::document_area(*app, u, {{0.0f, 0.0f}, {1200.0f, 900.0f}});
      document_area::extra_windows(*app, u);
    });
  };
  EXPECT_FALSE(menus::invoke(*app, ctx, "window.arrange.newWindowForDocument", json::Object{}).has_value());
  (void)s.add_document(preview_test_doc(40, 30, 1.0f, 1.0f, 1.0f));
  (void)s.add_document(preview_test_doc(50, 20, 0.0f, 0.0f, 1.0f));
  ASSERT_TRUE(s.set_active(0));
  document_area::sync_views(*app);
  const std::uint64_t first = s.docs[0].doc->id.value;
  for (const char* id : {"window.arrange.newWindowForDocument", "window.arrange.floatInWindow"})
    ASSERT_TRUE(menus::invoke(*app, ctx, id, json::Object{}).has_value()) << id;
  ASSERT_EQ(app->ui.windows.size(), 2u);
  EXPECT_NE(app->ui.windows[0].id, app->ui.windows[1].id);
  for (const DocWindow& w : app->ui.windows) EXPECT_EQ(w.document, first);
  frame();
  frame();
  EXPECT_EQ(app->canvas.window_rects.size(), 2u) << "both windows drawn";
  // Each window's view is its own: zooming one leaves the other and the main view alone.
  const View main_view = app->ui.views[0];
  app->ui.windows[0].view.zoom = 3.0f;
  app->ui.windows[0].view.fit_pending = false;
  frame();
  EXPECT_EQ(app->ui.windows[0].view.zoom, 3.0f);
  EXPECT_NE(app->ui.windows[1].view.zoom, 3.0f);
  EXPECT_EQ(app->ui.views[0].zoom, main_view.zoom);
  // A press inside a window reaches no tool of the main view beneath it.
  const ui::Rect r = app->canvas.window_rects.back();
  const ui::Vec2 at{(r.min.x + r.max.x) / 2.0f, (r.min.y + r.max.y) / 2.0f};
  app->ui.tool = Tool::Hand;
  const auto window_center = app->ui.windows[1].view.center;
  frame({ui::event::PointerMoved{at}});
  frame({ui::event::PointerButtonEv{at, ui::PointerButton::Primary, true, {}}});
  frame({ui::event::PointerMoved{{at.x + 40.0f, at.y + 30.0f}}});
  frame({ui::event::PointerButtonEv{{at.x + 40.0f, at.y + 30.0f}, ui::PointerButton::Primary, false, {}}});
  EXPECT_EQ(app->ui.views[0].center, main_view.center) << "the main view stays";
  EXPECT_NE(app->ui.windows[1].view.center, window_center) << "the window's own view pans";
  // Consolidating to tabs closes both; a new window for the second document, then its
  // document closes first: the window goes, though another document now holds index 0.
  ASSERT_TRUE(menus::invoke(*app, ctx, "window.arrange.consolidateAllToTabs", json::Object{}).has_value());
  frame();
  EXPECT_TRUE(app->ui.windows.empty());
  EXPECT_TRUE(app->canvas.window_rects.empty());
  ASSERT_TRUE(menus::invoke(*app, ctx, "window.arrange.newWindowForDocument", json::Object{}).has_value());
  frame();
  ASSERT_EQ(app->ui.windows.size(), 1u);
  ASSERT_TRUE(s.close(0).has_value());
  frame();
  frame();
  EXPECT_TRUE(app->ui.windows.empty()) << "the window closed with its document";
  EXPECT_TRUE(app->canvas.window_rects.empty());
  ASSERT_EQ(s.docs.size(), 1u);
}

// Presses over any layer above a canvas view are that layer's: a right-click inside the
// extra window of another document opens no menu of the active document's view beneath
// it, and a press on a floating area over the canvas starts no drag, while one beside it
// does.
TEST(ExtraWindows, PressesOverALayerAboveTheCanvasAreNotTheViewsBeneath) {
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  Session& s = *app->session;
  ui::Context ctx;
  bool floating = false;
  auto frame = [&](std::vector<ui::Event> events = {}) {
    ui::RawInput raw;
    raw.screen_size = {1200.0f, 900.0f};
    raw.events = std::move(events);
    (void)ctx.run(std::move(raw), [&](ui::Ui& u) {
      document_area::document_area(*app, u, {{0.0f, 0.0f}, {1200.0f, 900.0f}});
      document_area::extra_windows(*app, u);
      if (!floating) return;
      ui::AreaOptions o;
      o.fixed_pos = ui::Vec2{100.0f, 100.0f};
      (void)u.area(ui::Id::from_salt("test-floating-area"), o, [](ui::Ui&) { ImGui::Dummy(ImVec2(200.0f, 200.0f)); });
    });
  };
  (void)s.add_document(preview_test_doc(400, 300, 1.0f, 1.0f, 1.0f));
  (void)s.add_document(preview_test_doc(400, 300, 0.0f, 0.0f, 1.0f));
  ASSERT_TRUE(s.set_active(1));
  document_area::sync_views(*app);
  ASSERT_TRUE(menus::invoke(*app, ctx, "window.arrange.newWindowForDocument", json::Object{}).has_value());
  ASSERT_TRUE(s.set_active(0));
  frame();
  frame();
  ASSERT_EQ(app->canvas.window_rects.size(), 1u);
  const ui::Rect r = app->canvas.window_rects[0];
  const ui::Vec2 at{(r.min.x + r.max.x) / 2.0f, (r.min.y + r.max.y) / 2.0f};
  app->ui.tool = Tool::RectMarquee;
  frame({ui::event::PointerMoved{at}});
  frame({ui::event::PointerButtonEv{at, ui::PointerButton::Secondary, true, {}}});
  frame({ui::event::PointerButtonEv{at, ui::PointerButton::Secondary, false, {}}});
  EXPECT_FALSE(app->canvas.popups.menu) << "no menu of the document beneath the window";
  ASSERT_TRUE(menus::invoke(*app, ctx, "window.arrange.consolidateAllToTabs", json::Object{}).has_value());
  floating = true;
  frame();
  frame();
  for (const ui::Vec2 p : {ui::Vec2{200.0f, 200.0f}, ui::Vec2{600.0f, 500.0f}}) {
    frame({ui::event::PointerMoved{p}});
    frame({ui::event::PointerButtonEv{p, ui::PointerButton::Primary, true, {}}});
    frame({ui::event::PointerMoved{{p.x + 40.0f, p.y + 30.0f}}});
    EXPECT_EQ(bool(app->canvas.tools.drag), p.x > 400.0f) << p.x;
    frame({ui::event::PointerButtonEv{{p.x + 40.0f, p.y + 30.0f}, ui::PointerButton::Primary, false, {}}});
  }
}

// ---- The crop preview beyond the canvas ---------------------------------------------------

TEST(CropBeyond, AnglesCropRectanglesAndContentBounds) {
  struct Angle {
    double in, out;
  };
  for (const Angle& a : {Angle{190, -170}, {360, 0}, {-180, 180}, {540, 180}, {-90, -90}, {NAN, 0}, {INFINITY, 0}})
    EXPECT_EQ(reduced_crop_angle(a.in), a.out) << a.in;
  EXPECT_EQ(crop_rect({1.5, 2.5, 10.2, 8.0}, 0.0), (Rect{1, 2, 11, 8}));
  EXPECT_EQ(crop_rect({0, 0, 10, 4}, 90.0), (Rect{3, -3, 7, 7})) << "a quarter turn about the centre";
  EXPECT_EQ(crop_rect({0, 0, 10, 4}, 450.0), crop_rect({0, 0, 10, 4}, 90.0));
  Document d = preview_test_doc(40, 30, 1.0f, 1.0f, 1.0f);
  EXPECT_EQ(reveal_all_bounds(d), (Rect{0, 0, 40, 30}));
  Surface* s = d.layers[0].content.get_if<LayerContent::Raster>();
  ASSERT_NE(s, nullptr);
  const std::vector<float> red(s->channels(), 1.0f);
  s->fill_rect(Rect{-5000, 3, -4990, 5}, red);
  EXPECT_EQ(reveal_all_bounds(d), (Rect{-5000, 0, 40, 30}));
}

// Layer content left and above the canvas shows beside it as the compositor renders it;
// the rest of the crop box beyond the content shows the checkerboard; off the Crop tool
// the preview and its textures go.
TEST(CropBeyond, ShowsTheKeptPixelsOutsideTheCanvasAndTheCheckerboardElsewhere) {
  auto runner = shared_gpu::runner();
  if (!runner) BREVANTO_TOOL_MISSING() << "no headless GPU";
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  Document d = preview_test_doc(40, 30, 1.0f, 1.0f, 1.0f);
  Surface* s = d.layers[0].content.get_if<LayerContent::Raster>();
  ASSERT_NE(s, nullptr);
  // A gradient from (-20, -10) to the canvas, opaque.
  for (std::int32_t y = -10; y < 30; ++y)
    for (std::int32_t x = -20; x < 40; ++x)
      if (x < 0 || y < 0) {
        const std::vector<float> px{float(x + 20) / 60.0f, float(y + 10) / 40.0f, 0.25f, 1.0f};
        s->write_pixel(x, y, std::span<const float>(px.data(), s->channels()));
      }
  (void)app->session->add_document(std::move(d));
  document_area::sync_views(*app);
  app->ui.tool = Tool::Crop;
  crop_ui::state_of(app->canvas.tools).box = std::array<double, 4>{-30.0, -15.0, 45.0, 35.0};
  crop_ui::state_of(app->canvas.tools).edit = true;
  ViewXform x;
  x.screen = {{0.0f, 0.0f}, {640.0f, 480.0f}};
  x.center = {20.0f, 15.0f};
  x.scale = 2.0f;
  const std::uint64_t id = app->session->docs[0].doc->id.value;
  auto shot = [&] {
    (void)(*runner)->frame({}, [&](ui::Ui& u) { (void)prepare_display(*app, u, app->ui.views[0], x, 0, x.screen, std::nullopt); });
    (void)(*runner)->frame({}, [&](ui::Ui& u) { (void)prepare_display(*app, u, app->ui.views[0], x, 0, x.screen, std::nullopt); });
    return (*runner)->read_pixels().value();
  };
  const std::vector<std::uint8_t> px = shot();
  ASSERT_EQ(crop_ui::beyond_of(app->canvas.tools).size(), 1u);
  EXPECT_FALSE(crop_ui::beyond_of(app->canvas.tools).begin()->second.tiles.empty());
  const Buffer::Rgba8 want = render_tiled(app->session->docs[0].doc, Rect{-20, -10, 40, 30}, 256)->to_rgba8();
  auto at = [&](double dx, double dy) {
    const auto p = x.to_screen({float(dx), float(dy)});
    const std::size_t i = (std::size_t(p[1]) * 640 + std::size_t(p[0])) * 4;
    return std::array<int, 3>{px[i], px[i + 1], px[i + 2]};
  };
  int worst = 0;
  for (std::int32_t y = -10; y < 30; y += 3)
    for (std::int32_t xx = -20; xx < 40; xx += 3) {
      if (xx >= 0 && y >= 0) continue;
      const std::array<int, 3> got = at(xx + 0.5, y + 0.5);
      const std::size_t i = (std::size_t(y + 10) * 60 + std::size_t(xx + 20)) * 4;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[c] - int(want.bytes[i + c])));
    }
  EXPECT_LE(worst, 1) << "the kept pixels outside the canvas equal the compositor's render";
  // Between the content and the crop box: the checkerboard's two colours.
  for (auto [dx, dy] : {std::pair{-25.5, 0.5}, {10.5, -12.5}, {42.5, 32.5}}) {
    const std::array<int, 3> c = at(dx, dy);
    EXPECT_TRUE(c == (std::array<int, 3>{255, 255, 255}) || c == (std::array<int, 3>{204, 204, 204}))
        << dx << ", " << dy << ": " << c[0] << " " << c[1] << " " << c[2];
  }
  EXPECT_EQ(at(20.5, 15.5), (std::array<int, 3>{255, 255, 255})) << "the document itself";
  // Unchanged document: no rebuild (the same textures); another tool: released.
  const std::uint64_t first = crop_ui::beyond_of(app->canvas.tools).begin()->second.tiles[0].texture;
  (void)shot();
  EXPECT_EQ(crop_ui::beyond_of(app->canvas.tools).begin()->second.tiles[0].texture, first);
  app->ui.tool = Tool::Brush;
  (void)shot();
  EXPECT_TRUE(crop_ui::beyond_of(app->canvas.tools).empty());
  EXPECT_FALSE((*runner)->ctx().textures().info(first).has_value());
  (void)id;
}

// ---- The clone source overlay ------------------------------------------------------------

TEST(CloneOverlay, TheSourceMappingFollowsScaleFlipsRotationAndAnchor) {
  struct Case {
    const char* what;
    CloneSource src;
    bool aligned;
    std::optional<std::array<double, 2>> start;
    CloneMapping want;
  };
  const std::array<double, 2> pointer{30.0, 40.0};
  CloneSource plain;
  plain.point = {5.0, 6.0};
  CloneSource zero = plain;
  zero.scale_w = 0.0;
  zero.scale_h = 200.0;
  CloneSource flipped = plain;
  flipped.flip_h = true;
  flipped.scale_h = 50.0;
  flipped.flip_v = true;
  CloneSource turned = plain;
  turned.rotation = 90.0;
  CloneSource anchored = plain;
  anchored.anchor = std::array<double, 2>{1.0, 2.0};
  const Case cases[] = {
      {"unit", plain, true, std::nullopt, {1, 0, 0, 1, {5, 6}, pointer}},
      {"0 % counts as 0.1 %", zero, true, std::nullopt, {1000, 0, 0, 0.5, {5, 6}, pointer}},
      {"flips negate the scales", flipped, true, std::nullopt, {-1, 0, 0, -2, {5, 6}, pointer}},
      // phi = -90 degrees: cos 0, sin -1.
      {"a quarter turn", turned, true, std::nullopt, {0, -1, 1, 0, {5, 6}, pointer}},
      {"gesture start", plain, true, std::array<double, 2>{7.0, 8.0}, {1, 0, 0, 1, {5, 6}, {7, 8}}},
      {"fixed anchor, aligned, in a gesture", anchored, true, std::array<double, 2>{7.0, 8.0}, {1, 0, 0, 1, {5, 6}, {1, 2}}},
      {"fixed anchor, not aligned, in a gesture", anchored, false, std::array<double, 2>{7.0, 8.0}, {1, 0, 0, 1, {5, 6}, {7, 8}}},
      {"fixed anchor, aligned", anchored, true, std::nullopt, {1, 0, 0, 1, {5, 6}, {1, 2}}},
      {"fixed anchor, not aligned", anchored, false, std::nullopt, {1, 0, 0, 1, {5, 6}, pointer}},
  };
  for (const Case& c : cases) {
    const CloneMapping m = clone_mapping(c.src, c.aligned, c.start, pointer);
    for (auto [got, want] : {std::pair{m.a, c.want.a}, {m.b, c.want.b}, {m.c, c.want.c}, {m.d, c.want.d}})
      EXPECT_NEAR(got, want, 1e-12) << c.what;
    EXPECT_EQ(m.source, c.want.source) << c.what;
    EXPECT_EQ(m.anchor, c.want.anchor) << c.what;
  }
}

// The overlay texture is the fake engine's pixels for the region around the pointer under
// the mapping; drawn as a 65-vertex disc or a quad in premultiplied white at the opacity.
TEST(CloneOverlay, TheTextureIsTheEnginesPreviewOfTheRegionUnderTheMapping) {
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  (void)app->session->add_document(preview_test_doc(200, 100, 1.0f, 1.0f, 1.0f));
  app->ui.tool = Tool::CloneStamp;
  CloneOptions o;
  o.overlay = true;
  o.brush_size = 20.0f;
  o.opacity = 50.0f;
  CloneSource src;
  src.point = {100.0, 50.0};
  src.rotation = 30.0;
  src.scale_w = 150.0;
  o.sources[4] = src;
  o.active = 7;  // counts as slot 4
  clone_overlay_of(app->canvas.tools).options = o;
  std::vector<std::pair<Rect, CloneMapping>> asked;
  // The fake engine: each pixel's red and green are the fractional parts of its source
  // point / 16, blue its sample setting's length / 8.
  clone_overlay_of(app->canvas.tools).preview = [&](Session&, const Rect& region, const CloneMapping& m,
                                  std::string_view sample) -> std::expected<Buffer, std::string> {
    asked.push_back({region, m});
    Buffer b(region);
    for (std::int32_t y = region.y0; y < region.y1; ++y)
      for (std::int32_t x = region.x0; x < region.x1; ++x) {
        const double dx = x + 0.5 - m.anchor[0], dy = y + 0.5 - m.anchor[1];
        const double sx = m.source[0] + m.a * dx + m.b * dy, sy = m.source[1] + m.c * dx + m.d * dy;
        b.at(x, y) = {float(sx / 16.0 - std::floor(sx / 16.0)), float(sy / 16.0 - std::floor(sy / 16.0)),
                      float(sample.size()) / 8.0f, 1.0f};
      }
    return b;
  };
  ViewXform x;
  x.screen = {{0.0f, 0.0f}, {400.0f, 200.0f}};
  x.center = {100.0f, 50.0f};
  x.scale = 2.0f;
  ui::Context ctx;
  auto draw = [&](double px, double py) {
    std::size_t vertices = 0;
    ImU32 colour = 0;
    const ui::FullOutput out = ctx.run({}, [&](ui::Ui& u) {
      ImDrawList& painter = *u.painter();
      const int before = painter.VtxBuffer.Size;
      draw_clone_preview(*app, ctx, painter, x, px, py);
      vertices = std::size_t(painter.VtxBuffer.Size - before);
      if (vertices > 0) colour = painter.VtxBuffer.back().col;
    });
    return std::tuple{vertices, colour, out.textures};
  };
  auto [n, colour, textures] = draw(60.3, 40.7);
  EXPECT_EQ(n, 66u) << "the fan: the centre and 65 rim vertices";
  EXPECT_EQ(colour, ui::to_toolkit_color(ui::Color32{128, 128, 128, 128})) << "50 % of premultiplied white";
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, (Rect{50, 30, 71, 51})) << "floor(x - r) .. ceil(x + r)";
  const CloneMapping want = clone_mapping(src, true, std::nullopt, {60.3, 40.7});
  EXPECT_EQ(asked[0].second.anchor, want.anchor);
  // The expected texels, computed here from the mapping's own formula.
  std::vector<std::uint8_t> texels;
  const double phi = -30.0 * std::numbers::pi / 180.0;
  for (int y = 30; y < 51; ++y)
    for (int xx = 50; xx < 71; ++xx) {
      const double dx = xx + 0.5 - 60.3, dy = y + 0.5 - 40.7;
      const double sx = 100.0 + std::cos(phi) / 1.5 * dx + std::sin(phi) / 1.5 * dy;
      const double sy = 50.0 - std::sin(phi) * dx + std::cos(phi) * dy;
      Buffer one(Rect{0, 0, 1, 1});
      one.at(0, 0) = {float(sx / 16.0 - std::floor(sx / 16.0)), float(sy / 16.0 - std::floor(sy / 16.0)),
                      7.0f / 8.0f, 1.0f};
      for (std::uint8_t v : display_image(one)) texels.push_back(v);
    }
  const auto upload = std::find_if(textures.set.begin(), textures.set.end(),
                                   [](const ui::TextureUpload& t) { return t.width == 21 && t.height == 21; });
  ASSERT_NE(upload, textures.set.end());
  std::size_t worst = 0;
  for (std::size_t i = 0; i < texels.size(); ++i)
    worst = std::max<std::size_t>(worst, std::size_t(std::abs(int((*upload->rgba)[i]) - int(texels[i]))));
  EXPECT_LE(worst, 1u);
  // Within the same pixel region nothing is asked again; another region is.
  (void)draw(60.3, 40.7);
  EXPECT_EQ(clone_overlay_of(app->canvas.tools).builds, 1u);
  (void)draw(80.0, 40.7);
  EXPECT_EQ(clone_overlay_of(app->canvas.tools).builds, 2u);
  // Not clipped: one quad. Inverted: a white source shows black.
  clone_overlay_of(app->canvas.tools).options->clipped = false;
  clone_overlay_of(app->canvas.tools).options->inverted = true;
  clone_overlay_of(app->canvas.tools).preview = [](Session&, const Rect& region, const CloneMapping&,
                                 std::string_view) -> std::expected<Buffer, std::string> {
    Buffer b(region);
    for (Px& p : b.pixels) p = {1.0f, 1.0f, 1.0f, 1.0f};
    return b;
  };
  auto [n2, colour2, textures2] = draw(30.0, 30.0);
  EXPECT_EQ(n2, 4u);
  ASSERT_FALSE(textures2.set.empty());
  EXPECT_EQ((*textures2.set.back().rgba)[0], 0);
  EXPECT_EQ((*textures2.set.back().rgba)[3], 255);
  // No overlay: a brush of 1001 pixels, auto-hide during a gesture, another tool, an
  // engine error (the cache stays).
  clone_overlay_of(app->canvas.tools).options->brush_size = 1001.0f;
  EXPECT_EQ(std::get<0>(draw(40.0, 30.0)), 0u);
  clone_overlay_of(app->canvas.tools).options->brush_size = 1000.0f;
  EXPECT_EQ(std::get<0>(draw(40.0, 30.0)), 4u) << "a radius of 500 shows";
  clone_overlay_of(app->canvas.tools).options->auto_hide = true;
  app->canvas.tools.drag = Drag{};
  EXPECT_EQ(std::get<0>(draw(40.0, 30.0)), 0u);
  app->canvas.tools.drag.reset();
  EXPECT_EQ(std::get<0>(draw(40.0, 30.0)), 4u) << "back after the release";
  const std::uint64_t builds = clone_overlay_of(app->canvas.tools).builds;
  clone_overlay_of(app->canvas.tools).preview = [](Session&, const Rect&, const CloneMapping&, std::string_view)
      -> std::expected<Buffer, std::string> { return std::unexpected(std::string("too large")); };
  EXPECT_EQ(std::get<0>(draw(41.5, 30.0)), 0u);
  EXPECT_EQ(clone_overlay_of(app->canvas.tools).builds, builds);
  app->ui.tool = Tool::Brush;
  EXPECT_EQ(std::get<0>(draw(40.0, 30.0)), 0u);
}


// The point the active clone source samples for a pointer: through an aligned slot's anchor,
// else a clone stroke's press point, with the slot's scales, flips and rotation turned back.
TEST(CloneOverlay, TheSamplePointInvertsTheSlotsPlacing) {
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  (void)app->session->add_document(preview_test_doc(200, 100, 1.0f, 1.0f, 1.0f));
  presets::clone_source::CloneSource base;
  base.source = std::array<double, 2>{10.0, 10.0};
  base.anchor = std::array<double, 2>{100.0, 100.0};
  struct Case {
    const char* what;
    void (*change)(presets::clone_source::CloneSource&);
    bool aligned;
    std::optional<Tool> drag;  // a stroke in progress from (90, 100)
    std::optional<std::array<double, 2>> pointer;
    std::optional<std::array<double, 2>> want;
  };
  using Src = presets::clone_source::CloneSource;
  const Case cases[] = {
      {"width 200 %", [](Src& s) { s.width = 200.0; }, true, std::nullopt, {{120.0, 100.0}}, {{20.0, 10.0}}},
      {"flipped", [](Src& s) { s.width = 200.0; s.flip_h = true; }, true, std::nullopt, {{120.0, 100.0}}, {{0.0, 10.0}}},
      {"a quarter turn", [](Src& s) { s.rotation = 90.0; }, true, std::nullopt, {{100.0, 120.0}}, {{-10.0, 10.0}}},
      {"0 % counts as 0.1 %", [](Src& s) { s.width = 0.0; }, true, std::nullopt, {{100.01, 100.0}}, {{20.0, 10.0}}},
      {"not aligned, no stroke", [](Src&) {}, false, std::nullopt, {{120.0, 130.0}}, {{10.0, 10.0}}},
      {"not aligned, a Healing stroke", [](Src&) {}, false, Tool::Healing, {{120.0, 130.0}}, {{40.0, 40.0}}},
      {"no anchor, a Clone Stamp stroke", [](Src& s) { s.anchor.reset(); }, true, Tool::CloneStamp, {{120.0, 130.0}},
       {{40.0, 40.0}}},
      {"no anchor, a Brush stroke", [](Src& s) { s.anchor.reset(); }, true, Tool::Brush, {{120.0, 130.0}},
       {{10.0, 10.0}}},
      {"no pointer", [](Src&) {}, true, std::nullopt, std::nullopt, {{10.0, 10.0}}},
      {"no source", [](Src& s) { s.source.reset(); }, true, Tool::CloneStamp, {{120.0, 130.0}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PresetState& p = presets::state_of(*app->session);
    p.active_clone_source = 9;  // counts as slot 4
    p.clone_sources[4] = base;
    c.change(p.clone_sources[4]);
    app->ui.tool_options.clone_aligned = c.aligned;
    app->canvas.tools.drag.reset();
    if (c.drag) {
      Drag d;
      d.tool = *c.drag;
      d.start = {90.0, 100.0};
      d.points = {{90.0, 100.0, 1.0}};
      app->canvas.tools.drag = d;
    }
    const auto got = clone_sample_point(*app, c.pointer);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_NEAR((*got)[0], (*c.want)[0], 1e-9);
    EXPECT_NEAR((*got)[1], (*c.want)[1], 1e-9);
  }
}

// The clone-source crosshair of a Healing Brush or Clone Stamp stroke in progress, drawn in a
// headless frame: white arms 7 points each way over a black edge at the point the stroke
// samples from the session's active clone source (paired with the stroke's start, or with an
// earlier aligned stroke), and nothing without a stroke of these tools or without a source.
TEST(CloneOverlay, TheSourceCrosshairMarksWhereTheStrokeSamples) {
  auto runner = shared_gpu::runner();
  if (!runner) BREVANTO_TOOL_MISSING() << "no headless GPU";
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  (void)app->session->add_document(preview_test_doc(200, 100, 1.0f, 1.0f, 1.0f));
  ViewXform x;
  x.screen = {{0.0f, 0.0f}, {640.0f, 480.0f}};
  x.center = {100.0f, 50.0f};  // whole document points fall on whole screen points
  x.scale = 1.0f;
  // A frame with the marker drawn as the app stands; the first, before any stroke, is the
  // background the others are judged against.
  auto shot = [&] {
    (void)(*runner)->frame({}, [&](ui::Ui& u) {
      ui::Painter painter = u.paint();
      retouch_ui::draw_source_marker(*app, painter, x);
    });
    return (*runner)->read_pixels().value();
  };
  app->ui.tool = Tool::Healing;
  presets::state_of(*app->session).clone_sources[0].source = std::array<double, 2>{140.0, 20.0};
  const std::vector<std::uint8_t> bare = shot();
  struct Case {
    const char* what;
    Tool tool, drag;
    std::optional<std::array<double, 2>> slot, anchor;
    std::optional<std::array<double, 2>> want;
  };
  // The stroke runs from (60, 10) to (90, 20).
  const Case cases[] = {
      {"the slot's sample point", Tool::Healing, Tool::Healing, {{20.0, 30.0}}, std::nullopt, {{50.0, 40.0}}},
      {"the slot paired with an earlier stroke", Tool::CloneStamp, Tool::CloneStamp, {{40.0, 35.0}}, {{60.0, 10.0}},
       {{70.0, 45.0}}},
      {"no source", Tool::Healing, Tool::Healing, std::nullopt, std::nullopt, std::nullopt},
      {"another tool", Tool::Brush, Tool::Brush, {{20.0, 30.0}}, std::nullopt, std::nullopt},
      {"a stroke of another tool", Tool::Healing, Tool::Brush, {{20.0, 30.0}}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PresetState& p = presets::state_of(*app->session);
    p.active_clone_source = 0;
    p.clone_sources[0] = {};
    if (c.slot) p.clone_sources[0].source = c.slot;
    if (c.anchor) p.clone_sources[0].anchor = c.anchor;
    app->ui.tool = c.tool;
    Drag d;
    d.tool = c.drag;
    d.start = {60.0, 10.0};
    d.points = {{60.0, 10.0, 1.0}, {90.0, 20.0, 1.0}};
    app->canvas.tools.drag = d;
    const std::vector<std::uint8_t> px = shot();
    ASSERT_EQ(px.size(), bare.size());
    if (!c.want) {
      EXPECT_EQ(px, bare) << "nothing drawn";
      continue;
    }
    const auto at = x.to_screen({float((*c.want)[0]), float((*c.want)[1])});
    const int cx = int(std::floor(at[0])), cy = int(std::floor(at[1]));
    auto value = [](const std::vector<std::uint8_t>& from, int sx, int sy, int ch) {
      return int(from[(std::size_t(sy) * 640 + std::size_t(sx)) * 4 + std::size_t(ch)]);
    };
    // Along both arms opaque white; beside them the black edge, alpha 160 over the background
    // (but near the centre, where the other arm's edge lies over it too); everything beyond
    // the crosshair's box as before.
    for (int k = -5; k <= 5; ++k) {
      for (const auto [ax, ay, ex, ey] : {std::array<int, 4>{cx + k, cy, cx + k, cy + 1},
                                          std::array<int, 4>{cx + k, cy, cx + k, cy - 1},
                                          std::array<int, 4>{cx, cy + k, cx + 1, cy + k},
                                          std::array<int, 4>{cx, cy + k, cx - 1, cy + k}}) {
        for (int ch = 0; ch < 3; ++ch) {
          EXPECT_EQ(value(px, ax, ay, ch), 255) << "arm at " << ax - cx << ", " << ay - cy;
          if (std::abs(k) >= 2)
            EXPECT_NEAR(value(px, ex, ey, ch), value(bare, ex, ey, ch) * (255 - 160) / 255.0, 1.0)
                << "edge at " << ex - cx << ", " << ey - cy;
        }
      }
    }
    std::size_t changed_beyond = 0;
    for (int sy = 0; sy < 480; ++sy)
      for (int sx = 0; sx < 640; ++sx)
        if ((std::abs(sx - cx) > 9 || std::abs(sy - cy) > 9) && (value(px, sx, sy, 0) != value(bare, sx, sy, 0) ||
                                                                 value(px, sx, sy, 1) != value(bare, sx, sy, 1) ||
                                                                 value(px, sx, sy, 2) != value(bare, sx, sy, 2)))
          ++changed_beyond;
    EXPECT_EQ(changed_beyond, 0u);
  }
}

// The overlay as the session's clone-source commands set it, drawn in a headless frame
// through the canvas's overlay slot with the engine's own preview: the source's pixels under
// the pointer at the chosen opacity, inverted, as a square or clipped to the brush's disc;
// none while hidden, and none during a stroke with auto-hide on.
TEST(CloneOverlay, TheSessionsOverlaySettingsReachTheCanvas) {
  auto runner = shared_gpu::runner();
  if (!runner) BREVANTO_TOOL_MISSING() << "no headless GPU";
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  // Left half red, right half blue.
  Document d = preview_test_doc(200, 100, 0.0f, 0.0f, 1.0f);
  Surface* surface = d.layers[0].content.get_if<LayerContent::Raster>();
  ASSERT_NE(surface, nullptr);
  surface->fill_rect(Rect{0, 0, 100, 100}, from_rgba(surface->format, {1.0f, 0.0f, 0.0f, 1.0f}));
  (void)app->session->add_document(std::move(d));
  ASSERT_TRUE(app->session->active_state()->active_layer.has_value());
  app->ui.tool = Tool::CloneStamp;
  brush_state(*app->session).brush.size = 20.0f;
  ASSERT_TRUE(app->run("cloneSource.set", json::Object{{"source", json::Array{json::Value(40), json::Value(50)}}}));
  ViewXform x;
  x.screen = {{0.0f, 0.0f}, {640.0f, 480.0f}};
  x.center = {100.0f, 50.0f};
  x.scale = 2.0f;
  // The pointer over document point (150, 50), in the blue half.
  const auto pointer = x.to_screen({150.0f, 50.0f});
  auto draw = [&]() {
    const ui::Vec2 at{pointer[0], pointer[1]};
    (void)(*runner)->frame({ui::event::PointerMoved{at}}, [&](ui::Ui& u) { clone_overlay_slot(*app, u, x, 0); });
    (void)(*runner)->frame({}, [&](ui::Ui& u) { clone_overlay_slot(*app, u, x, 0); });
    return (*runner)->read_pixels().value();
  };
  auto pixel = [&](const std::vector<std::uint8_t>& px, double dx, double dy) {
    const auto s = x.to_screen({float(dx), float(dy)});
    const std::size_t i = (std::size_t(s[1]) * 640 + std::size_t(s[0])) * 4;
    return std::array<int, 3>{px[i], px[i + 1], px[i + 2]};
  };
  // The frame without the overlay (another tool) is the background it is drawn over.
  app->ui.tool = Tool::Brush;
  const std::vector<std::uint8_t> bare = draw();
  app->ui.tool = Tool::CloneStamp;
  // The overlay's colour over the background: the source colour at `alpha` of 255.
  auto over = [&](double dx, double dy, std::array<int, 3> colour, int alpha) {
    const std::array<int, 3> b = pixel(bare, dx, dy);
    std::array<int, 3> out{};
    for (int c = 0; c < 3; ++c) out[c] = int(std::lround((colour[c] * alpha + b[c] * (255 - alpha)) / 255.0));
    return out;
  };
  auto near = [](std::array<int, 3> got, std::array<int, 3> want) {
    for (int c = 0; c < 3; ++c)
      if (std::abs(got[c] - want[c]) > 2) return false;
    return true;
  };
  struct Case {
    const char* what;
    const char* overlay;
    bool dragging;
    // The overlay's colour and alpha at the pointer's pixel and at one inside the square but
    // off the disc (alpha 0: the background).
    std::array<int, 3> colour;
    int centre, corner;
  };
  const std::array<int, 3> red{255, 0, 0}, cyan{0, 255, 255};
  const Case cases[] = {
      {"the default: shown, clipped, opaque", "{}", false, red, 255, 0},
      {"half opacity, inverted, square", R"({"opacity":50,"invert":true,"clipped":false})", false, cyan, 128, 128},
      {"clipped again", R"({"clipped":true})", false, cyan, 128, 0},
      {"auto-hide during a stroke", "{}", true, cyan, 0, 0},
      {"shown during a stroke without auto-hide", R"({"autoHide":false})", true, cyan, 128, 0},
      {"hidden", R"({"show":false})", false, cyan, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(app->run("cloneSource.overlay", *json::parse(c.overlay)));
    app->canvas.tools.drag.reset();
    if (c.dragging) {
      // A stroke pressed at the pointer: the source still maps onto it.
      Drag stroke;
      stroke.tool = Tool::CloneStamp;
      stroke.start = {150.0, 50.0};
      stroke.points = {{150.0, 50.0, 1.0}};
      app->canvas.tools.drag = stroke;
    }
    const std::vector<std::uint8_t> px = draw();
    EXPECT_TRUE(near(pixel(px, 150.0, 50.0), over(150.0, 50.0, c.colour, c.centre)));
    EXPECT_TRUE(near(pixel(px, 141.0, 41.0), over(141.0, 41.0, c.colour, c.corner)));
    EXPECT_EQ(pixel(px, 170.0, 50.0), pixel(bare, 170.0, 50.0)) << "beyond the brush";
  }
}

// A Pattern Fill dialog previews its new layer on the canvas before OK: the shown document
// has the pattern fill layer, the real one not yet; Cancel drops the preview.
TEST(CanvasPreviews, APatternFillDialogPreviewsItsLayerBeforeOk) {
  PreviewRig rig;
  if (!rig.make()) BREVANTO_TOOL_MISSING() << "no headless GPU";
  PreviewSources& ps = sources(*rig.app);
  ps.background_work = false;
  const std::size_t before = rig.app->session->active_state()->doc->layers.size();
  const auto dialog = pattern_fill_ui::open_new(*rig.app);
  ASSERT_TRUE(dialog) << dialog.error();
  (void)rig.centre();
  ASSERT_TRUE(ps.filter.has_value());
  ASSERT_NE(ps.filter->doc, nullptr);
  EXPECT_EQ(ps.filter->key.command, "layer.newFillLayer.pattern");
  ASSERT_EQ(ps.filter->doc->layers.size(), before + 1);
  const Fill* fill = ps.filter->doc->layers.back().content.get_if<Fill>();
  ASSERT_NE(fill, nullptr);
  EXPECT_TRUE(std::holds_alternative<Fill::Pattern>(fill->value));
  EXPECT_EQ(rig.app->session->active_state()->doc->layers.size(), before) << "nothing reaches the document before OK";
  ASSERT_TRUE(dialogs::cancel(*rig.app, *dialog));
  EXPECT_FALSE(ps.filter.has_value());
}

}  // namespace
}  // namespace brevanto::interface::canvas
