// The canvas composited through the GPU layer compositor against the CPU road, on the
// compositor benches' 4000 × 3000 document of ten layers (compose_stack.hpp): a full
// composite with the layer textures resident, the same with every layer uploaded first,
// and an interactive frame after a one-pixel edit of the top layer (the prefix restores
// the nine layers below it), each beside the CPU compositor's composite of the same
// region. On a software adapter (llvmpipe) the ratios are recorded, with no goal; on a
// real GPU the full composite is to take at most 0.25 × the CPU road's time and the
// interactive frame under 16 ms. A second document of 1500 × 1000 with three layers, the
// upper two with a drop shadow, an outer glow and an outside stroke, is composited the
// same way: whole with its effect maps cached, and after a one-pixel edit of the top layer
// (its effect maps redrawn over the edited tile grown by their reach).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "compose/core/renderer.hpp"
#include "doc/effects/effects.hpp"
#include "compose_stack.hpp"
#include "gpu/compositor/compositor.hpp"
#include "gpu/context/headless.hpp"
#include "gpu/health/device_health.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace brevanto;
namespace gc = gpu::compositor;

// Measures whole-document composites on the GPU and the CPU, then prints the GPU times as
// fractions of the CPU ones. The GPU benchmarks share one Rig, so whatever the compositor caches
// in one benchmark is still there in the next. Each therefore sets its own starting state, either
// with an untimed frame that fills the caches or by dropping them inside the loop. The frame
// helpers encode, submit and wait, in that order, and main reads the collected times back by
// benchmark name.
struct Rig {
  gpu::Gpu g;
  std::shared_ptr<gpu::DeviceHealth> health;
  std::unique_ptr<gc::Compositor> c;
};

// The static is initialised on the first call, and a failure is kept too: later calls return the
// same null without trying again. The Rig is never deleted, so its GPU objects are not torn down
// during static destruction.
Rig* rig() {
  static Rig* r = [] () -> Rig* {
    auto made = gpu::create_headless({.debug = false});
    if (!made) return nullptr;
    auto* out = new Rig{std::move(*made), nullptr, nullptr};
    out->health = gpu::DeviceHealth::watch(out->g.device);
    out->c = gc::Compositor::new_with_format(out->g.device, gc::Compositor::preferred_acc_format(out->g.adapter));
    out->c->set_health(out->health);
    return out;
  }();
  return r;
}

const Rect kAll{0, 0, bench_stack::kW, bench_stack::kH};

// One encode of the region, submitted and waited for.
bool frame(Rig& r, const Document& doc, bool interactive, gc::Stats* stats = nullptr) {
  gpu::CommandEncoder enc = r.g.device.create_command_encoder("qv_compose");
  // The composited chunks are dropped, so the time holds no copy or display of the result.
  const gc::ChunkSink sink = [](gpu::CommandEncoder&, const gc::ChunkOut&) {};
  auto st = r.c->encode_inner(r.g.device, r.g.queue, enc, doc, kAll, sink, interactive);
  // Nothing has been submitted at this point. Callers use the false result of a first frame to
  // skip the benchmark.
  if (!st) return false;
  r.g.queue.submit(enc.finish());
  // Submitting only queues the work. Without this wait the timer would stop before the GPU had
  // finished, and the figure could not be set against the CPU's.
  r.health->wait(r.g.device);
  if (stats != nullptr) *stats = *st;
  return true;
}

