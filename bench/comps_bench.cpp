// Applying a layer comp beside its reference in the same run: "layerComp.apply" through
// dispatch on a document of 500 layers (two comps that differ in every other layer's
// visibility, applied in turn) against a plain copy of that document, the copy every edit
// transaction starts from. After the cases, the two are timed again in alternate rounds
// (wall and thread CPU time) and the median of the per-round ratios is printed with the
// machine's load.
#include <benchmark/benchmark.h>
#include <ctime>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// A session holding the document with two comps: 1 as built, 2 with every other layer
// hidden.
void two_comps(Session& s) {
  s.add_document(many_layers());
  (void)s.dispatch("layerComp.new", json::Value(json::Object{}), false);
  auto d = std::make_shared<Document>(*s.active_state()->doc);
  for (std::size_t i = 0; i < d->layers.size(); i += 2) d->layers[i].visible = false;
  s.active_state()->doc = d;
  (void)s.dispatch("layerComp.new", json::Value(json::Object{}), false);
}

void BM_ApplyComp(benchmark::State& state) {
  Session s;
  two_comps(s);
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

// Wall and thread CPU seconds per call of `f`, over as many calls as fill `budget` seconds
// of wall time (at least 3).
struct Timing {
  double wall = 0, cpu = 0;
};
double seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
Timing per_call(const std::function<void()>& f, double budget) {
  const double w0 = seconds(CLOCK_MONOTONIC), c0 = seconds(CLOCK_THREAD_CPUTIME_ID);
  int n = 0;
  do {
    f();
    ++n;
  } while (n < 3 || seconds(CLOCK_MONOTONIC) - w0 < budget);
  return {(seconds(CLOCK_MONOTONIC) - w0) / n, (seconds(CLOCK_THREAD_CPUTIME_ID) - c0) / n};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Seven rounds, the apply and the copy alternated, each timed for about a quarter second.
void alternate_rounds() {
  Session s;
  two_comps(s);
  const Document d = many_layers();
  std::uint64_t next = 1;
  bool failed = false;
  const auto apply = [&] {
    if (!s.dispatch("layerComp.apply", comp(next), false)) failed = true;
    next = 3 - next;
  };
  const auto copy = [&] {
    Document c = d;
    benchmark::DoNotOptimize(c);
  };
  double load[3] = {0, 0, 0};
  std::vector<double> wall_ratios, cpu_ratios;
  for (int round = 0; round < 7; ++round) {
    const Timing a = per_call(apply, 0.25), c = per_call(copy, 0.25);
    wall_ratios.push_back(a.wall / c.wall);
    cpu_ratios.push_back(a.cpu / c.cpu);
    std::printf("round %d: apply %.1f us (cpu %.1f), copy %.1f us (cpu %.1f), ratio %.2f (cpu %.2f)\n", round,
                a.wall * 1e6, a.cpu * 1e6, c.wall * 1e6, c.cpu * 1e6, wall_ratios.back(), cpu_ratios.back());
  }
  if (failed) std::printf("an apply failed\n");
  if (getloadavg(load, 3) < 0) load[0] = load[1] = load[2] = -1;
  std::printf("layerComp.apply on 500 layers / a copy of the document, median of 7 alternate rounds: %.2f "
              "(cpu %.2f); load %.2f %.2f %.2f\n",
              median(wall_ratios), median(cpu_ratios), load[0], load[1], load[2]);
}

}  // namespace comps_bench
}  // namespace brevanto

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double apply = reporter.time("BM_ApplyComp/"), copy = reporter.time("BM_CopyDocument/");
  if (apply > 0 && copy > 0) std::printf("layerComp.apply on 500 layers / a copy of the document: %.2f\n", apply / copy);
  brevanto::comps_bench::alternate_rounds();
  benchmark::Shutdown();
  return 0;
}
