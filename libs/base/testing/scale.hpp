// The size setting of the heavy randomized, model and sweep tests. The sanitizer pass
// runs them smaller through the same code paths by setting BREVANTO_TEST_SCALE (0.25 in
// scripts/test); the release pass leaves it unset and runs them at full size.
//
// BREVANTO_TEST_SCALE holds a decimal number in (0, 1]. Unset, empty, text that is not
// exactly one number (characters before or after it, a '+' sign, "0,25") and numbers
// outside (0, 1] (zero, negatives, infinities, NaN) all mean 1: a mistyped setting runs
// the full tests rather than fewer.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace brevanto::testing {

// The scale a BREVANTO_TEST_SCALE text stands for (nullptr: unset).
inline double parse_test_scale(const char* text) {
  if (text == nullptr) return 1.0;
  const char* end = text + std::strlen(text);
  double v = 0.0;
  const auto [p, ec] = std::from_chars(text, end, v, std::chars_format::general);
  if (ec != std::errc() || p != end) return 1.0;
  return v > 0.0 && v <= 1.0 ? v : 1.0;  // NaN fails both comparisons
}

// The scale in force: BREVANTO_TEST_SCALE read once per process.
inline double test_scale() {
  static const double scale = parse_test_scale(std::getenv("BREVANTO_TEST_SCALE"));
  return scale;
}

// n at the given scale, rounded to nearest, and never below at_least (the fewest rounds
// a test needs to reach what it checks).
inline std::size_t scaled(std::size_t n, std::size_t at_least = 1, double scale = test_scale()) {
  const auto s = static_cast<std::size_t>(std::llround(static_cast<double>(n) * scale));
  return std::max(at_least, s);
}

// Whether case i of a list runs: every case at scale 1, otherwise every k-th one with
// k = round(1 / scale), starting at the first. `offset` shifts the choice, so that a
// test run once per parameter can give each parameter a different share of the list and
// all parameters together still reach every case.
inline bool keep_case(std::size_t i, std::size_t offset = 0, double scale = test_scale()) {
  const double k = std::clamp(std::round(1.0 / scale), 1.0, 1e15);  // exact in a double
  return std::fmod(static_cast<double>(i + offset), k) == 0.0;
}

// Index pairs (i, j) of an a x b table of cases (say colour modes by depths), in row-major
// order: all of them at scale 1, otherwise scaled(a * b) of them but at least max(a, b),
// chosen so that every row and every column appears. The pairs are taken along the
// wrapped diagonals: the first diagonal alone covers every row and column.
inline std::vector<std::pair<std::size_t, std::size_t>> covering_pairs(std::size_t a, std::size_t b,
                                                                       double scale = test_scale()) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  if (a == 0 || b == 0) return out;
  const std::size_t longer = std::max(a, b), shorter = std::min(a, b);
  const std::size_t keep = scaled(a * b, longer, scale);
  // Diagonal d holds (k, (k + d) mod shorter) along the longer side, k < longer; the
  // shorter diagonals together hold every pair once.
  for (std::size_t d = 0; d < shorter && out.size() < keep; ++d)
    for (std::size_t k = 0; k < longer && out.size() < keep; ++k) {
      const std::size_t other = (k + d) % shorter;
      out.emplace_back(a >= b ? std::pair{k, other} : std::pair{other, k});
    }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace brevanto::testing
