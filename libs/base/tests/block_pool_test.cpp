// The pool of large blocks: nothing kept without a budget, blocks matched by exact size,
// the oldest pushed out first, a smaller budget and a purge freeing at once, the cache
// registry's report, the size classes large blocks are made in, and UninitVector taking
// back the block a vector of the same size or of another size in its class freed.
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

TEST(BlockPool, LargeBlocksAreMadeInClassesOfAnEighthOfTheirPowerOfTwo) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  struct Case {
    std::size_t bytes, block;
  };
  for (const Case c : {Case{0, 0}, Case{kMinBytes - 1, kMinBytes - 1}, Case{kMinBytes, kMinBytes},
                       Case{kMinBytes + 1, 18 * kMiB}, Case{18 * kMiB, 18 * kMiB}, Case{31 * kMiB + 1, 32 * kMiB},
                       Case{32 * kMiB + 1, 36 * kMiB}, Case{192'000'000, 192 * kMiB},
                       Case{194'880'000, 192 * kMiB}, Case{201'326'593, 208 * kMiB},
                       Case{std::size_t(-1), std::size_t(-1)}}) {
    const std::size_t b = block_pool::block_bytes(c.bytes);
    EXPECT_EQ(b, c.block) << c.bytes;
    EXPECT_GE(b, c.bytes);
    if (c.bytes >= kMinBytes) EXPECT_LE(b - c.bytes, c.bytes / 8) << c.bytes;
  }
}

TEST(BlockPool, AVectorOfAnotherSizeInTheClassTakesTheFreedBlock) {
  const PoolGuard guard;
  block_pool::set_budget(64 * kMinBytes);
  // 17 MiB and a little less and more: all in the class of 18 MiB; 19 MiB is in the next.
  const std::size_t n = (std::size_t{17} << 20) / sizeof(float);
  const float* first = nullptr;
  {
    UninitVector<float> v(n);
    std::fill(v.begin(), v.end(), 0.5f);
    first = v.data();
  }
  ASSERT_EQ(block_pool::held_bytes(), std::size_t{18} << 20);
  {
    UninitVector<float> w(n + 4096);
    EXPECT_EQ(w.data(), first);
    EXPECT_EQ(block_pool::held_blocks(), 0u);
    std::fill(w.begin(), w.end(), 0.25f);  // every byte of the larger request is its own
  }
  {
    UninitVector<float> x(n - 4096);
    EXPECT_EQ(x.data(), first);
  }
  UninitVector<float> y((std::size_t{19} << 20) / sizeof(float));
  EXPECT_NE(y.data(), first);
  EXPECT_EQ(block_pool::held_blocks(), 1u);
}

}  // namespace
}  // namespace brevanto
