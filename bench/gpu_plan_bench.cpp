// Planning on every frame: the GPU compositor's plan of a 200-layer document and the op
// words of every pass, beside one CPU composite of a 1024 × 1024 chunk of the same
// document, so the figure reads as the share of a CPU chunk that planning costs (the goal
// is at most 0.02). The layers are pixel layers in a mix of modes, masks, clipping groups,
// groups and adjustment layers; every eleventh layer has a drop shadow and an outside
// stroke, so the figure includes effect planning. A second document puts a dithered
// gradient fill (its ramp sampled into lookup rows on every plan) in every tenth place.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>

#include "compose/core/renderer.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "gpu/compositor/op_words.hpp"
#include "gpu/compositor/plan.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace brevanto;

Surface noise(const Rect& r, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  std::vector<float> v(static_cast<std::size_t>(r.width() * r.height()) * 4);
  for (float& x : v) x = u(rng);
  s.write_region(r, v);
  return s;
}

Layer gradient_fill(int i) {
  Fill::Gradient g;
  g.stops = {{0.0f, Color{ColorMode::Rgb, {1.0f, 0.5f, 0.0f, 0.0f}, 0.6f}},
             {0.5f, Color{ColorMode::Rgb, {0.2f, 0.8f, 0.4f, 0.0f}, 0.3f}},
             {1.0f, Color{ColorMode::Rgb, {0.0f, 0.1f, 0.9f, 0.0f}, 0.6f}}};
  g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.5f}};
  g.style = static_cast<effects::GradientStyle>(i % 5);
  g.angle = static_cast<float>(i * 7);
  g.dither = true;
  Layer l = Layer::create("G", LayerContent(Fill(g)));
  l.blend = static_cast<BlendMode>(1 + i % 33);
  return l;
}

std::shared_ptr<const Document> make_doc(bool gradients) {
  Document d = Document::create("bench", 2048, 2048, ColorMode::Rgb, SampleType::U8);
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    const int x = static_cast<int>(rng() % 1800), y = static_cast<int>(rng() % 1800);
    Layer l;
    if (gradients && i % 10 == 5) {
      l = gradient_fill(i);
    } else if (i % 25 == 24) {
      l = Layer::create("Invert", LayerContent(adjust::Adjustment(adjust::Invert{})));
    } else {
      l = Layer::create("L", LayerContent(noise(Rect{x, y, x + 200, y + 200}, static_cast<std::uint32_t>(i))));
      l.blend = static_cast<BlendMode>(1 + i % 33);
      l.opacity = 0.9f;
      if (i % 7 == 0) {
        LayerMask m;
        m.surface = Surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
        m.surface.fill_rect(Rect{x, y, x + 100, y + 100}, std::vector<float>{0.5f});
        l.mask = m;
      }
      if (i % 5 == 1) l.clipped = true;
      if (i % 11 == 3) {
        effects::Shadow shadow;
        shadow.common.enabled = true;
        shadow.distance = 6.0f;
        shadow.size = 8.0f;
        effects::StrokeFx stroke;
        stroke.common.enabled = true;
        stroke.size = 3.0f;
        Effects fx;
        fx.items = {effects::DropShadow(shadow), effects::Stroke(stroke)};
        l.effects = fx;
      }
    }
    d.layers.push_back(std::move(l));
  }
  return std::make_shared<const Document>(std::move(d));
}

const std::shared_ptr<const Document>& doc(bool gradients = false) {
  static const auto d = make_doc(false);
  static const auto g = make_doc(true);
  return gradients ? g : d;
}

void plan_and_op_words(benchmark::State& state, const Document& d) {
  // The first plan scans the layers' tiles for their content bounds, which are cached by
  // tile identity; every later frame plans over the cache, which is what is timed.
  (void)gpu::compositor::plan(d);
  std::size_t passes = 0;
  for (auto _ : state) {
    auto p = gpu::compositor::plan(d);
    if (!p) {
      state.SkipWithError(p.error().text.c_str());
      return;
    }
    for (const auto& pass : p->passes) {
      auto w = gpu::compositor::op_words(pass, std::nullopt, std::nullopt, std::nullopt);
      benchmark::DoNotOptimize(w);
    }
    passes = p->passes.size();
  }
  state.counters["passes"] = static_cast<double>(passes);
}

void BM_PlanAndOpWords(benchmark::State& state) { plan_and_op_words(state, *doc()); }
BENCHMARK(BM_PlanAndOpWords)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlanAndOpWordsWithGradientFills(benchmark::State& state) { plan_and_op_words(state, *doc(true)); }
BENCHMARK(BM_PlanAndOpWordsWithGradientFills)->Unit(benchmark::kMillisecond)->UseRealTime();

void cpu_chunk(benchmark::State& state, const std::shared_ptr<const Document>& d) {
  for (auto _ : state) {
    auto b = render_tiled(d, Rect{512, 512, 1536, 1536}, 256);
    benchmark::DoNotOptimize(b);
  }
}

void BM_CpuChunk(benchmark::State& state) { cpu_chunk(state, doc()); }
BENCHMARK(BM_CpuChunk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CpuChunkWithGradientFills(benchmark::State& state) { cpu_chunk(state, doc(true)); }
BENCHMARK(BM_CpuChunkWithGradientFills)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double plan = reporter.time("BM_PlanAndOpWords/"), cpu = reporter.time("BM_CpuChunk/");
  if (plan > 0 && cpu > 0)
    std::printf("planning and op words of 200 layers / one CPU composite of a 1024² chunk: %.4f\n", plan / cpu);
  const double gplan = reporter.time("BM_PlanAndOpWordsWithGradientFills/"),
               gcpu = reporter.time("BM_CpuChunkWithGradientFills/");
  if (gplan > 0 && gcpu > 0)
    std::printf("the same with 20 gradient fills: %.4f\n", gplan / gcpu);
  benchmark::Shutdown();
  return 0;
}
