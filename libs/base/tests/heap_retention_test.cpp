#include "base/heap_retention.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <thread>

#include "base/block_pool.hpp"
#include "base/sanitizers.hpp"

namespace brevanto {
namespace {

constexpr std::uint64_t kMiB = 1048576;

// The thresholds for a budget: each heap's share keeps freed top memory up to the share
// (128 KiB to 64 MiB) and serves blocks below half of it (128 KiB to the large-block size)
// from the heap.
TEST(HeapRetention, ThresholdsFollowTheBudgetWithinTheirBounds) {
  struct Case {
    std::uint64_t budget;
    unsigned heaps;
    std::size_t mmap, trim;
  };
  const Case cases[] = {
      {0, 16, 128 << 10, 128 << 10},                      // nothing kept: the allocator's starting values
      {512 * kMiB, 16, 16 * kMiB, 32 * kMiB},             // the default preference on 15 threads
      {512 * kMiB, 0, 16 * kMiB, 64 * kMiB},              // no heap count reads as one heap
      {16 * kMiB, 16, 512 << 10, 1 * kMiB},               // the smallest preference (256 MiB)
      {40 * kMiB, 5, 4 * kMiB, 8 * kMiB},                 // 640 MiB over four threads
      {65536 * kMiB, 16, 16 * kMiB, 64 * kMiB},           // the largest preference: both at their ceilings
      {1 * kMiB, 16, 128 << 10, 128 << 10},               // a share below the floor
  };
  for (const Case& c : cases) {
    const heap_retention::Thresholds t = heap_retention::for_budget(c.budget, c.heaps);
    EXPECT_EQ(t.mmap_bytes, c.mmap) << c.budget << " over " << c.heaps;
    EXPECT_EQ(t.trim_bytes, c.trim) << c.budget << " over " << c.heaps;
    EXPECT_LE(t.mmap_bytes, block_pool::kMinBytes);
  }
  // A smaller budget never raises either threshold.
  heap_retention::Thresholds last = heap_retention::for_budget(~std::uint64_t{0}, 16);
  for (std::uint64_t b = 4096 * kMiB; b > 0; b /= 2) {
    const heap_retention::Thresholds t = heap_retention::for_budget(b, 16);
    EXPECT_LE(t.mmap_bytes, last.mmap_bytes) << b;
    EXPECT_LE(t.trim_bytes, last.trim_bytes) << b;
    last = t;
  }
}

// Applying records what it asked for; with the C library's allocator in use it takes both
// settings, and a freed block of a tile's size is served again from the same pages, with no
// fresh page faulted in. Under AddressSanitizer the sanitizer's allocator ignores them, and
// applying is harmless.
TEST(HeapRetention, AFreedTileSizedBlockIsServedAgainWithoutFreshPages) {
  struct Restore {
    ~Restore() { (void)heap_retention::apply(0); }
  } restore;
  const bool taken = heap_retention::apply(512 * kMiB);
  const unsigned heaps = std::max(std::thread::hardware_concurrency(), 1u) + 1;
  EXPECT_EQ(heap_retention::applied(), heap_retention::for_budget(512 * kMiB, heaps));
  (void)heap_retention::apply(16 * kMiB);
  EXPECT_EQ(heap_retention::applied(), heap_retention::for_budget(16 * kMiB, heaps));
  if (address_sanitizer_linked()) return;
  EXPECT_TRUE(taken);
  ASSERT_TRUE(heap_retention::apply(512 * kMiB));
  // A 1 MiB window with a few rows of margin, as a tile-route filter reads.
  constexpr std::size_t kBytes = std::size_t{1} << 20 | 4096 * 3;
  void* first = std::malloc(kBytes);
  ASSERT_NE(first, nullptr);
  std::memset(first, 1, kBytes);
  std::free(first);
  rusage before{};
  getrusage(RUSAGE_THREAD, &before);
  void* again = std::malloc(kBytes);
  ASSERT_NE(again, nullptr);
  std::memset(again, 2, kBytes);
  rusage after{};
  getrusage(RUSAGE_THREAD, &after);
  std::free(again);
  EXPECT_EQ(again, first);
  // A fresh block of this size would fault in its 259 pages.
  EXPECT_LT(after.ru_minflt - before.ru_minflt, 8);
}

}  // namespace
}  // namespace brevanto
