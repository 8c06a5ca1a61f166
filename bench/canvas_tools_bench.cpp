// The interface's own cost of a brush drag on the canvas: 60 toolkit frames of a scripted
// Brush drag (a press, 58 frames of four pointer movements each, a release) over the
// compositor benches' 4000 x 3000 document, beside the same number of frames without
// input, in one run. The stroke command is answered on the command road (no engine
// stroke), so the figure is the frame's routing, dispatch and drawing; the ratio of the
// two is what to read. And GPU-canvas frames while a slow filter previews, beside idle
// ones (bench_filter_preview below).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "compose_stack.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "color/color.hpp"
#include "doc/model/document.hpp"
#include "gpu/device/device.hpp"
#include "interface/display/canvas_state/previews.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/display/gpu_canvas/gpu_canvas.hpp"
#include "interface/display/gpu_canvas/install.hpp"
#include "interface/program/host.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/tools/transform/transform_tool.hpp"
#include "doc/model/layer.hpp"
#include "geom/warp.hpp"
#include <cmath>
#include "ui/context.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace {

using namespace brevanto;

struct ToolsScene {
  std::unique_ptr<interface::BrevantoApp> app;
  ui::Context ctx;
  std::uint64_t strokes = 0;
};

std::unique_ptr<ToolsScene> make_tools_scene() {
  auto sc = std::make_unique<ToolsScene>();
  sc->app = interface::create_app(std::make_unique<Session>(), interface::Services{}, {});
  Session& s = *sc->app->session;
  s.docs.push_back(DocState::create(*bench_stack::document(), std::nullopt));
  s.active = 0;
  interface::document_area::sync_views(*sc->app);
  sc->app->ui.tool = interface::Tool::Brush;
  ToolsScene* raw = sc.get();
  sc->app->seams.delete_layer_prompt = [raw](interface::BrevantoApp&, std::string_view,
                                             const json::Value&) -> interface::Intercepted {
    ++raw->strokes;
    return interface::CommandResult(json::Value());
  };
  return sc;
}

void run_frame(ToolsScene& sc, std::vector<ui::Event> events) {
  ui::RawInput raw;
  raw.screen_size = {1200.0f, 900.0f};
  raw.events = std::move(events);
  const ui::Rect area{{0.0f, 0.0f}, {1200.0f, 900.0f}};
  (void)sc.ctx.run(std::move(raw), [&](ui::Ui& u) { interface::document_area::document_area(*sc.app, u, area); });
  (void)sc.ctx.textures().take_delta();
}

std::vector<std::vector<ui::Event>> brush_script() {
  std::vector<std::vector<ui::Event>> frames;
  const ui::Vec2 start{300.0f, 300.0f};
  frames.push_back({ui::event::PointerMoved{start}, ui::event::PointerButtonEv{start, ui::PointerButton::Primary, true, {}}});
  for (int f = 0; f < 58; ++f) {
    std::vector<ui::Event> ev;
    for (int i = 0; i < 4; ++i) ev.push_back(ui::event::PointerMoved{{start.x + float(f * 8 + i * 2), start.y + float(f * 3)}});
    frames.push_back(std::move(ev));
  }
  frames.push_back({ui::event::PointerButtonEv{{start.x + 464.0f, start.y + 174.0f}, ui::PointerButton::Primary, false, {}}});
  return frames;
}

