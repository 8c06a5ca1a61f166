// Distance transforms of a 4000 x 3000 mask (12 megapixels), as the effect distance maps
// run them: the exact Euclidean transform with nearest seeds, and the chamfer propagation.
// Reported in megapixels per second.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <tbb/global_control.h>

#include "compose/effects/distance.hpp"

namespace {

constexpr std::size_t kWidth = 4000;
constexpr std::size_t kHeight = 3000;

// Seeds in filled discs of radius 60 on a 200-pixel grid: large empty regions between
// shapes, as a layer's effect shape has.
std::vector<std::uint8_t> make_mask() {
  std::vector<std::uint8_t> mask(kWidth * kHeight, 0);
  for (std::size_t y = 0; y < kHeight; ++y)
    for (std::size_t x = 0; x < kWidth; ++x) {
      const long dx = long(x % 200) - 100, dy = long(y % 200) - 100;
      mask[y * kWidth + x] = dx * dx + dy * dy <= 60 * 60 ? 1 : 0;
    }
  return mask;
}

void set_rate(benchmark::State& state) {
  state.counters["Mpx/s"] = benchmark::Counter(
      double(kWidth * kHeight) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// Argument: the pool threads the transform may use, 0 for the whole pool.
void BM_EdtNearest(benchmark::State& state) {
  const std::vector<std::uint8_t> mask = make_mask();
  std::optional<tbb::global_control> procs;
  if (state.range(0) > 0)
    procs.emplace(tbb::global_control::max_allowed_parallelism, std::size_t(state.range(0)));
  for (auto _ : state) {
    auto r = brevanto::effects::edt_nearest(mask, kWidth, kHeight);
    benchmark::DoNotOptimize(r.distances.data());
  }
  set_rate(state);
}
BENCHMARK(BM_EdtNearest)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChamferFrom(benchmark::State& state) {
  const std::vector<std::uint8_t> mask = make_mask();
  std::vector<float> start(mask.size());
  for (std::size_t i = 0; i < mask.size(); ++i)
    start[i] = mask[i] ? 0.0f : brevanto::effects::kFar;
  for (auto _ : state) {
    auto r = brevanto::effects::chamfer_from(start, kWidth, kHeight);
    benchmark::DoNotOptimize(r.distances.data());
  }
  set_rate(state);
}
BENCHMARK(BM_ChamferFrom)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
