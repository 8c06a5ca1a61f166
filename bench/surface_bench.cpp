// Surface hot paths on a 4096 x 4096 8-bit RGBA surface: region reads and writes as
// floats, rectangle fills and clones.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "raster/surface.hpp"

namespace brevanto {
namespace {

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr Rect kWhole{0, 0, 4096, 4096};

Surface filled_surface() {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(4096) * 4096 * 4);
  // The byte pattern repeats every 256 bytes, or 64 pixels, and starts 7, 38, 69, 100, so
  // neighbouring pixels differ and the surface isn't one solid colour.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return Surface::from_interleaved(kRgba8, kWhole, bytes);
}

void BM_ReadRegion(benchmark::State& state) {
  const Surface s = filled_surface();
  // Declared outside the loop so that its storage can be reused from one iteration to the next.
  std::vector<float> out;
  for (auto _ : state) {
    s.read_region_into(kWhole, out);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts the surface's 8-bit pixels, 64 MiB per pass, not the floats, which take four times as
  // much.
  state.SetBytesProcessed(state.iterations() * 4096LL * 4096 * 4);
}
BENCHMARK(BM_ReadRegion)->Unit(benchmark::kMillisecond);

void BM_WriteRegion(benchmark::State& state) {
  Surface s = filled_surface();
  // Read once before timing, so every iteration writes the same values.
  const std::vector<float> data = s.read_region(kWhole);
  for (auto _ : state) {
    s.write_region(kWhole, data);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 4096LL * 4096 * 4);
}
BENCHMARK(BM_WriteRegion)->Unit(benchmark::kMillisecond);

// Whole tiles share one solid block; the offset rectangle also fills partial tiles.
void BM_FillRect(benchmark::State& state) {
  Surface s = filled_surface();
  // Argument 1 fills the whole surface, argument 0 a rectangle of 4070 x 4084 pixels.
  const Rect r = state.range(0) ? Rect{0, 0, 4096, 4096} : Rect{13, 7, 4083, 4091};
  const std::array<float, 4> px{0.25f, 0.5f, 0.75f, 1.0f};
  for (auto _ : state) {
    // From the second iteration on, the rectangle already holds this colour, so mostly refills are
    // timed.
    s.fill_rect(r, px);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FillRect)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_Clone(benchmark::State& state) {
  const Surface s = filled_surface();
  for (auto _ : state) {
    // The copy dies at the end of each iteration, so its destruction is timed as well.
    Surface c = s;
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_Clone)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace brevanto
