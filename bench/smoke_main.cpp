// The main of a smoke twin whose benchmark has none of its own (the benchmark itself links
// the library's main): the library's main, running the cases through the twin's call
// (smoke_twin.hpp, read ahead of this file as of every source of a twin).
#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