void BM_CpuFull(benchmark::State& state) {
  for (auto _ : state) {
    auto b = render_tiled(bench_stack::document(), kAll, 256);
    benchmark::DoNotOptimize(b);
  }
}
// Wall time is used because CPU time would miss work done on the GPU or on other threads. The
// fixed iteration count also becomes part of the reported name, as in
// BM_CpuFull/iterations:3/real_time.
BENCHMARK(BM_CpuFull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The frame before the loop uploads the layers and shows whether the document can be drawn at all.
// The timed frames pass interactive as false, so they measure a full composite over resident
// textures.
void BM_GpuFullResident(benchmark::State& state) {
  Rig* r = rig();
  if (r == nullptr) return state.SkipWithError("no headless GPU");
  const auto doc = bench_stack::document();
  if (!frame(*r, *doc, false)) return state.SkipWithError("the document is not drawn on the GPU");
  for (auto _ : state) benchmark::DoNotOptimize(frame(*r, *doc, false));
}
BENCHMARK(BM_GpuFullResident)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_GpuFullWithUploads(benchmark::State& state) {
  Rig* r = rig();
  if (r == nullptr) return state.SkipWithError("no headless GPU");
  const auto doc = bench_stack::document();
  gc::Stats st;
  for (auto _ : state) {
    // Dropping the document's cached state in each iteration makes every timed frame upload again.
    // Done once before the loop, it would affect only the first iteration.
    r->c->forget_doc(doc->id.value);
    benchmark::DoNotOptimize(frame(*r, *doc, false, &st));
  }
  state.counters["tiles"] = static_cast<double>(st.tiles);
}
BENCHMARK(BM_GpuFullWithUploads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The document with the top layer's pixel (x, y) changed: one new tile.
std::shared_ptr<const Document> edited(std::int32_t x, std::int32_t y, float v) {
  Document d = *bench_stack::document();
  // The edit is made on a copy, so the document from bench_stack stays as it was for the other
  // benchmarks. The back of the list is the top layer, and the pixel becomes an opaque grey of
  // value v.
  d.layers.back().content.get<Surface>().write_pixel(x, y, std::array<float, 4>{v, v, v, 1.0f});
  return std::make_shared<const Document>(std::move(d));
}

void BM_CpuAfterEdit(benchmark::State& state) {
  float v = 0.0f;
  for (auto _ : state) {
    state.PauseTiming();
    const auto doc = edited(2000, 1500, v += 0.01f);
    state.ResumeTiming();
    auto b = render_tiled(doc, kAll, 256);
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_CpuAfterEdit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The untimed frame with v = 0 fills the caches, including the prefix below the top layer. The
// timed edits then use 0.01, 0.02 and 0.03, so each frame meets a changed top layer and cannot
// reuse the last one's pixels.
void BM_GpuInteractiveAfterEdit(benchmark::State& state) {
  Rig* r = rig();
  if (r == nullptr) return state.SkipWithError("no headless GPU");
  float v = 0.0f;
  if (!frame(*r, *edited(2000, 1500, v), true)) return state.SkipWithError("the document is not drawn on the GPU");
  gc::Stats st;
  for (auto _ : state) {
    // Copying the document and writing the pixel stay out of the figure; only the composite that
    // follows is timed.
    state.PauseTiming();
    const auto doc = edited(2000, 1500, v += 0.01f);
    state.ResumeTiming();
    benchmark::DoNotOptimize(frame(*r, *doc, true, &st));
  }
  // st is overwritten by each frame, so the counters describe the last iteration and are not sums.
  state.counters["tiles"] = static_cast<double>(st.tiles);
  state.counters["prefix_hits"] = static_cast<double>(st.prefix_hits);
  state.counters["chunks"] = static_cast<double>(st.chunk_count);
}
BENCHMARK(BM_GpuInteractiveAfterEdit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- A document with layer effects -------------------------------------------------------

constexpr std::int32_t kFxW = 1500, kFxH = 1000;
const Rect kFxAll{0, 0, kFxW, kFxH};

Document effects_document_base() {
  Document d = Document::create("bench_fx", kFxW, kFxH, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::create("base", LayerContent(bench_stack::layer_pixels(1, kFxAll))));
  for (int i = 0; i < 2; ++i) {
    // The two rectangles are 700 x 500 and overlap: (200, 150) to (900, 650) for i = 0 and (600,
    // 400) to (1300, 900) for i = 1. The upper layer's effects thus fall partly on the lower one,
    // in the shared 300 x 250 area and around it.
    const Rect r{200 + i * 400, 150 + i * 250, 900 + i * 400, 650 + i * 250};
    Layer l = Layer::create("fx", LayerContent(bench_stack::layer_pixels(static_cast<std::uint32_t>(7 + i), r)));
    effects::Shadow shadow;
    shadow.common.enabled = true;
    shadow.common.blend = BlendMode::Multiply;
    shadow.common.opacity = 0.7f;
    shadow.angle = 120.0f;
    shadow.distance = 12.0f;
    shadow.size = 16.0f;
    effects::Glow glow;
    glow.common.enabled = true;
    glow.common.blend = BlendMode::Screen;
    glow.size = 10.0f;
    glow.range = 0.5f;
    effects::StrokeFx stroke;
    stroke.common.enabled = true;
    stroke.size = 4.0f;
    Effects fx;
    fx.items = {effects::DropShadow(shadow), effects::OuterGlow(glow), effects::Stroke(stroke)};
    l.effects = fx;
    d.layers.push_back(std::move(l));
  }
  return d;
}

// Built once and shared, so repeated calls hand the compositor the same document id and layers. A
// new document on each call would leave it nothing cached to find.
std::shared_ptr<const Document> effects_document() {
  static const std::shared_ptr<const Document> doc = std::make_shared<const Document>(effects_document_base());
  return doc;
}

std::shared_ptr<const Document> effects_edited(float v) {
  Document d = *effects_document();
  // The pixel lies inside the top layer's rectangle, (600, 400) to (1300, 900), and just past the
  // right edge of the layer below, which ends at x = 900.
  d.layers.back().content.get<Surface>().write_pixel(900, 600, std::array<float, 4>{v, v, v, 1.0f});
  return std::make_shared<const Document>(std::move(d));
}

// Works as frame does, but over kFxAll and with interactive fixed to true. Every frame may
// therefore leave a prefix behind, which matters to the callers that want a whole composite.
bool fx_frame(Rig& r, const Document& doc, gc::Stats* stats = nullptr) {
  gpu::CommandEncoder enc = r.g.device.create_command_encoder("qv_compose");
  const gc::ChunkSink sink = [](gpu::CommandEncoder&, const gc::ChunkOut&) {};
  auto st = r.c->encode_inner(r.g.device, r.g.queue, enc, doc, kFxAll, sink, true);
  if (!st) return false;
  r.g.queue.submit(enc.finish());
  r.health->wait(r.g.device);
  if (stats != nullptr) *stats = *st;
  return true;
}

void BM_CpuEffects(benchmark::State& state) {
  for (auto _ : state) {
    auto b = render_tiled(effects_document(), kFxAll, 256);
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_CpuEffects)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_GpuEffectsCached(benchmark::State& state) {
  Rig* r = rig();
  if (r == nullptr) return state.SkipWithError("no headless GPU");
  const auto doc = effects_document();
  if (!fx_frame(*r, *doc)) return state.SkipWithError("the document is not drawn on the GPU");
  r->c->clear_prefix();
  gc::Stats st;
  for (auto _ : state) {
    // The first frame drew the effect maps and also left a prefix. Clearing only the prefix makes
    // each timed frame composite the layers again while the maps stay cached; without it the frame
    // could restore layers instead of blending them.
    r->c->clear_prefix();
    benchmark::DoNotOptimize(fx_frame(*r, *doc, &st));
  }
  state.counters["fx_programs"] = static_cast<double>(st.fx_programs);
}
BENCHMARK(BM_GpuEffectsCached)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_GpuEffectsFromScratch(benchmark::State& state) {
  Rig* r = rig();
  if (r == nullptr) return state.SkipWithError("no headless GPU");
  const auto doc = effects_document();
  gc::Stats st;
  for (auto _ : state) {
    // Unlike clear_prefix, this drops what is held for the document, so its layers are uploaded
    // and its effect maps drawn again in each iteration.
    r->c->forget_doc(doc->id.value);
    benchmark::DoNotOptimize(fx_frame(*r, *doc, &st));
  }
  state.counters["fx_programs"] = static_cast<double>(st.fx_programs);
}
BENCHMARK(BM_GpuEffectsFromScratch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The prefix is left in place here, so the layers below the edited one can be restored. The fx
// counters show how much effect work the last edit caused.
void BM_GpuEffectsAfterEdit(benchmark::State& state) {
  Rig* r = rig();
  if (r == nullptr) return state.SkipWithError("no headless GPU");
  float v = 0.0f;
  if (!fx_frame(*r, *effects_edited(v))) return state.SkipWithError("the document is not drawn on the GPU");
  gc::Stats st;
  for (auto _ : state) {
    state.PauseTiming();
    const auto doc = effects_edited(v += 0.01f);
    state.ResumeTiming();
    benchmark::DoNotOptimize(fx_frame(*r, *doc, &st));
  }
  state.counters["fx_texels"] = static_cast<double>(st.fx_texels);
  state.counters["fx_shapes"] = static_cast<double>(st.fx_shapes);
}
BENCHMARK(BM_GpuEffectsAfterEdit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The slash ends the benchmark's own name, before the suffixes the library adds for iterations
  // and real time. A ratio is printed only when both of its times are above zero, which leaves out
  // pairs that a filter or a skip removed. A GPU time of 15 ms against 60 ms prints as 0.250.
  const double cpu = reporter.time("BM_CpuFull/"), resident = reporter.time("BM_GpuFullResident/"),
               uploads = reporter.time("BM_GpuFullWithUploads/"), cpu_edit = reporter.time("BM_CpuAfterEdit/"),
               gpu_edit = reporter.time("BM_GpuInteractiveAfterEdit/");
  if (cpu > 0 && resident > 0) std::printf("GPU full composite, layers resident / CPU road: %.3f\n", resident / cpu);
  if (cpu > 0 && uploads > 0) std::printf("GPU full composite with every upload / CPU road: %.3f\n", uploads / cpu);
  if (cpu_edit > 0 && gpu_edit > 0)
    std::printf("GPU interactive frame after a one-layer edit (prefix hit) / CPU road: %.3f (%.1f ms)\n",
                gpu_edit / cpu_edit, gpu_edit);
  // All three effect figures are divided by the same unedited CPU composite, while the edit of the
  // first document has a CPU benchmark of its own.
  const double cpu_fx = reporter.time("BM_CpuEffects/"), fx_cached = reporter.time("BM_GpuEffectsCached/"),
               fx_scratch = reporter.time("BM_GpuEffectsFromScratch/"), fx_edit = reporter.time("BM_GpuEffectsAfterEdit/");
  if (cpu_fx > 0 && fx_cached > 0)
    std::printf("GPU composite with effects, maps cached / CPU road: %.3f\n", fx_cached / cpu_fx);
  if (cpu_fx > 0 && fx_scratch > 0)
    std::printf("GPU composite with effects, maps drawn from scratch / CPU road: %.3f\n", fx_scratch / cpu_fx);
  if (cpu_fx > 0 && fx_edit > 0)
    std::printf("GPU composite with effects after a one-pixel edit / CPU road: %.3f (%.1f ms)\n", fx_edit / cpu_fx, fx_edit);
  benchmark::Shutdown();
  return 0;
}
