// Dispatch overhead: a no-op command and a one-tile pixel edit with undo recording,
// through Session::dispatch and as direct calls of the same work.
#include <benchmark/benchmark.h>

#include <array>

#include "doc/model/document.hpp"
#include "engine/commands/registry.hpp"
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

}  // namespace
}  // namespace brevanto
