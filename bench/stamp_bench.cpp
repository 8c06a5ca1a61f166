// Layer › Stamp Visible of a ten-layer 4000 x 3000 8-bit RGB document through dispatch, beside
// flatten_to_surface of the same document alone (the render the stamp is made of). Each
// stamp runs on a fresh session holding the document (its tiles shared), so every run
// stamps the same ten layers. The "ratio" counter is the stamp's time over the flatten's,
// both measured in the stamp's own iterations; the goal is at most 1.1.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench_scale.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace {

const std::int32_t kW = brevanto::bench_scale::scaled<std::int32_t>(4000), kH = brevanto::bench_scale::scaled<std::int32_t>(3000);
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// A layer of noise over `r`, each pixel's alpha `alpha`.
Layer noise(std::string_view name, const Rect& r, std::uint32_t seed, float alpha) {
  Layer l = Layer::raster(name, kRgba8);
  Surface& s = l.content.get<Surface>();
  std::vector<float> row(std::size_t(r.x1 - r.x0) * 4);
  std::uint32_t v = seed;
  for (std::int32_t y = r.y0; y < r.y1; ++y) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      v = v * 1664525u + 1013904223u;
      row[i] = i % 4 == 3 ? alpha : float(v >> 24) / 255.0f;
    }
    s.write_region(Rect{r.x0, y, r.x1, y + 1}, row);
  }
  return l;
}

const std::shared_ptr<const Document>& document() {
  static const std::shared_ptr<const Document> doc = [] {
    Document d = Document::create("stamp", kW, kH, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(noise("base", Rect{0, 0, kW, kH}, 1, 1.0f));
    constexpr std::array<BlendMode, 9> kModes{BlendMode::Normal,  BlendMode::Multiply, BlendMode::Screen,
                                              BlendMode::Overlay, BlendMode::Normal,   BlendMode::Darken,
                                              BlendMode::Lighten, BlendMode::Normal,   BlendMode::SoftLight};
    for (std::int32_t i = 0; i < 9; ++i) {
      // The offsets are those of the full 4000 x 3000 picture, shrunk with its sides.
      const Rect r{200 * i * kW / 4000, 150 * i * kH / 3000, kW - 150 * i * kW / 4000, kH - 100 * i * kH / 3000};
      Layer l = noise("layer", r, 100u + std::uint32_t(i), 0.4f + 0.06f * float(i));
      l.blend = kModes[std::size_t(i)];
      l.opacity = 0.9f;
      d.layers.push_back(std::move(l));
    }
    return std::make_shared<const Document>(std::move(d));
  }();
  return doc;
}

void BM_StampVisible(benchmark::State& state) {
  const std::shared_ptr<const Document>& doc = document();
  const PixelFormat format = layer_pixel_format(*doc);
  double stamp_seconds = 0, flatten_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Session s;
    s.add_document(Document(*doc));
    s.active_state()->active_layer = doc->layers.back().id;
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    auto r = s.dispatch("layer.stampVisible", json::Value(), false);
    const auto t1 = std::chrono::steady_clock::now();
    if (!r) state.SkipWithError("the stamp failed");
    benchmark::DoNotOptimize(r);
    state.PauseTiming();
    const auto f0 = std::chrono::steady_clock::now();
    auto flat = flatten_to_surface(doc, format, std::nullopt);
    const auto f1 = std::chrono::steady_clock::now();
    if (!flat) state.SkipWithError("the flatten failed");
    benchmark::DoNotOptimize(flat);
    stamp_seconds += std::chrono::duration<double>(t1 - t0).count();
    flatten_seconds += std::chrono::duration<double>(f1 - f0).count();
    state.ResumeTiming();
  }
  state.counters["ratio"] = flatten_seconds > 0 ? stamp_seconds / flatten_seconds : 0.0;
}
BENCHMARK(BM_StampVisible)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_FlattenToSurface(benchmark::State& state) {
  const std::shared_ptr<const Document>& doc = document();
  const PixelFormat format = layer_pixel_format(*doc);
  for (auto _ : state) {
    auto flat = flatten_to_surface(doc, format, std::nullopt);
    benchmark::DoNotOptimize(flat);
  }
}
BENCHMARK(BM_FlattenToSurface)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace brevanto
