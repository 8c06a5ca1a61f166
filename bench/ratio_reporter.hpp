// A console reporter that also keeps each case's real time per iteration by name, so a
// benchmark program can print ratios of its cases after the run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::bench {

// A 32-bit FNV-1a of a result's bits, as a benchmark counter (exact in a double): a faster
// route must print the same.
inline double bits_digest(std::span<const float> v) {
  std::uint32_t h = 2166136261u;
  for (const float f : v) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    for (int k = 0; k < 4; ++k) h = (h ^ ((b >> (8 * k)) & 0xFFu)) * 16777619u;
  }
  return static_cast<double>(h);
}

// The console output as usual, and each case's real time per iteration kept by name: the
// median where repetitions were asked for, else the single run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.function_name + "/" + r.run_name.args;
      const double ms = r.GetAdjustedRealTime(), cpu = r.GetAdjustedCPUTime();
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "median") medians_[name] = ms, cpu_medians_[name] = cpu;
      } else {
        singles_[name] = ms, cpu_singles_[name] = cpu;
      }
    }
  }

  // The time of a case in the reporter's unit, or a negative value when it did not run.
  double time(const std::string& name) const {
    if (auto m = medians_.find(name); m != medians_.end()) return m->second;
    if (auto s = singles_.find(name); s != singles_.end()) return s->second;
    return -1.0;
  }
  // The same for the case's CPU time (the process's, for cases measured that way).
  double cpu_time(const std::string& name) const {
    if (auto m = cpu_medians_.find(name); m != cpu_medians_.end()) return m->second;
    if (auto s = cpu_singles_.find(name); s != cpu_singles_.end()) return s->second;
    return -1.0;
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, double> singles_;
  std::map<std::string, double> cpu_medians_;
  std::map<std::string, double> cpu_singles_;
};

// One ratio printed after the run: the case `numerator` over the case `denominator`
// (names as the reporter keeps them, "BM_Case/"), with its text before the figure.
struct Ratio {
  std::string_view numerator, denominator, text;
};

// A benchmark program's whole main: runs the cases with the reporter and prints each ratio
// whose two cases ran.
inline int ratio_main(int argc, char** argv, std::initializer_list<Ratio> ratios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const Ratio& r : ratios) {
    const double a = reporter.time(std::string(r.numerator)), b = reporter.time(std::string(r.denominator));
    if (a > 0 && b > 0) std::printf("%.*s: %.2f\n", int(r.text.size()), r.text.data(), a / b);
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace brevanto::bench
