// The layer compositor on a 4000 x 3000 RGB 8-bit document of ten layers in mixed blend
// modes: flatten on one thread and on all threads of the pool. Reports megapixels of
// composite per second and, as bytes processed, the layer pixels read plus the float
// pixels written.
//
// Also a flattened surface of a 12000 x 12000 canvas that holds one small layer: the
// time, and the growth of the peak resident set over the flatten.
#include <benchmark/benchmark.h>

#include <tbb/task_arena.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compose/core/renderer.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "compose_stack.hpp"

namespace brevanto {
namespace {

using bench_stack::kH;
using bench_stack::kLayers;
using bench_stack::kW;
using bench_stack::layer_pixels;

std::shared_ptr<const Document> bench_document() { return bench_stack::document(); }

void report(benchmark::State& state) {
  const double pixels = double(kW) * kH;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pixels));
  // Each layer's RGBA 8-bit pixels read once, the RGBA float composite written once.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels * (kLayers * 4 + 16)));
  state.counters["MP/s"] = benchmark::Counter(pixels / 1e6 * double(state.iterations()),
                                              benchmark::Counter::kIsRate);
}

void BM_FlattenOneThread(benchmark::State& state) {
  const auto doc = bench_document();
  tbb::task_arena one(1);
  for (auto _ : state) {
    one.execute([&] {
      auto out = flatten(doc);
      benchmark::DoNotOptimize(out);
    });
  }
  report(state);
}

void BM_FlattenAllThreads(benchmark::State& state) {
  const auto doc = bench_document();
  for (auto _ : state) {
    auto out = flatten(doc);
    benchmark::DoNotOptimize(out);
  }
  state.counters["threads"] = tbb::this_task_arena::max_concurrency();
  report(state);
}

// ---- A large, mostly empty canvas --------------------------------------------------------

constexpr std::int32_t kSparseSide = 12000;

std::shared_ptr<const Document> sparse_document() {
  static const std::shared_ptr<const Document> doc = [] {
    auto d = std::make_shared<Document>(
        Document::create("sparse", kSparseSide, kSparseSide, ColorMode::Rgb, SampleType::U8));
    d->layers.push_back(
        Layer::create("small", LayerContent(layer_pixels(1, Rect{5000, 7000, 5300, 7200}))));
    return std::shared_ptr<const Document>(std::move(d));
  }();
  return doc;
}

// A field of /proc/self/status in bytes (the value there is in kB); 0 when unreadable.
std::int64_t status_bytes(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1)) * 1024;
  return 0;
}

// Resets the peak resident set to the current one (Linux 4.0 and later).
void reset_peak_rss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

void BM_FlattenSparseCanvas(benchmark::State& state) {
  const auto doc = sparse_document();
  const PixelFormat format{ColorMode::Rgb, SampleType::U8, true};
  std::int64_t growth = 0;
  std::size_t tiles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reset_peak_rss();
    const std::int64_t before = status_bytes("VmRSS");
    state.ResumeTiming();
    auto out = flatten_to_surface(doc, format, std::nullopt);
    benchmark::DoNotOptimize(out);
    state.PauseTiming();
    growth = std::max(growth, status_bytes("VmHWM") - before);
    tiles = out ? out->tiles.size() : 0;
    out = Surface(format);  // frees the tiles outside the timed part
    state.ResumeTiming();
  }
  state.counters["peak_rss_growth_MiB"] = double(growth) / (1024.0 * 1024.0);
  state.counters["tiles"] = double(tiles);
}

BENCHMARK(BM_FlattenOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FlattenAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FlattenSparseCanvas)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace brevanto
