// The CPU canvas texture of the compositor benches' 4000 x 3000 document of ten layers, in
// one run: the redraw after an edit through Session::dispatch that changes 1, 4, 16 or 64
// tiles of 256 x 256 (a small top layer of that size moved by one pixel), beside a full
// redraw of the texture, a frame without change, and render_tiled of the one-tile
// rectangle called directly. Only the redraw is timed; the edit is not.
#include <benchmark/benchmark.h>

#include <memory>

#include "compose_stack.hpp"
#include "compose/core/renderer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/textures.hpp"
#include "interface/program/host.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"
#include "gpu/context/headless.hpp"
#include "interface/display/gpu_canvas/gpu_canvas.hpp"
#include "interface/display/gpu_canvas/perf.hpp"

namespace {

using namespace brevanto;

struct Scene {
  std::unique_ptr<interface::BrevantoApp> app;
  ui::Context ctx;
};

// The stack with a top layer of side pixels at (0, 0), the texture made once.
std::unique_ptr<Scene> make_scene(std::int32_t side) {
  auto sc = std::make_unique<Scene>();
  sc->app = interface::create_app(std::make_unique<Session>(), interface::Services{}, {});
  Document d = *bench_stack::document();
  if (side > 0) d.layers.push_back(Layer::create("edit", LayerContent(bench_stack::layer_pixels(99, Rect{0, 0, side, side}))));
  Session& s = *sc->app->session;
  s.docs.push_back(DocState::create(std::move(d), std::nullopt));
  s.active = 0;
  s.docs[0].active_layer = s.docs[0].doc->layers.back().id;
  (void)interface::canvas::ensure_texture(*sc->app, sc->ctx, 0, std::nullopt);
  (void)sc->ctx.textures().take_delta();
  return sc;
}

void BM_RedrawAfterEdit(benchmark::State& state) {
  const std::int32_t side = 256 * std::int32_t(state.range(0));
  auto sc = make_scene(side);
  int dx = 1;
  for (auto _ : state) {
    state.PauseTiming();
    (void)sc->app->session->dispatch("layer.translate", json::Value(json::Object{{"dx", json::Value(dx)}}), false);
    dx = -dx;
    state.ResumeTiming();
    benchmark::DoNotOptimize(interface::canvas::ensure_texture(*sc->app, sc->ctx, 0, std::nullopt));
    state.PauseTiming();
    (void)sc->ctx.textures().take_delta();
    state.ResumeTiming();
  }
  state.counters["px"] = double(sc->app->perf.last_refresh_px);
  state.SetLabel(std::string(sc->app->perf.last_refresh));
}
// Tiles per side: 1, 2, 4, 8 -> 1, 4, 16, 64 tiles.
BENCHMARK(BM_RedrawAfterEdit)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullRedraw(benchmark::State& state) {
  auto sc = make_scene(0);
  for (auto _ : state) {
    state.PauseTiming();
    DocState& st = sc->app->session->docs[0];
    st.damage = Damage::whole_document();
    ++st.revision;
    state.ResumeTiming();
    benchmark::DoNotOptimize(interface::canvas::ensure_texture(*sc->app, sc->ctx, 0, std::nullopt));
    state.PauseTiming();
    (void)sc->ctx.textures().take_delta();
    state.ResumeTiming();
  }
  state.SetLabel(std::string(sc->app->perf.last_refresh));
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameWithoutChange(benchmark::State& state) {
  auto sc = make_scene(0);
  for (auto _ : state) benchmark::DoNotOptimize(interface::canvas::ensure_texture(*sc->app, sc->ctx, 0, std::nullopt));
}
BENCHMARK(BM_FrameWithoutChange)->Unit(benchmark::kMicrosecond);

// The rectangle the one-tile edit refreshes, rendered by render_tiled directly, of the
// document the redraw shows: the stack with the one-tile edit layer on top.
void BM_RenderTiledOfTheRect(benchmark::State& state) {
  auto doc = make_scene(256)->app->session->docs[0].doc;
  for (auto _ : state) benchmark::DoNotOptimize(render_tiled(doc, Rect{0, 0, 257, 256}, 256));
}
BENCHMARK(BM_RenderTiledOfTheRect)->Unit(benchmark::kMillisecond)->UseRealTime();

// The GPU tile road of the same edits: the canvas's refresh over the slot's damage (what
// the display step hands it), beside a full refresh; each waits for its GPU work.
struct GpuScene {
  std::optional<gpu::Gpu> gpu;
  std::optional<gpu_canvas::GpuCanvas> canvas;
};
GpuScene& gpu_scene() {
  static GpuScene s = [] {
    GpuScene made;
    auto g = gpu::create_headless({.debug = false});
    if (!g) return made;
    made.gpu.emplace(std::move(*g));
    made.canvas.emplace(gpu_canvas::GpuCanvas::with_tile(*made.gpu, gpu::TextureFormat::Rgba8Unorm, std::nullopt));
    return made;
  }();
  return s;
}

void BM_GpuRedrawAfterEdit(benchmark::State& state) {
  GpuScene& g = gpu_scene();
  if (!g.canvas) {
    state.SkipWithError("no headless GPU");
    return;
  }
  const std::int32_t side = 256 * std::int32_t(state.range(0));
  auto sc = make_scene(side);
  Session& s = *sc->app->session;
  const std::uint64_t id = s.docs[0].doc->id.value;
  (void)g.canvas->refresh(id, s.docs[0].doc, std::nullopt);
  int dx = 1;
  std::string_view path;
  for (auto _ : state) {
    state.PauseTiming();
    (void)s.dispatch("layer.translate", json::Value(json::Object{{"dx", json::Value(dx)}}), false);
    dx = -dx;
    state.ResumeTiming();
    const auto r = g.canvas->refresh(id, s.docs[0].doc, interface::canvas::slot_damage(*sc->app, 0));
    g.canvas->health()->wait(g.gpu->device);
    path = r.path;
  }
  state.SetLabel(std::string(path));
}
BENCHMARK(BM_GpuRedrawAfterEdit)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GpuFullRedraw(benchmark::State& state) {
  GpuScene& g = gpu_scene();
  if (!g.canvas) {
    state.SkipWithError("no headless GPU");
    return;
  }
  auto doc = std::make_shared<const Document>(*bench_stack::document());
  for (auto _ : state) {
    (void)g.canvas->refresh(doc->id.value, doc, std::nullopt);
    g.canvas->health()->wait(g.gpu->device);
  }
}
BENCHMARK(BM_GpuFullRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
