// Adding a layer to a document that already holds 9 layers and one that holds 9,999, through
// the command the Layers panel runs ("layer.new.layer"), each add undone outside the timing
// so that every iteration adds the 10th or the 10,000th layer. The ratio of the two is
// printed after the run: adding a layer should cost about the same whatever the number
// present (goal: at most 2).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "base/json.hpp"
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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double last = reporter.time("BM_AddLayer/10000"), tenth = reporter.time("BM_AddLayer/10");
  if (last > 0.0 && tenth > 0.0) std::printf("adding the 10,000th layer over adding the 10th: %.2f (goal: at most 2)\n", last / tenth);
  benchmark::Shutdown();
  return 0;
}
