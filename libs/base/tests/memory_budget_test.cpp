// The memory budget: half of what the system reports available, and no limit when the
// system does not say.
#include "base/memory_budget.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace brevanto {
namespace {

TEST(MemoryBudget, HalfOfWhatIsAvailableAndNoLimitWhenNothingIsKnown) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t available, budget;
  };
  for (const Case c : {Case{0, kMax}, Case{1, 0}, Case{2, 1}, Case{8ull << 30, 4ull << 30}, Case{kMax, kMax / 2}})
    EXPECT_EQ(budget_of_available(c.available), c.budget) << c.available;
  // This machine reports its memory: a real, finite budget.
  EXPECT_GT(memory_budget(), 0u);
  EXPECT_LT(memory_budget(), kMax);
}

}  // namespace
}  // namespace brevanto
