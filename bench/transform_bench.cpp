// The projective warp of a 4000 x 3000 8-bit RGBA layer by a 15° rotation about its centre
// with bilinear sampling, beside the bilinear resize of the same surface to the same size
// (factor 0.9999, so that every output sample is filtered rather than copied) and a memcpy
// of the layer's bytes. All run on every thread the process may use, the memcpy too. After
// the run a summary gives the ratios, e.g.
//   build/bench/brevanto_bench_transform --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "bench_scale.hpp"
#include "algo/resample/resample.hpp"
#include "algo/transform/warp.hpp"
#include "memcpy_reference.hpp"
#include "ratio_reporter.hpp"

namespace brevanto {
namespace {

const std::int32_t kW = brevanto::bench_scale::scaled<std::int32_t>(4000), kH = brevanto::bench_scale::scaled<std::int32_t>(3000);

const Surface& layer() {
  static const Surface s = [] {
    std::vector<std::uint8_t> rgba(std::size_t(kW) * kH * 4);
    for (std::int32_t y = 0; y < kH; ++y)
      for (std::int32_t x = 0; x < kW; ++x) {
        std::uint8_t* p = &rgba[(std::size_t(y) * kW + x) * 4];
        p[0] = static_cast<std::uint8_t>(127.5 + 127.0 * std::sin(x * 0.013) * std::cos(y * 0.007));
        p[1] = static_cast<std::uint8_t>((x ^ y) & 255);
        p[2] = static_cast<std::uint8_t>(x * 255 / kW);
        p[3] = static_cast<std::uint8_t>(128 + y * 127 / kH);
      }
    Surface out(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    out.write_interleaved({0, 0, kW, kH}, rgba);
    return out;
  }();
  return s;
}

void BM_WarpRotate15Bilinear(benchmark::State& state) {
  const double a = 15.0 * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
  const double cx = kW / 2.0, cy = kH / 2.0;
  const Homography h{{c, -s, cx - c * cx + s * cy, s, c, cy - s * cx - c * cy, 0, 0, 1}};
  for (auto _ : state) {
    auto out = transform::warp(layer(), Rect{0, 0, kW, kH}, h, transform::Interp::Bilinear);
    benchmark::DoNotOptimize(out);
  }
}

void BM_ResizeBilinearSameSize(benchmark::State& state) {
  for (auto _ : state) {
    Surface out = resample::resize(layer(), resample::ResampleMethod::Bilinear, std::nullopt, 0.9999, 0.9999);
    benchmark::DoNotOptimize(out);
  }
}

// On every thread, as the warp and the resize run.
void BM_MemcpyLayer(benchmark::State& state) {
  bench::memcpy_bytes(state, std::size_t(kW) * kH * 4, bench::CopyThreads::All);
}

BENCHMARK(BM_WarpRotate15Bilinear)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_ResizeBilinearSameSize)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_MemcpyLayer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void summarise(const bench::RatioReporter& r) {
  const double warp = r.time("BM_WarpRotate15Bilinear/"), resize = r.time("BM_ResizeBilinearSameSize/");
  const double copy = r.time("BM_MemcpyLayer/");
  if (warp <= 0.0 || resize <= 0.0 || copy <= 0.0) return;
  std::printf("4000 x 3000 RGBA: warp 15° bilinear %.1f ms, resize bilinear %.1f ms, memcpy %.2f ms; "
              "warp/resize %.2fx, warp/memcpy %.0fx\n",
              warp, resize, copy, warp / resize, warp / copy);
}

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  brevanto::summarise(reporter);
  benchmark::Shutdown();
  return 0;
}
