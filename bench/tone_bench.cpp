// Levels and Curves on a 4000 x 3000 RGBA8 layer, as the destructive adjustment applies
// them (pixels::adjust_surface on a copy that shares the layer's tiles), at 1 and 6
// threads, beside two cases measured in the same run:
//   Reference   - a plain lookup-table loop over the same pixels: one 256-entry table per
//                 channel, read from the source bytes and written to a second buffer (what
//                 vips' maplut does), rows split over the same threads;
//   PerPixel    - the per-pixel route the tables replace: each tile read as floats,
//                 adjusted, blended and written back (pixels::adjusted per tile).
// After the run the program prints each case's time over the reference's at the same
// thread count. Nothing here asserts on timings.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/parallel.hpp"
#include "doc/adjust/adjustment.hpp"
#include "engine/pixels/pixels.hpp"
#include "ratio_reporter.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace {

constexpr std::int32_t kWidth = 4000;
constexpr std::int32_t kHeight = 3000;
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
const auto kMode = static_cast<std::uint32_t>(ColorMode::Rgb);

// Smooth colour gradients with a little grain: closer to a photo than pure noise.
const std::vector<std::uint8_t>& source_bytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(kWidth) * kHeight * 4);
    std::mt19937 rng(42);
    std::size_t i = 0;
    for (std::int32_t y = 0; y < kHeight; ++y) {
      for (std::int32_t x = 0; x < kWidth; ++x) {
        const float fx = static_cast<float>(x) / kWidth, fy = static_cast<float>(y) / kHeight;
        const float base[3] = {fx, fy, 0.5f + 0.5f * std::sin(6.0f * fx + 4.0f * fy)};
        for (float b : base) {
          const float grain = static_cast<float>(static_cast<int>(rng() % 9) - 4);
          px[i++] = static_cast<std::uint8_t>(std::clamp(std::round(b * 255.0f) + grain, 0.0f, 255.0f));
        }
        px[i++] = 255;
      }
    }
    return px;
  }();
  return bytes;
}

const Surface& source() {
  static const Surface s =
      Surface::from_interleaved(kRgba8, Rect{0, 0, kWidth, kHeight}, source_bytes());
  return s;
}

adjust::Adjustment levels() {
  adjust::Levels lv;
  lv.master = {0.05f, 0.92f, 1.6f, 0.02f, 0.98f};
  lv.per_channel[0] = {0.0f, 1.0f, 0.8f, 0.0f, 1.0f};
  lv.per_channel[2] = {0.1f, 1.0f, 1.2f, 0.0f, 0.95f};
  return lv;
}

adjust::Adjustment curves() {
  adjust::Curves cv;
  cv.master = {{0, 0}, {0.25f, 0.18f}, {0.75f, 0.85f}, {1, 1}};
  cv.per_channel[0] = {{0, 0.05f}, {0.5f, 0.55f}, {1, 1}};
  return cv;
}

adjust::Adjustment by_index(std::int64_t k) { return k == 0 ? levels() : curves(); }

void set_megapixels(benchmark::State& state) {
  state.counters["MP/s"] = benchmark::Counter(
      static_cast<double>(kWidth) * kHeight / 1e6 * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

// Args: adjustment (0 Levels, 1 Curves), threads.
void BM_Tone(benchmark::State& state) {
  const adjust::Adjustment a = by_index(state.range(0));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                            static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    Surface copy = source();  // shares the tiles, as the edit's copy of the document does
    pixels::adjust_surface(copy, a, nullptr, kMode);
    benchmark::DoNotOptimize(copy.tiles);
  }
  set_megapixels(state);
}

// The per-tile float route: read, adjust, blend, write back.
void BM_TonePerPixel(benchmark::State& state) {
  const adjust::Adjustment a = by_index(state.range(0));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                            static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    Surface copy = source();
    std::vector<TilePair> taken = copy.take_tiles(copy.content_bounds());
    parallel::for_each_index(taken.size(), 1, [&](std::size_t i) {
      const TileCoord c = taken[i].first;
      Surface scratch(kRgba8);
      scratch.put_tile(c, std::move(taken[i].second));
      const Rect region = Rect::intersect(c.rect(), source().content_bounds());
      scratch.write_region(region, pixels::adjusted(scratch, region, a, nullptr, kMode));
      taken[i].second = scratch.tiles.take(c);
    });
    copy.put_tiles(taken);
    benchmark::DoNotOptimize(copy.tiles);
  }
  set_megapixels(state);
}

