// The type tool's interface costs, in one run. The font family list that every picker asks
// for each frame: served from its cache (one lock and one reference count) against rebuilt
// from the font database and the served fonts (what a new generation costs), over the
// system fonts. After the run a summary gives the ratio (the goal is at least 1000 x):
//   build/bench/brevanto_bench_type_tool --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cstdio>

#include "interface/type_tool/font_picker.hpp"
#include "ratio_reporter.hpp"
#include "text/engine.hpp"
#include "text/served/served.hpp"

namespace {

using namespace brevanto;

void BM_FontListCached(benchmark::State& state) {
  (void)text::shared();
  (void)interface::type_tool::families();
  for (auto _ : state) benchmark::DoNotOptimize(interface::type_tool::families());
  state.counters["families"] = double(interface::type_tool::families()->size());
}

// Each round a new served-fonts generation (nothing else changes), so the list is made anew.
void BM_FontListRebuilt(benchmark::State& state) {
  (void)text::shared();
  for (auto _ : state) {
    text::served::with_state([](text::served::State& s) { ++s.generation; });
    benchmark::DoNotOptimize(interface::type_tool::families());
  }
}

BENCHMARK(BM_FontListCached)->Unit(benchmark::kNanosecond)->UseRealTime();
BENCHMARK(BM_FontListRebuilt)->Unit(benchmark::kNanosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double cached = reporter.time("BM_FontListCached/"), rebuilt = reporter.time("BM_FontListRebuilt/");
  if (cached > 0.0 && rebuilt > 0.0)
    std::printf("Font family list: cached %.1f ns, rebuilt %.1f ns, %.0f x (goal >= 1000 x)\n", cached, rebuilt,
                rebuilt / cached);
  benchmark::Shutdown();
  return 0;
}
