// Read ahead of every source of a benchmark's smoke twin (bench/CMakeLists.txt), never of the
// benchmark itself: the twin runs each case once to show that it still builds and runs under
// the sanitizers (scripts/bench-smoke --run), and no timing is looked at. A case's own
// counts would override the run's --benchmark_min_time=0 (a fixed number of iterations, a
// minimum time, repetitions), so in the twin each of them asks for a single round: the
// benchmark's code, its cases and their order stay as they are, and only their names say
// "iterations:1" where they said what the case asked for. The sizes a benchmark works on
// shrink through BREVANTO_BENCH_SCALE (bench/bench_scale.hpp), which the smoke run sets.
#pragma once

#include <benchmark/benchmark.h>

namespace brevanto::bench_smoke {

constexpr benchmark::IterationCount one_round(benchmark::IterationCount) { return 1; }
constexpr int one_repetition(int) { return 1; }

}  // namespace brevanto::bench_smoke

// After the library's header, so that its own declarations keep their names.
#define Iterations(n) Iterations(::brevanto::bench_smoke::one_round(n))
#define MinTime(t) Iterations(::brevanto::bench_smoke::one_round(1))
#define Repetitions(n) Repetitions(::brevanto::bench_smoke::one_repetition(n))
