// Selection hot paths on a 4000 x 3000 canvas: the elliptical marquee, reading a selection
// as coverage, merging a coverage mask, feathering with a tap kernel and with a fitted
// cosine kernel, and the tile-wise union of two selections; and the magic wand on an
// 8000 x 6000 noise layer (and a plain one), stored as a new selection.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

#include "bench_scale.hpp"
#include "algo/selection/feather.hpp"
#include "algo/selection/marquee.hpp"
#include "algo/selection/mask.hpp"
#include "algo/selection/wand.hpp"

namespace brevanto {
namespace {

const std::uint32_t kW = brevanto::bench_scale::scaled<std::uint32_t>(4000), kH = brevanto::bench_scale::scaled<std::uint32_t>(3000);
const Rect kCanvas{0, 0, static_cast<std::int32_t>(kW), static_cast<std::int32_t>(kH)};
constexpr Rect kEllipse{300, 200, 3700, 2800};

void BM_EllipseSurface(benchmark::State& state) {
  for (auto _ : state) {
    Surface s = selection::marquee::ellipse_surface(kEllipse, kCanvas, true);
    benchmark::DoNotOptimize(s.tiles.size());
  }
}
BENCHMARK(BM_EllipseSurface)->Unit(benchmark::kMillisecond);

void BM_MaskFromSurface(benchmark::State& state) {
  const Surface s = selection::marquee::ellipse_surface(kEllipse, kCanvas, true);
  for (auto _ : state) {
    std::vector<float> m = selection::mask_from_surface(&s, kCanvas);
    benchmark::DoNotOptimize(m.data());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{kW} * kH);
}
BENCHMARK(BM_MaskFromSurface)->Unit(benchmark::kMillisecond);

void BM_CombineAdd(benchmark::State& state) {
  const Surface s = selection::marquee::ellipse_surface(kEllipse, kCanvas, true);
  const Surface other = selection::marquee::ellipse_surface(Rect{0, 0, 2000, 3000}, kCanvas, true);
  const std::vector<float> m = selection::mask_from_surface(&other, kCanvas);
  for (auto _ : state) {
    auto out = selection::combine(&s, m, kCanvas, selection::Mode::Add);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{kW} * kH);
}
BENCHMARK(BM_CombineAdd)->Unit(benchmark::kMillisecond);

// Radius 3 blurs with a tap list, radius 40 with the fitted cosine series.
void BM_Feather(benchmark::State& state) {
  const Surface s = selection::marquee::ellipse_surface(kEllipse, kCanvas, true);
  const std::vector<float> m = selection::mask_from_surface(&s, kCanvas);
  const float radius = static_cast<float>(state.range(0));
  for (auto _ : state) {
    const auto out = selection::feather(m, kW, kH, radius);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{kW} * kH);
}
BENCHMARK(BM_Feather)->Arg(3)->Arg(40)->Unit(benchmark::kMillisecond);

void BM_CombineSurfacesUnion(benchmark::State& state) {
  const Surface a = selection::marquee::ellipse_surface(kEllipse, kCanvas, true);
  Surface b = selection::empty_selection();
  b.fill_rect(Rect{1000, 500, 3500, 2900}, std::array<float, 1>{1.0f});
  for (auto _ : state) {
    Surface out = selection::marquee::combine_surfaces(a, b, kW, kH,
                                                       selection::marquee::SurfaceOp::Union);
    benchmark::DoNotOptimize(out.tiles.size());
  }
}
BENCHMARK(BM_CombineSurfacesUnion)->Unit(benchmark::kMillisecond);

// An 8-bit RGBA layer of uniform noise (or one colour) over an 8000 x 6000 canvas.
const Rect kWandCanvas{0, 0, static_cast<std::int32_t>(bench_scale::scaled<std::uint32_t>(8000)),
                       static_cast<std::int32_t>(bench_scale::scaled<std::uint32_t>(6000))};
Surface wand_layer(bool noise) {
  const std::size_t n = static_cast<std::size_t>(kWandCanvas.width() * kWandCanvas.height());
  std::vector<std::uint8_t> bytes(n * 4, 255);
  std::mt19937 rng(7);
  if (noise)
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t c = 0; c < 3; ++c) bytes[i * 4 + c] = static_cast<std::uint8_t>(rng());
  Surface s = Surface::from_interleaved(PixelFormat{ColorMode::Rgb, SampleType::U8, true}, kWandCanvas, bytes);
  return s;
}

// Arguments: contiguous (0 / 1), a noise layer (1) or a plain one (0). A click in the middle
// with the defaults (tolerance 32, anti-aliased), stored as a new selection.
void BM_WandSelection(benchmark::State& state) {
  const Surface layer = wand_layer(state.range(1) != 0);
  const bool contiguous = state.range(0) != 0;
  const std::int32_t x = kWandCanvas.x1 / 2, y = kWandCanvas.y1 / 2;
  for (auto _ : state) {
    auto out = selection::wand_selection_of_surface(layer, kWandCanvas, x, y, contiguous, true, 32.0f);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_WandSelection)->Args({0, 1})->Args({1, 1})->Args({1, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

// The same through the region and its merge (the route of the other modes).
void BM_WandRegionStored(benchmark::State& state) {
  const Surface layer = wand_layer(state.range(1) != 0);
  const bool contiguous = state.range(0) != 0;
  const std::int32_t x = kWandCanvas.x1 / 2, y = kWandCanvas.y1 / 2;
  for (auto _ : state) {
    const auto region = selection::wand_region_of_surface(layer, kWandCanvas, x, y, contiguous, true, 32.0f);
    auto out = selection::combine_region(nullptr, region ? &*region : nullptr, selection::Mode::Replace);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_WandRegionStored)->Args({0, 1})->Args({1, 1})->Args({1, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace brevanto