// The reference: one table per channel (taken from the adjusted result of every code, so
// the output is the same), applied byte by byte from the source to a second buffer.
void BM_Reference(benchmark::State& state) {
  const adjust::Adjustment a = by_index(state.range(0));
  std::array<std::array<std::uint8_t, 256>, 4> lut{};
  {
    std::vector<std::uint8_t> ramp(256 * 4);
    for (std::size_t k = 0; k < 256; ++k)
      for (std::size_t c = 0; c < 4; ++c) ramp[k * 4 + c] = c == 3 ? 255 : static_cast<std::uint8_t>(k);
    Surface probe = Surface::from_interleaved(kRgba8, Rect{0, 0, 256, 1}, ramp);
    const Rect r{0, 0, 256, 1};
    probe.write_region(r, pixels::adjusted(probe, r, a, nullptr, kMode));
    const std::vector<std::uint8_t> out = probe.to_interleaved(r);
    for (std::size_t k = 0; k < 256; ++k)
      for (std::size_t c = 0; c < 4; ++c) lut[c][k] = c == 3 ? static_cast<std::uint8_t>(k) : out[k * 4 + c];
  }
  const std::vector<std::uint8_t>& src = source_bytes();
  std::vector<std::uint8_t> dst(src.size());
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                            static_cast<std::size_t>(state.range(1)));
  const std::size_t row = static_cast<std::size_t>(kWidth) * 4;
  for (auto _ : state) {
    parallel::for_ranges(kHeight, 16, [&](std::size_t y0, std::size_t y1) {
      // Local pointers and tables: byte stores may alias anything, so reading through the
      // vectors would reload their pointers after every store.
      const auto tables = lut;
      const std::uint8_t* s = src.data() + y0 * row;
      std::uint8_t* d = dst.data() + y0 * row;
      for (std::size_t i = 0, n = (y1 - y0) * row; i < n; i += 4) {
        d[i] = tables[0][s[i]];
        d[i + 1] = tables[1][s[i + 1]];
        d[i + 2] = tables[2][s[i + 2]];
        d[i + 3] = tables[3][s[i + 3]];
      }
    });
    benchmark::DoNotOptimize(dst.data());
  }
  set_megapixels(state);
}

void tone_args(benchmark::internal::Benchmark* b) {
  for (int adj : {0, 1})
    for (int threads : {1, 6}) b->Args({adj, threads});
  b->ArgNames({"adj", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Reference)->Apply(tone_args);
BENCHMARK(BM_Tone)->Apply(tone_args);
BENCHMARK(BM_TonePerPixel)->Apply(tone_args);

void summarise(const bench::RatioReporter& r) {
  std::printf("\nratio to the lookup-table reference (below 1 = faster)\n");
  for (int adj : {0, 1}) {
    for (int threads : {1, 6}) {
      const std::string args = "adj:" + std::to_string(adj) + "/threads:" + std::to_string(threads);
      const double ref = r.time("BM_Reference/" + args);
      const double tables = r.time("BM_Tone/" + args);
      const double per_pixel = r.time("BM_TonePerPixel/" + args);
      if (ref <= 0.0) continue;
      std::printf("%-7s %d thread(s): tables %.2f, per-pixel %.2f\n", adj == 0 ? "Levels" : "Curves",
                  threads, tables > 0 ? tables / ref : -1.0, per_pixel > 0 ? per_pixel / ref : -1.0);
    }
  }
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
