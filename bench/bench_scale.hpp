// The size setting of the benchmarks: BREVANTO_BENCH_SCALE, a number in (0, 1] read as
// BREVANTO_TEST_SCALE is (libs/base/testing/scale.hpp: unset, malformed or out of range
// means 1), shrinks the sides of the pictures and the counts of the items a benchmark works
// on. Unset, every benchmark runs at its own sizes and prints what it always printed; the
// smoke run of the test command (scripts/bench-smoke --run) sets it, so that each case runs
// once, small, through the same code.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/testing/scale.hpp"

namespace brevanto::bench_scale {

// The scale in force, read once per process.
inline double scale() {
  static const double s = testing::parse_test_scale(std::getenv("BREVANTO_BENCH_SCALE"));
  return s;
}

// A side or a count `n` at the scale, rounded to nearest and never below `at_least`.
template <typename T>
T scaled(T n, T at_least = T(16)) {
  const double v = std::round(static_cast<double>(n) * scale());
  return std::max(at_least, static_cast<T>(v));
}

}  // namespace brevanto::bench_scale
