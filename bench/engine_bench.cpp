// Dispatch overhead: a no-op command and a one-tile pixel edit with undo recording,
// through Session::dispatch and as direct calls of the same work; and a whole-image
// Curves adjustment through dispatch (copy on write, undo recording) beside the same
// adjustment applied to a copy of the layer's pixels directly.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "doc/adjust/adjustment.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/adjust/adjust_params.hpp"
#include "engine/commands/registry.hpp"
#include "engine/pixels/pixels.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto {
namespace {

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

std::optional<std::string> always(const Session&) { return std::nullopt; }
CommandResult noop(Session&, const json::Value&) { return json::Value(); }

CommandResult paint_pixel(Session& s, const json::Value&) {
  return s.edit("Paint", [](Document& d, std::optional<LayerId>& active)
                             -> std::expected<json::Value, EngineError> {
    const std::array<float, 4> px{0.5f, 0.5f, 0.5f, 1.0f};
    d.layer_mut(*active)->content.get<LayerContent::Raster>().write_pixel(3, 3, px);
    return json::Value();
  });
}

std::vector<CommandSpec> bench_specs() {
  return {{"bench.noop", "No-op", {}, "{}", always, noop, std::nullopt, false},
          {"bench.paint", "Paint", {}, "{}", always, paint_pixel, std::nullopt, false}};
}
const commands::CommandFamily kBenchFamily(1000, bench_specs);

void add_doc(Session& s) {
  Document d = Document::create("bench", 1024, 1024, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("L", kRgba8));
  s.add_document(std::move(d));
}

void BM_DispatchNoop(benchmark::State& state) {
  Session s;
  add_doc(s);
  for (auto _ : state) {
    auto r = s.dispatch("bench.noop", json::Value(), false);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DispatchNoop);

void BM_DirectNoop(benchmark::State& state) {
  Session s;
  add_doc(s);
  const json::Value params;
  for (auto _ : state) {
    auto r = noop(s, params);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DirectNoop);

void BM_DispatchPaint(benchmark::State& state) {
  Session s;
  add_doc(s);
  for (auto _ : state) {
    auto r = s.dispatch("bench.paint", json::Value(), false);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DispatchPaint);

void BM_DirectPaint(benchmark::State& state) {
  Session s;
  add_doc(s);
  const json::Value params;
  for (auto _ : state) {
    auto r = paint_pixel(s, params);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DirectPaint);

// A width x height 8-bit RGB layer surface: smooth colour gradients with a little grain,
// so that no two tiles are alike. Built once per size.
const Surface& textured(std::int32_t width, std::int32_t height) {
  static std::map<std::pair<std::int32_t, std::int32_t>, Surface> built;
  auto [it, fresh] = built.try_emplace({width, height}, kRgba8);
  if (!fresh) return it->second;
  std::mt19937 rng(42);
  std::vector<float> band;
  for (std::int32_t y0 = 0; y0 < height; y0 += 256) {
    const std::int32_t y1 = std::min(height, y0 + 256);
    band.clear();
    for (std::int32_t y = y0; y < y1; ++y)
      for (std::int32_t x = 0; x < width; ++x) {
        const float fx = static_cast<float>(x) / width, fy = static_cast<float>(y) / height;
        const float base[3] = {fx, fy, 0.5f + 0.5f * std::sin(6.0f * fx + 4.0f * fy)};
        for (float b : base) {
          const float grain = static_cast<float>(static_cast<int>(rng() % 9) - 4);
          band.push_back(std::clamp(std::round(b * 255.0f) + grain, 0.0f, 255.0f) / 255.0f);
        }
        band.push_back(1.0f);
      }
    it->second.write_region(Rect{0, y0, width, y1}, band);
  }
  return it->second;
}

void add_textured_doc(Session& s, std::int32_t width, std::int32_t height) {
  Document d = Document::create("bench", static_cast<std::uint32_t>(width),
                                static_cast<std::uint32_t>(height), ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("Layer 1", kRgba8);
  l.content.get<LayerContent::Raster>() = textured(width, height);
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
}

void set_megapixels(benchmark::State& state) {
  state.counters["MP/s"] = benchmark::Counter(
      static_cast<double>(state.range(0)) * static_cast<double>(state.range(1)) / 1e6 *
          static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

// "image.adjustments.curves" through dispatch. Each step is undone outside the timing, so
// the history holds one state however many iterations run.
void BM_DispatchCurves(benchmark::State& state) {
  Session s;
  add_textured_doc(s, static_cast<std::int32_t>(state.range(0)),
                   static_cast<std::int32_t>(state.range(1)));
  for (auto _ : state) {
    auto r = s.dispatch("image.adjustments.curves", json::Value(json::Object{}), false);
    benchmark::DoNotOptimize(r);
    state.PauseTiming();
    if (!r) state.SkipWithError(r.error().message().c_str());
    s.undo();
    state.ResumeTiming();
  }
  set_megapixels(state);
}
BENCHMARK(BM_DispatchCurves)->Args({4000, 3000})->Unit(benchmark::kMillisecond)->UseRealTime();

// The same settings applied to a copy of the layer's pixels with the routine the
// destructive adjustment uses.
void BM_DirectCurves(benchmark::State& state) {
  const Surface& source = textured(static_cast<std::int32_t>(state.range(0)),
                                   static_cast<std::int32_t>(state.range(1)));
  const auto curves =
      adjust_params::from_params("curves", json::Value(json::Object{}), std::nullopt, ColorMode::Rgb);
  if (!curves) {
    state.SkipWithError(curves.error().c_str());
    return;
  }
  for (auto _ : state) {
    Surface copy = source;  // shares the tiles, as the edit's copy of the document does
    pixels::adjust_surface(copy, *curves, nullptr, static_cast<std::uint32_t>(ColorMode::Rgb));
    benchmark::DoNotOptimize(copy.tiles);
  }
  set_megapixels(state);
}
BENCHMARK(BM_DirectCurves)->Args({4000, 3000})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace brevanto
