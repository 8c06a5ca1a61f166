// Adding a layer to a document that already holds 9 layers and one that holds 9,999, through
// the command the Layers panel runs ("layer.new.layer"), each add undone outside the timing
// so that every iteration adds the 10th or the 10,000th layer. The ratio of the two is
// printed after the run: adding a layer should cost about the same whatever the number
// present (goal: at most 2).
//
// After a run of the cases, 10,000 layers (fewer at a smaller BREVANTO_BENCH_SCALE) are
// added one after another to an empty document the same way, with no undo in between: the
// time of the last tenth over the first tenth is printed, and the heap bytes the session
// holds afterwards (the document and its undo history at the default 50 states), as malloc
// counts them.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/json.hpp"
#include "bench_scale.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace brevanto;

void BM_AddLayer(benchmark::State& state) {
  const auto present = static_cast<std::size_t>(state.range(0)) - 1;
  Session s;
  Document d = Document::create("bench", 256, 256, ColorMode::Rgb, SampleType::U8);
  for (std::size_t i = 0; i < present; ++i)
    d.layers.push_back(Layer::raster("Layer " + std::to_string(i + 1), PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
  s.add_document(std::move(d));
  for (auto _ : state) {
    auto r = s.execute("layer.new.layer", json::Value(json::Object{}));
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      break;
    }
    state.PauseTiming();
    (void)s.undo();
    state.ResumeTiming();
  }
  state.counters["layers"] = static_cast<double>(present + 1);
}
BENCHMARK(BM_AddLayer)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Heap bytes in use, as malloc counts them: the small-block arenas and the mapped blocks.
std::uint64_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<std::uint64_t>(m.uordblks) + static_cast<std::uint64_t>(m.hblkhd);
}

// Adds 10,000 layers (at the scale) one by one to an empty document and prints the last
// tenth's time over the first tenth's and the heap the session holds with them.
void sequential_adds() {
  const int kLayers = bench_scale::scaled(10'000, 100), kSlice = kLayers / 10;
  const std::uint64_t before = heap_in_use();
  double first = 0.0, last = 0.0;
  {
    Session s;
    s.add_document(Document::create("bench", 256, 256, ColorMode::Rgb, SampleType::U8));
    for (int i = 0; i < kLayers; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      auto r = s.execute("layer.new.layer", json::Value(json::Object{}));
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (!r) {
        std::printf("sequential adds stopped at layer %d: %s\n", i + 1, r.error().message().c_str());
        return;
      }
      if (i < kSlice) first += took;
      if (i >= kLayers - kSlice) last += took;
    }
    const std::size_t undo_states = s.docs[0].history.undo_.size();
    // A sanitizer's allocator may count nothing here; a count that fell reads as 0.
    const std::uint64_t after = heap_in_use(), held = after > before ? after - before : 0;
    std::printf("%d layers added one by one: the last %d over the first %d %.2f; "
                "%.1f MiB held by the document and its %zu undo states\n",
                kLayers, kSlice, kSlice, first > 0.0 ? last / first : 0.0,
                double(held) / (1024.0 * 1024.0), undo_states);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double last = reporter.time("BM_AddLayer/10000"), tenth = reporter.time("BM_AddLayer/10");
  if (last > 0.0 && tenth > 0.0) std::printf("adding the 10,000th layer over adding the 10th: %.2f (goal: at most 2)\n", last / tenth);
  // Only after cases ran: listing the cases (the smoke run's first step) adds nothing.
  if (last > 0.0 || tenth > 0.0) sequential_adds();
  benchmark::Shutdown();
  return 0;
}
