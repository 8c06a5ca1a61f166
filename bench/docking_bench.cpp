// The docking layout's changes beside their reference in the same run: 10^4 `apply` calls
// of random actions (valid and invalid, as the model tests generate them) on random valid
// layouts of up to 17 panels, against 10^4 deep copies (and destructions) of the same
// layouts (the cost an apply would have if it worked on a copy). The ratio is printed after
// the run.
#include <benchmark/benchmark.h>

#include <vector>

#include "ratio_reporter.hpp"
#include "ui/docking/model.hpp"
#include "ui/tests/docking_fixtures.hpp"

namespace brevanto {
namespace docking_bench {

using namespace ui::docking;

constexpr int kCalls = 10000;

struct Cases {
  std::vector<Layout> layouts;
  std::vector<Action> actions;
};

const Cases& cases() {
  static const Cases c = [] {
    Cases out;
    fx::Gen gen(20261230u);
    for (int i = 0; i < kCalls; ++i) {
      out.layouts.push_back(gen.layout());
      out.actions.push_back(gen.action());
    }
    return out;
  }();
  return c;
}

// The layouts to apply to are copied (and, after the calls, destroyed) outside the timed
// region, so that the figure is that of the calls alone: each validates the layout and
// carries the action out (on a copy only near the limits), against the reference's one deep
// copy and destruction per layout.
void BM_ApplyRandomActions(benchmark::State& state) {
  const Cases& c = cases();
  std::size_t applied = 0;
  std::vector<Layout> work;
  for (auto _ : state) {
    state.PauseTiming();
    work = c.layouts;
    state.ResumeTiming();
    for (int i = 0; i < kCalls; ++i) {
      Layout& l = work[std::size_t(i)];
      applied += l.apply(c.actions[std::size_t(i)]).has_value() ? 1 : 0;
      benchmark::DoNotOptimize(l);
    }
    state.PauseTiming();
    work.clear();
    state.ResumeTiming();
  }
  state.counters["applied"] = double(applied) / double(state.iterations());
}

void BM_CopyLayouts(benchmark::State& state) {
  const Cases& c = cases();
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      Layout l = c.layouts[std::size_t(i)];
      benchmark::DoNotOptimize(l);
    }
  }
}

BENCHMARK(BM_ApplyRandomActions)->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_CopyLayouts)->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();

}  // namespace docking_bench
}  // namespace brevanto

int main(int argc, char** argv) {
  return brevanto::bench::ratio_main(argc, argv,
                                     {{"BM_ApplyRandomActions/", "BM_CopyLayouts/",
                                       "10^4 random docking applies / 10^4 deep copies of the same layouts"}});
}
