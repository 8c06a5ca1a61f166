// Sample-for-sample comparison of float results by their bits, for the tests of routes that
// must give the same bits as another.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brevanto::algo_fixtures {

// The number of samples whose bits differ (the longer size when the sizes differ).
inline std::size_t bits_differing(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) ++wrong;
  return wrong;
}

}  // namespace brevanto::algo_fixtures
