// Applying a layer comp beside its reference in the same run: "layerComp.apply" through
// dispatch on a document of 500 layers (two comps that differ in every other layer's
// visibility, applied in turn) against a plain copy of that document, the copy every edit
// transaction starts from. The ratio is printed after the run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/doc_state.hpp"
#include "engine/session/session.hpp"
#include "ratio_reporter.hpp"

namespace brevanto {
namespace comps_bench {

constexpr int kLayers = 500;

Document many_layers() {
  Document d = Document::create("comps", 512, 512, ColorMode::Rgb, SampleType::U8);
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  for (int i = 0; i < kLayers; ++i) {
    Layer l = Layer::raster("L" + std::to_string(i), f);
    l.content.get<LayerContent::Raster>().fill_rect({i % 400, i % 300, i % 400 + 64, i % 300 + 64}, red);
    d.layers.push_back(std::move(l));
  }
  return d;
}

json::Value comp(std::uint64_t id) { return json::Value(json::Object{{"comp", json::Value(id)}}); }

void BM_ApplyComp(benchmark::State& state) {
  Session s;
  s.add_document(many_layers());
  (void)s.dispatch("layerComp.new", json::Value(json::Object{}), false);
  auto d = std::make_shared<Document>(*s.active_state()->doc);
  for (std::size_t i = 0; i < d->layers.size(); i += 2) d->layers[i].visible = false;
  s.active_state()->doc = d;
  (void)s.dispatch("layerComp.new", json::Value(json::Object{}), false);
  std::uint64_t next = 1;
  for (auto _ : state) {
    auto r = s.dispatch("layerComp.apply", comp(next), false);
    if (!r) state.SkipWithError("the apply failed");
    next = 3 - next;
    benchmark::DoNotOptimize(r);
  }
}

void BM_CopyDocument(benchmark::State& state) {
  const Document d = many_layers();
  for (auto _ : state) {
    Document copy = d;
    benchmark::DoNotOptimize(copy);
  }
}

BENCHMARK(BM_ApplyComp)->Unit(benchmark::kMicrosecond)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_CopyDocument)->Unit(benchmark::kMicrosecond)->Repetitions(3)->UseRealTime();

}  // namespace comps_bench
}  // namespace brevanto

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double apply = reporter.time("BM_ApplyComp/"), copy = reporter.time("BM_CopyDocument/");
  if (apply > 0 && copy > 0) std::printf("layerComp.apply on 500 layers / a copy of the document: %.2f\n", apply / copy);
  benchmark::Shutdown();
  return 0;
}