void BM_BrushDragFrames(benchmark::State& state) {
  auto sc = make_tools_scene();
  run_frame(*sc, {});
  run_frame(*sc, {});
  const auto script = brush_script();
  for (auto _ : state)
    for (const auto& ev : script) run_frame(*sc, ev);
  state.counters["frames"] = benchmark::Counter(double(state.iterations()) * double(script.size()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["strokes"] = double(sc->strokes);
}
BENCHMARK(BM_BrushDragFrames)->Unit(benchmark::kMillisecond);

void BM_EmptyFrames(benchmark::State& state) {
  auto sc = make_tools_scene();
  run_frame(*sc, {});
  run_frame(*sc, {});
  for (auto _ : state)
    for (int f = 0; f < 60; ++f) run_frame(*sc, {});
  state.counters["frames"] = benchmark::Counter(double(state.iterations()) * 60.0,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EmptyFrames)->Unit(benchmark::kMillisecond);

// ---- A warp control point dragged ------------------------------------------------------------
// 60 toolkit frames of Edit › Transform › Warp on a 1000 x 750 noise layer with one control
// point dragged (a press on the box's corner, 58 frames of four pointer movements, a
// release), beside 60 frames of the same warp session without input, in one run. While the
// point moves the canvas draws the layer's preview textures on the warp's sample mesh over
// the document without the layer (the document composited once, at the first moving frame);
// the release frame shows the engine's own warp of the layer again. "move_us" is the mean of
// the 58 moving frames alone, timed inside the run, to be read against an idle frame.
namespace bench_warp_drag {

std::unique_ptr<ToolsScene> make_scene() {
  auto sc = std::make_unique<ToolsScene>();
  sc->app = interface::create_app(std::make_unique<Session>(), interface::Services{}, {});
  interface::transform_tool::install(sc->app->seams);
  const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  Document d = Document::create("warp", 1000, 750, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("noise", rgba8);
  Surface& px = l.content.get<LayerContent::Raster>();
  std::vector<float> row(1000 * 4);
  std::uint32_t seed = 7;
  for (std::int32_t y = 0; y < 750; ++y) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      row[i] = i % 4 == 3 ? 1.0f : float(seed >> 24) / 255.0f;
    }
    px.write_region(Rect{0, y, 1000, y + 1}, row);
  }
  d.layers.push_back(std::move(l));
  Session& s = *sc->app->session;
  s.docs.push_back(DocState::create(std::move(d), std::nullopt));
  s.active = 0;
  s.docs[0].active_layer = s.docs[0].doc->layers[0].id;
  interface::document_area::sync_views(*sc->app);
  return sc;
}

// The screen point of a document point in the active view (the view is set by a frame).
ui::Vec2 screen_of(const interface::BrevantoApp& app, double x, double y) {
  const auto v = interface::canvas::ViewXform::active(app);
  if (!v) return {0.0f, 0.0f};
  const auto s = v->to_screen({float(x), float(y)});
  return {s[0], s[1]};
}

std::unique_ptr<ToolsScene> warping() {
  auto sc = make_scene();
  run_frame(*sc, {});
  run_frame(*sc, {});
  if (interface::transform_tool::begin_warp(*sc->app)) return nullptr;
  run_frame(*sc, {});
  return sc;
}

void BM_WarpPointDragFrames(benchmark::State& state) {
  auto sc = warping();
  if (!sc) {
    state.SkipWithError("the warp session did not start");
    return;
  }
  const interface::TransformSession start = *sc->app->ui.transform;
  const ui::Vec2 corner = screen_of(*sc->app, 1000.0, 750.0);
  std::chrono::steady_clock::duration moving{};
  for (auto _ : state) {
    sc->app->ui.transform = start;
    run_frame(*sc, {ui::event::PointerMoved{corner}, ui::event::PointerButtonEv{corner, ui::PointerButton::Primary, true, {}}});
    for (int f = 0; f < 58; ++f) {
      std::vector<ui::Event> ev;
      for (int i = 0; i < 4; ++i)
        ev.push_back(ui::event::PointerMoved{{corner.x - float(f * 2 + i) * 0.5f, corner.y - float(f)}});
      const auto t0 = std::chrono::steady_clock::now();
      run_frame(*sc, std::move(ev));
      moving += std::chrono::steady_clock::now() - t0;
    }
    run_frame(*sc, {ui::event::PointerButtonEv{{corner.x - 58.0f, corner.y - 58.0f}, ui::PointerButton::Primary, false, {}}});
  }
  state.counters["frames"] = benchmark::Counter(double(state.iterations()) * 60.0,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  const std::optional<Warp> w = interface::transform_tool::session_warp(*sc->app->ui.transform);
  state.counters["move_us"] =
      std::chrono::duration<double, std::micro>(moving).count() / std::max(1.0, double(state.iterations()) * 58.0);
  state.counters["moved"] = w && w->mesh ? std::hypot(w->mesh->points.back().x - 1000.0, w->mesh->points.back().y - 750.0) : 0.0;
}
BENCHMARK(BM_WarpPointDragFrames)->Unit(benchmark::kMillisecond);

void BM_WarpSessionIdleFrames(benchmark::State& state) {
  auto sc = warping();
  if (!sc) {
    state.SkipWithError("the warp session did not start");
    return;
  }
  for (auto _ : state)
    for (int f = 0; f < 60; ++f) run_frame(*sc, {});
  state.counters["frames"] = benchmark::Counter(double(state.iterations()) * 60.0,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WarpSessionIdleFrames)->Unit(benchmark::kMillisecond);

}  // namespace bench_warp_drag

// ---- The filter preview beside an idle canvas ------------------------------------------------
// 60 GPU-canvas frames of a 1000 x 800 document while an open filter dialog previews through
// a slow fake filter (50 ms a request) whose parameters change every eighth frame, beside 60 frames
// of the same view without a dialog, in one run: the preview's job runs on its own thread,
// superseded requests wait, and a finished one is published within a frame, so the ratio of
// the two figures is what to read (it stays near 1 when nothing blocks the frame).
namespace bench_filter_preview {

struct PreviewScene {
  std::unique_ptr<ui::FrameRunner> runner;
  std::unique_ptr<interface::BrevantoApp> app;
  std::uint64_t frame = 0;
};

std::unique_ptr<PreviewScene> make_preview_scene(bool dialog) {
  auto r = ui::FrameRunner::create({.width = 1200, .height = 900});
  if (!r) return nullptr;
  auto sc = std::make_unique<PreviewScene>();
  sc->runner = std::move(*r);
  interface::Seams seams;
  gpu_canvas::install(seams);
  sc->app = interface::create_app(std::make_unique<Session>(), interface::Services{}, std::move(seams));
  sc->app->set_gpu_device(sc->runner->gpu(), gpu::TextureFormat::Rgba8Unorm);
  if (!sc->app->gpu_canvas) return nullptr;
  (void)sc->app->session->add_document(Document::with_background(
      "d", 1000, 800, ColorMode::Rgb, SampleType::U8, Color{ColorMode::Rgb, {0.6f, 0.5f, 0.4f, 0.0f}, 1.0f}));
  interface::document_area::sync_views(*sc->app);
  interface::canvas::sources(*sc->app).make_preview = [](const interface::filter_preview_worker::Request& q) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return q.source;
  };
  if (dialog)
    (void)sc->app->ui.open_dialog(interface::DialogKind::Command,
                                  json::Object{{"__filter", true}, {"__preview", true}, {"__command", "filter.fake"}});
  return sc;
}

void draw(PreviewScene& sc) {
  if (!sc.app->ui.dialogs.empty()) sc.app->ui.dialogs[0].fields["amount"] = json::Value(sc.frame / 8);
  ++sc.frame;
  (void)sc.runner->frame({}, [&](ui::Ui& u) {
    interface::document_area::document_area(*sc.app, u, {{0.0f, 0.0f}, {1200.0f, 900.0f}});
  });
}

void run(benchmark::State& state, bool dialog) {
  auto sc = make_preview_scene(dialog);
  if (!sc) {
    state.SkipWithError("no headless GPU");
    return;
  }
  draw(*sc);
  draw(*sc);
  for (auto _ : state)
    for (int f = 0; f < 60; ++f) draw(*sc);
  state.counters["frames"] = benchmark::Counter(double(state.iterations()) * 60.0,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  const interface::canvas::PreviewSources& ps = interface::canvas::sources(*sc->app);
  state.counters["jobs"] = ps.worker ? double(ps.worker->started()) : 0.0;
  state.counters["published"] = double(ps.filter_publishes);
}

void BM_FramesWhileASlowFilterPreviews(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_FramesWhileASlowFilterPreviews)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_IdleCanvasFrames(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_IdleCanvasFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace bench_filter_preview

}  // namespace
