// The pool of large blocks: nothing kept without a budget, blocks matched by exact size,
// the oldest pushed out first, a smaller budget and a purge freeing at once, the cache
// registry's report, and UninitVector taking back the block a vector of the same size freed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "base/block_pool.hpp"
#include "base/cache_registry.hpp"
#include "base/sanitizers.hpp"
#include "base/uninit_vector.hpp"

namespace brevanto {
namespace {

using block_pool::kMinBytes;

// Leaves the pool empty and without a budget, as every other test of the process finds it.
struct PoolGuard {
  PoolGuard() { (void)block_pool::purge(); }
  ~PoolGuard() { block_pool::set_budget(0); }
};

void* block(std::size_t bytes) { return ::operator new(bytes); }

TEST(BlockPool, WithoutABudgetNothingIsKept) {
  const PoolGuard guard;
  block_pool::set_budget(0);
  void* p = block(kMinBytes);
  EXPECT_FALSE(block_pool::give(p, kMinBytes));
  ::operator delete(p, kMinBytes);
  EXPECT_EQ(block_pool::take(kMinBytes), nullptr);
  EXPECT_EQ(block_pool::held_bytes(), 0u);
}

TEST(BlockPool, BlocksAreMatchedByExactSizeAndSmallOnesAreNotKept) {
  const PoolGuard guard;
  block_pool::set_budget(4 * kMinBytes);
  void* small = block(kMinBytes - 1);
  EXPECT_FALSE(block_pool::give(small, kMinBytes - 1));
  ::operator delete(small, kMinBytes - 1);
  void* a = block(kMinBytes);
  ASSERT_TRUE(block_pool::give(a, kMinBytes));
  EXPECT_EQ(block_pool::held_bytes(), kMinBytes);
  EXPECT_EQ(block_pool::take(kMinBytes + 16), nullptr);
  EXPECT_EQ(block_pool::take(kMinBytes), a);
  EXPECT_EQ(block_pool::take(kMinBytes), nullptr);
  EXPECT_EQ(block_pool::held_bytes(), 0u);
  ::operator delete(a, kMinBytes);
}

TEST(BlockPool, TheOldestGoFirstAndABlockLargerThanTheBudgetIsNotKept) {
  const PoolGuard guard;
  block_pool::set_budget(2 * kMinBytes);
  void* a = block(kMinBytes);
  void* b = block(kMinBytes + 64);
  void* c = block(kMinBytes);
  ASSERT_TRUE(block_pool::give(a, kMinBytes));
  // a and b do not fit together: a, the oldest, goes.
  ASSERT_TRUE(block_pool::give(b, kMinBytes + 64));
  EXPECT_EQ(block_pool::held_blocks(), 1u);
  ASSERT_TRUE(block_pool::give(c, kMinBytes));
  EXPECT_EQ(block_pool::held_blocks(), 1u);  // b went for c
  EXPECT_EQ(block_pool::take(kMinBytes + 64), nullptr);
  void* big = block(3 * kMinBytes);
  EXPECT_FALSE(block_pool::give(big, 3 * kMinBytes));
  ::operator delete(big, 3 * kMinBytes);
  EXPECT_EQ(block_pool::held_bytes(), kMinBytes);
  // A smaller budget frees at once; a purge frees the rest and says how much.
  block_pool::set_budget(kMinBytes);
  EXPECT_EQ(block_pool::held_bytes(), kMinBytes);
  block_pool::set_budget(kMinBytes - 1);
  EXPECT_EQ(block_pool::held_bytes(), 0u);
  block_pool::set_budget(2 * kMinBytes);
  void* d = block(kMinBytes);
  ASSERT_TRUE(block_pool::give(d, kMinBytes));
  EXPECT_EQ(block_pool::purge(), kMinBytes);
  EXPECT_EQ(block_pool::held_blocks(), 0u);
}

TEST(BlockPool, TheCacheRegistryReportsAndPurgesIt) {
  const PoolGuard guard;
  block_pool::set_budget(2 * kMinBytes);
  ASSERT_TRUE(block_pool::give(block(kMinBytes), kMinBytes));
  const std::vector<caches::Usage> report = caches::report();
  const auto it = std::find_if(report.begin(), report.end(), [](const caches::Usage& u) { return u.name == "large blocks"; });
  ASSERT_NE(it, report.end());
  EXPECT_EQ(it->bytes, kMinBytes);
  EXPECT_EQ(it->entries, 1u);
  (void)caches::purge_all();
  EXPECT_EQ(block_pool::held_bytes(), 0u);
}

TEST(BlockPool, AVectorOfTheSameSizeTakesTheFreedBlock) {
  const PoolGuard guard;
  block_pool::set_budget(64 * kMinBytes);
  const std::size_t n = kMinBytes / sizeof(float) + 1000;
  const float* first = nullptr;
  {
    UninitVector<float> v(n);
    std::fill(v.begin(), v.end(), 0.5f);
    first = v.data();
  }
  EXPECT_EQ(block_pool::held_blocks(), 1u);
  UninitVector<float> w(n);
  EXPECT_EQ(w.data(), first);
  EXPECT_EQ(block_pool::held_blocks(), 0u);
  // The sanitizer pass fills a reused block as it fills a new one.
  if (address_sanitizer_linked()) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &w[n / 2], sizeof bits);
    EXPECT_EQ(bits, 0xFFFFFFFFu);
  }
}

}  // namespace
}  // namespace brevanto
