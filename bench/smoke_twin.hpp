// Read ahead of every source of a benchmark's smoke twin (bench/CMakeLists.txt), never of the
// benchmark itself: the twin runs each case once to show that it still builds and runs under
// the sanitizers (scripts/bench-smoke --run), and no timing is looked at. A case's own
// counts would override the run's --benchmark_min_time=0 (a fixed number of iterations, a
// minimum time, repetitions), so in the twin each of them asks for a single round: the
// benchmark's code, its cases and their order stay as they are, and only their names say
// "iterations:1" where they said what the case asked for. The sizes a benchmark works on
// shrink through BREVANTO_BENCH_SCALE (bench/bench_scale.hpp), which the smoke run sets.
//
// With BREVANTO_BENCH_FIRST_CASES=1 (set by scripts/bench-smoke --run) the twin picks its
// cases itself: of each benchmark (a case's name up to its first '/') the first case it
// registers, as its listing orders them, so one start of the twin lists and runs them; a
// twin that registers no case says so and ends with status 1. The twins without a main of
// their own start from bench/smoke_main.cpp, which runs the cases through the same call.
#pragma once

// Set in every twin and in no benchmark: a source may leave out, in its twin, work that only
// its timings need (the untimed first runs that keep a timed run off a first run's costs).
#define BREVANTO_BENCH_SMOKE_TWIN 1

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

namespace brevanto::bench_smoke {

constexpr benchmark::IterationCount one_round(benchmark::IterationCount) { return 1; }
constexpr int one_repetition(int) { return 1; }

// A case's name as a part of an extended regular expression: each character that means
// something there outside a bracket is escaped (the library's regular expressions refuse
// an escaped ']' or '}', which stand for themselves unescaped).
inline std::string regex_literal(const std::string& name) {
  std::string out;
  for (const char c : name) {
    if (std::strchr(".[\\()*+?{|^$", c) != nullptr) out += '\\';
    out += c;
  }
  return out;
}

// The filter of the first case of each benchmark in `listing` (one case name a line), as
// ^(a|b|…)$; empty when it names none. Only the lines that are case names count (a
// benchmark may print notes while it registers).
inline std::string first_cases_filter(const std::string& listing) {
  std::istringstream in(listing);
  std::set<std::string> seen;
  std::string alternatives;
  for (std::string line; std::getline(in, line);) {
    const char c = line.empty() ? ' ' : line[0];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')) continue;
    if (line.find(' ') != std::string::npos) continue;
    if (!seen.insert(line.substr(0, line.find('/'))).second) continue;
    if (!alternatives.empty()) alternatives += '|';
    alternatives += regex_literal(line);
  }
  return alternatives.empty() ? std::string() : "^(" + alternatives + ")$";
}

// Sets one of the library's flags the way its command line would.
inline void set_flag(const char* flag) {
  char name[] = "twin";
  std::string arg(flag);
  char* argv[] = {program_invocation_name != nullptr ? program_invocation_name : name, arg.data(), nullptr};
  int argc = 2;
  benchmark::Initialize(&argc, argv);
}

// What the twin's main runs in place of benchmark::RunSpecifiedBenchmarks.
inline std::size_t run_specified_benchmarks(benchmark::BenchmarkReporter* reporter = nullptr) {
  const char* first = std::getenv("BREVANTO_BENCH_FIRST_CASES");
  if (first == nullptr || std::strcmp(first, "1") != 0)
    return reporter != nullptr ? benchmark::RunSpecifiedBenchmarks(reporter) : benchmark::RunSpecifiedBenchmarks();
  // The listing, caught in a reporter's stream of its own.
  std::ostringstream listing;
  benchmark::ConsoleReporter lister;
  lister.SetOutputStream(&listing);
  set_flag("--benchmark_list_tests=true");
  benchmark::RunSpecifiedBenchmarks(&lister, ".");
  set_flag("--benchmark_list_tests=false");
  const std::string filter = first_cases_filter(listing.str());
  if (filter.empty()) {
    std::fprintf(stderr, "no benchmark registered\n");
    std::exit(1);
  }
  const std::size_t ran = reporter != nullptr ? benchmark::RunSpecifiedBenchmarks(reporter, filter)
                                              : benchmark::RunSpecifiedBenchmarks(filter);
  // A filter the library could not use runs nothing and says so only on its output.
  if (ran == 0) {
    std::fprintf(stderr, "no case ran: the filter %s matched none\n", filter.c_str());
    std::exit(1);
  }
  return ran;
}

}  // namespace brevanto::bench_smoke

// After the library's header, so that its own declarations keep their names.
#define Iterations(n) Iterations(::brevanto::bench_smoke::one_round(n))
#define MinTime(t) Iterations(::brevanto::bench_smoke::one_round(1))
#define Repetitions(n) Repetitions(::brevanto::bench_smoke::one_repetition(n))
#define RunSpecifiedBenchmarks(...) RunSpecifiedBenchmarks_in_smoke_twin(__VA_ARGS__)

namespace benchmark {
// benchmark::RunSpecifiedBenchmarks(…) in a twin's main, through the macro above.
inline std::size_t RunSpecifiedBenchmarks_in_smoke_twin() { return ::brevanto::bench_smoke::run_specified_benchmarks(); }
inline std::size_t RunSpecifiedBenchmarks_in_smoke_twin(BenchmarkReporter* reporter) {
  return ::brevanto::bench_smoke::run_specified_benchmarks(reporter);
}
}  // namespace benchmark
