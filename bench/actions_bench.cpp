// Action playback and the actions file, each beside a reference in the same run: playing
// an action of 10,000 cheap steps ("actions.list", which reads the list and changes
// nothing) against 10,000 direct Session::dispatch calls of the same step; loading a
// 16 MiB actions file through the store's reader against json::parse of the same text.
// The ratios are printed after the run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/actions/actions_cmds.hpp"
#include "engine/preset_store/files.hpp"
#include "engine/session/session.hpp"
#include "ratio_reporter.hpp"

namespace brevanto {
namespace actions_bench {

constexpr int kSteps = 10'000;

json::Value empty_object() { return json::Value(json::Object{}); }

void BM_PlayAction(benchmark::State& state) {
  Session s;
  actions_cmds::Action a;
  a.name = "Cheap";
  for (int i = 0; i < kSteps; ++i) a.steps.emplace_back("actions.list", empty_object());
  actions_cmds::state(s).actions.push_back(std::move(a));
  const json::Value params(json::Object{{"action", json::Value(0)}});
  for (auto _ : state) {
    auto r = s.dispatch("actions.play", params, true);
    if (!r) state.SkipWithError("playback failed");
    benchmark::DoNotOptimize(r);
  }
}

void BM_DirectDispatch(benchmark::State& state) {
  Session s;
  actions_cmds::Action a;
  a.name = "Cheap";
  actions_cmds::state(s).actions.push_back(std::move(a));
  for (auto _ : state)
    for (int i = 0; i < kSteps; ++i) {
      auto r = s.dispatch("actions.list", empty_object(), true);
      benchmark::DoNotOptimize(r);
    }
}

// An actions file just under 16 MiB: actions of a few steps with ordinary parameters.
const std::string& big_file() {
  static const std::string text = [] {
    const auto action = [](int i) {
      actions_cmds::Action a;
      a.name = "Action " + std::to_string(i);
      a.steps.emplace_back("image.imageSize", *json::parse(R"({"width":1200,"height":800,"resample":"bicubic"})"));
      a.steps.emplace_back("filter.blur.gaussian", *json::parse(R"({"radius":2.5})"));
      a.steps.emplace_back("image.adjustments.invert", empty_object());
      return a;
    };
    // The size one more action adds, measured on the written form, sets the count.
    const std::size_t one = preset_store::write_actions({1, {action(100000)}}).size();
    const std::size_t two = preset_store::write_actions({1, {action(100000), action(100001)}}).size();
    const std::size_t count = ((std::size_t{16} << 20) - one) / (two - one);
    preset_store::ActionsFile file{1, {}};
    for (std::size_t i = 0; i < count; ++i) file.actions.push_back(action(int(100000 + i % 800000)));
    return preset_store::write_actions(file);
  }();
  return text;
}

void BM_LoadActionsFile(benchmark::State& state) {
  const std::string& text = big_file();
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  for (auto _ : state) {
    auto r = preset_store::read_actions(bytes);
    if (!r) state.SkipWithError("the file did not load");
    benchmark::DoNotOptimize(r);
  }
  state.counters["bytes"] = double(text.size());
}

void BM_ParseActionsFile(benchmark::State& state) {
  const std::string& text = big_file();
  for (auto _ : state) {
    auto r = json::parse(text);
    if (!r) state.SkipWithError("the file did not parse");
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK(BM_PlayAction)->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_DirectDispatch)->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_LoadActionsFile)->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_ParseActionsFile)->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();

}  // namespace actions_bench
}  // namespace brevanto

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double play = reporter.time("BM_PlayAction/"), direct = reporter.time("BM_DirectDispatch/");
  if (play > 0 && direct > 0) std::printf("playing 10,000 steps / 10,000 dispatch calls: %.2f\n", play / direct);
  const double load = reporter.time("BM_LoadActionsFile/"), parse = reporter.time("BM_ParseActionsFile/");
  if (load > 0 && parse > 0) std::printf("loading a 16 MiB actions file / json::parse of it: %.2f\n", load / parse);
  benchmark::Shutdown();
  return 0;
}
