// Adjustments applied to a 4000 x 3000 8-bit image held as RGBA floats, on one thread, as
// the compositor applies them to each region; reported in megapixels per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "compose/adjust/adjust.hpp"

namespace {

using namespace brevanto;

constexpr std::int32_t kWidth = 4000;
constexpr std::int32_t kHeight = 3000;

const std::vector<float>& source_image() {
  static const std::vector<float> img = [] {
    // Smooth colour gradients with a little grain, on the 8-bit grid: closer to a photo
    // than pure noise, which would mostly measure branch misprediction.
    std::vector<float> px(static_cast<std::size_t>(kWidth) * kHeight * 4);
    std::mt19937 rng(42);
    std::size_t i = 0;
    for (std::int32_t y = 0; y < kHeight; ++y) {
      for (std::int32_t x = 0; x < kWidth; ++x) {
        const float fx = static_cast<float>(x) / kWidth, fy = static_cast<float>(y) / kHeight;
        const float base[3] = {fx, fy, 0.5f + 0.5f * std::sin(6.0f * fx + 4.0f * fy)};
        for (float b : base) {
          const float grain = static_cast<float>(static_cast<int>(rng() % 9) - 4);
          px[i++] = std::clamp(std::round(b * 255.0f) + grain, 0.0f, 255.0f) / 255.0f;
        }
        px[i++] = 1.0f;
      }
    }
    return px;
  }();
  return img;
}

void run(benchmark::State& state, const adjust::Adjustment& adj) {
  std::vector<float> work = source_image();
  const Rect rect{0, 0, kWidth, kHeight};
  for (auto _ : state) {
    state.PauseTiming();
    work = source_image();
    state.ResumeTiming();
    adjust::apply_depth(adj, work, rect, false, SampleType::U8, 0.0f);
    benchmark::DoNotOptimize(work.data());
  }
  state.counters["MP/s"] = benchmark::Counter(
      static_cast<double>(kWidth) * kHeight / 1e6 * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void BM_Curves(benchmark::State& state) {
  adjust::Curves cv;
  cv.master = {{0, 0}, {0.25f, 0.18f}, {0.75f, 0.85f}, {1, 1}};
  cv.per_channel[0] = {{0, 0.05f}, {0.5f, 0.55f}, {1, 1}};
  run(state, cv);
}

void BM_HueSaturation(benchmark::State& state) {
  adjust::HueSaturation hs;
  hs.hue = 15.0f;
  hs.saturation = 20.0f;
  hs.lightness = -5.0f;
  hs.ranges[0].saturation = 30.0f;
  hs.ranges[4].hue = -10.0f;
  run(state, hs);
}

void BM_ColorLookup33(benchmark::State& state) {
  constexpr std::uint32_t n = 33;
  auto lut = std::make_shared<std::vector<float>>();
  lut->reserve(n * n * n * 3);
  for (std::uint32_t b = 0; b < n; ++b)
    for (std::uint32_t g = 0; g < n; ++g)
      for (std::uint32_t r = 0; r < n; ++r) {
        const float fr = r / 32.0f, fg = g / 32.0f, fb = b / 32.0f;
        lut->insert(lut->end(), {fr * 0.9f + 0.05f, fg * fg, 1.0f - (1.0f - fb) * (1.0f - fb)});
      }
  adjust::ColorLookup cl;
  cl.name = "bench";
  cl.lut = lut;
  cl.size = n;
  cl.tetrahedral = state.range(0) != 0;
  run(state, cl);
}

}  // namespace

BENCHMARK(BM_Curves)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HueSaturation)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColorLookup33)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
