// Gradient fills over a 4000 x 3000 region (12 megapixels), rendered as the fill layers
// of an 8-bit document render them: a linear and a radial gradient of three stops with a
// midpoint, dithered and quantized to 255 levels. Reported in megapixels per second.
#include <benchmark/benchmark.h>

#include <cstddef>

#include "compose/content/gradient.hpp"
#include "doc/model/fill.hpp"

namespace {

constexpr std::int32_t kWidth = 4000;
constexpr std::int32_t kHeight = 3000;

brevanto::Color rgb(float r, float g, float b) {
  brevanto::Color c;
  c.c = {r, g, b, 0.0f};
  return c;
}

brevanto::Fill gradient(brevanto::effects::GradientStyle style) {
  brevanto::Fill::Gradient g;
  g.stops = {{0.0f, rgb(0.9f, 0.1f, 0.1f)}, {0.4f, rgb(0.1f, 0.8f, 0.2f)}, {1.0f, rgb(0.1f, 0.2f, 0.9f)}};
  g.midpoints = {0.3f, 0.5f};
  g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.6f}};
  g.style = style;
  g.angle = 30.0f;
  g.dither = true;
  return brevanto::Fill(g);
}

void run(benchmark::State& state, brevanto::effects::GradientStyle style) {
  const brevanto::Fill fill = gradient(style);
  const brevanto::Rect region{0, 0, kWidth, kHeight};
  for (auto _ : state) {
    auto px = brevanto::render_quantized(fill, region, region, 255.0f);
    benchmark::DoNotOptimize(px);
  }
  state.counters["Mpx/s"] = benchmark::Counter(
      double(kWidth) * kHeight * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_GradientLinear(benchmark::State& state) { run(state, brevanto::effects::GradientStyle::Linear); }
void BM_GradientRadial(benchmark::State& state) { run(state, brevanto::effects::GradientStyle::Radial); }

BENCHMARK(BM_GradientLinear)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GradientRadial)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
