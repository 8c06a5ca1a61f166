// The paint bucket and the gradient tool on a 4000 x 3000 RGBA 8-bit layer, beside a
// memcpy of the layer's pixels: a bucket fill of the whole (flat) layer with the region
// search, and a linear gradient over the canvas with dither, each on a fresh copy of the
// layer (tiles shared until written, as the command's edit copy has them).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_scale.hpp"
#include "algo/paint/area_paint.hpp"
#include "compose/content/gradient.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace {

const std::int32_t kW = brevanto::bench_scale::scaled<std::int32_t>(4000), kH = brevanto::bench_scale::scaled<std::int32_t>(3000);
const Rect kCanvas{0, 0, kW, kH};
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

Surface layer() {
  Surface s(kRgba8);
  s.fill_rect(kCanvas, std::vector<float>{0.2f, 0.4f, 0.6f, 1.0f});
  // Give the tiles their own storage, as painted pixels have.
  s.write_pixel(0, 0, std::vector<float>{0.2f, 0.4f, 0.6f, 1.0f});
  return s;
}

void BM_MemcpyLayer(benchmark::State& state) {
  const std::size_t bytes = std::size_t(kW) * kH * 4;
  std::vector<unsigned char> a(bytes, 7), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{kW} * kH);
}
BENCHMARK(BM_MemcpyLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BucketFillWholeLayer(benchmark::State& state) {
  const Surface base = layer();
  for (auto _ : state) {
    Surface s = base;
    const bool filled = area_paint::bucket_fill(s, kCanvas, 100, 100, true, true, {1.0f, 0.0f, 0.0f, 1.0f}, nullptr,
                                                32.0f, 1.0f, false);
    benchmark::DoNotOptimize(filled);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{kW} * kH);
}
BENCHMARK(BM_BucketFillWholeLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LinearGradient(benchmark::State& state) {
  const Surface base = layer();
  ToolGradient g;
  g.ramp.stops = {{0.0f, {0.0f, 0.0f, 0.0f, 1.0f}}, {1.0f, {1.0f, 1.0f, 1.0f, 1.0f}}};
  g.dither = true;
  g.from = {100.0f, 200.0f};
  g.to = {3900.0f, 2800.0f};
  const area_paint::CoverageRow coverage = [](std::int32_t, std::int32_t x0, std::int32_t x1, float* out) {
    std::fill(out, out + (x1 - x0), 1.0f);
  };
  const area_paint::PaintRow paint = [&g](std::int32_t y, std::int32_t x0, std::int32_t x1,
                                          std::array<float, 4>* out) { g.row(y, x0, x1, out); };
  for (auto _ : state) {
    Surface s = base;
    area_paint::composite_area(s, kCanvas, coverage, paint, BlendMode::Normal, false);
    benchmark::DoNotOptimize(s.tiles.size());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{kW} * kH);
}
BENCHMARK(BM_LinearGradient)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace brevanto
