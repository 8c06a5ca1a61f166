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

namespace brevanto {
namespace {

constexpr std::int32_t kW = 4000;
constexpr std::int32_t kH = 3000;
constexpr int kLayers = 10;

// Pixels of one layer, band by band: a hash of the position gives colour and alpha.
Surface layer_pixels(std::uint32_t seed, const Rect& r) {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  std::vector<std::uint8_t> band;
  for (std::int32_t y0 = r.y0; y0 < r.y1; y0 += 256) {
    const Rect b{r.x0, y0, r.x1, std::min(y0 + 256, r.y1)};
    band.resize(static_cast<std::size_t>(b.width() * b.height()) * 4);
    std::size_t k = 0;
    for (std::int32_t y = b.y0; y < b.y1; ++y)
      for (std::int32_t x = b.x0; x < b.x1; ++x) {
        std::uint32_t h = seed ^ (static_cast<std::uint32_t>(x) * 0x9E3779B1u) ^
                          (static_cast<std::uint32_t>(y) * 0x85EBCA77u);
        h ^= h >> 15;
        h *= 0x2C1B3C6Du;
        h ^= h >> 12;
        band[k++] = static_cast<std::uint8_t>(h);
        band[k++] = static_cast<std::uint8_t>(h >> 8);
        band[k++] = static_cast<std::uint8_t>(h >> 16);
        band[k++] = static_cast<std::uint8_t>(128 + ((h >> 24) & 127));  // alpha 0.5..1
      }
    s.write_interleaved(b, band);
  }
  return s;
}

std::shared_ptr<const Document> bench_document() {
  static const std::shared_ptr<const Document> doc = [] {
    auto d = std::make_shared<Document>(
        Document::create("bench", kW, kH, ColorMode::Rgb, SampleType::U8));
    const BlendMode modes[kLayers] = {BlendMode::Normal,     BlendMode::Multiply,
                                      BlendMode::Screen,     BlendMode::Overlay,
                                      BlendMode::SoftLight,  BlendMode::Difference,
                                      BlendMode::ColorDodge, BlendMode::Hue,
                                      BlendMode::LinearDodge, BlendMode::Normal};
    for (int i = 0; i < kLayers; ++i) {
      // Every layer covers most of the canvas, each a little differently placed.
      const Rect r{i * 37, i * 23, kW - (kLayers - i) * 29, kH - (kLayers - i) * 17};
      Layer l = Layer::create("layer", LayerContent(layer_pixels(static_cast<std::uint32_t>(i + 1), r)));
      l.blend = modes[i];
      l.opacity = i % 3 == 2 ? 0.7f : 1.0f;
      d->layers.push_back(std::move(l));
    }
    return std::shared_ptr<const Document>(std::move(d));
  }();
  return doc;
}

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
