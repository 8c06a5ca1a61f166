// The data-parallel driver: coverage of every index, isolation of nested loops, settings
// carried into tasks, concurrency taken from the arena, failures reaching the caller.
// Meant to run under ThreadSanitizer too: bodies write plain memory that the caller reads.
#include "base/parallel.hpp"

#include <gtest/gtest.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace brevanto {
namespace parallel_test {

// A setting of this test, carried by every loop: a level (the word) and an object.
thread_local int t_level = 0;
thread_local std::shared_ptr<const int> t_object;

const bool kLevelCarried = parallel::carry_thread_setting(
    {[] {
       return parallel::CarriedValue{static_cast<std::uint64_t>(t_level),
                                     std::static_pointer_cast<const void>(t_object)};
     },
     [](const parallel::CarriedValue& v) {
       t_level = static_cast<int>(v.word);
       t_object = std::static_pointer_cast<const int>(v.object);
     }});

class ScopedLevel {
 public:
  ScopedLevel(int level, std::shared_ptr<const int> object)
      : level_(t_level), object_(std::move(object)) {
    t_level = level;
    std::swap(t_object, object_);
  }
  ~ScopedLevel() {
    t_level = level_;
    t_object = object_;
  }
  ScopedLevel(const ScopedLevel&) = delete;
  ScopedLevel& operator=(const ScopedLevel&) = delete;

 private:
  int level_;
  std::shared_ptr<const int> object_;
};

TEST(Parallel, EveryIndexRunsExactlyOnceForAnyGrainAndArena) {
  struct Case {
    std::size_t n, grain;
  };
  const Case cases[] = {{0, 1}, {1, 1}, {1, 0}, {7, 0}, {7, 7}, {8, 7}, {1000, 1},
                        {1000, 3}, {1000, 999}, {100'000, 64}};
  for (int threads : {1, 4}) {
    tbb::task_arena arena(threads);
    for (const Case& c : cases) {
      // Plain (non-atomic) counts: each index is written by one task only.
      std::vector<int> hits(c.n, 0);
      std::atomic<std::size_t> calls{0};
      arena.execute([&] {
        parallel::for_ranges(c.n, c.grain, [&](std::size_t begin, std::size_t end) {
          ASSERT_LT(begin, end);
          ASSERT_LE(end, c.n);
          for (std::size_t i = begin; i < end; ++i) ++hits[i];
          calls.fetch_add(1, std::memory_order_relaxed);
        });
      });
      for (std::size_t i = 0; i < c.n; ++i) {
        ASSERT_EQ(hits[i], 1) << "n " << c.n << " grain " << c.grain << " index " << i;
      }
      if (c.n == 0) {
        EXPECT_EQ(calls.load(), 0u);
      }
      // Work no larger than the grain is one call.
      if (c.n > 0 && c.n <= std::max<std::size_t>(c.grain, 1)) {
        EXPECT_EQ(calls.load(), 1u);
      }
    }
  }
}

TEST(Parallel, WorkWithinTheGrainStaysOnTheCallingThread) {
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::thread::id> seen(100);
  parallel::for_each_index(100, 100, [&](std::size_t i) { seen[i] = std::this_thread::get_id(); });
  for (const std::thread::id& id : seen) EXPECT_EQ(id, caller);
}

TEST(Parallel, ForEachIndexWritesEveryElement) {
  std::vector<std::size_t> out(50'000, 0);
  parallel::for_each_index(out.size(), 16, [&](std::size_t i) { out[i] = i * 3 + 1; });
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i * 3 + 1);
}

// A thread that waits for an inner loop must not start another outer iteration: with
// isolation no thread ever enters an outer body while it is inside one.
TEST(Parallel, NestedLoopsAreIsolated) {
  thread_local int inside_outer = 0;
  std::atomic<int> reentered{0};
  std::vector<std::vector<int>> cells(128, std::vector<int>(32, 0));
  tbb::task_arena arena(4);
  arena.execute([&] {
    parallel::for_each_index(cells.size(), 1, [&](std::size_t o) {
      if (inside_outer != 0) reentered.fetch_add(1);
      ++inside_outer;
      parallel::for_each_index(cells[o].size(), 1, [&](std::size_t i) {
        volatile int spin = 0;
        for (int k = 0; k < 20'000; ++k) spin = spin + k;
        cells[o][i] += 1;
      });
      --inside_outer;
    });
  });
  EXPECT_EQ(reentered.load(), 0);
  for (const auto& row : cells)
    for (int v : row) ASSERT_EQ(v, 1);
}

TEST(Parallel, SettingsTravelIntoTasksAndTaskThreadsGetTheirOwnBack) {
  ASSERT_TRUE(kLevelCarried);
  tbb::task_arena arena(4);
  const auto object = std::make_shared<const int>(42);
  std::vector<int> levels(4096, -1), objects(4096, -1), inner(4096, -1);
  arena.execute([&] {
    const ScopedLevel scope(7, object);
    parallel::for_each_index(levels.size(), 1, [&](std::size_t i) {
      levels[i] = t_level;
      objects[i] = t_object ? *t_object : 0;
      // A task that changes the setting hands its own value to its inner loop.
      if (i % 512 == 0) {
        const ScopedLevel nested(8, nullptr);
        parallel::for_each_index(512, 1, [&](std::size_t j) {
          inner[i + j] = t_level * (t_object ? 100 : 1);
        });
      }
    });
  });
  for (std::size_t i = 0; i < levels.size(); ++i) {
    ASSERT_EQ(levels[i], 7) << i;
    ASSERT_EQ(objects[i], 42) << i;
    ASSERT_EQ(inner[i], 8) << i;
  }
  // Every thread of the arena is back at its own value once the loop is over (the raw
  // pool loop here reads what the threads hold between tasks).
  std::vector<int> after(4096, -1);
  arena.execute([&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, after.size(), 1),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        for (std::size_t i = r.begin(); i != r.end(); ++i)
                          after[i] = t_level + (t_object ? 1000 : 0);
                      });
  });
  for (int v : after) ASSERT_EQ(v, 0);
  EXPECT_EQ(t_level, 0);
  EXPECT_EQ(t_object, nullptr);
  EXPECT_EQ(object.use_count(), 1);
}

TEST(Parallel, ConcurrencyComesFromTheArena) {
  for (int threads : {1, 3}) {
    tbb::task_arena arena(threads);
    std::size_t seen = 0;
    arena.execute([&] { seen = parallel::concurrency(); });
    EXPECT_EQ(seen, static_cast<std::size_t>(threads));
  }
  EXPECT_EQ(parallel::concurrency(),
            static_cast<std::size_t>(std::max(tbb::this_task_arena::max_concurrency(), 1)));
}

TEST(Parallel, AFailureInABodyReachesTheCallerAndSettingsAreRestored) {
  tbb::task_arena arena(4);
  arena.execute([&] {
    const ScopedLevel scope(3, nullptr);
    EXPECT_THROW(parallel::for_each_index(10'000, 1,
                                          [](std::size_t i) {
                                            if (i == 5'000) throw std::bad_alloc();
                                          }),
                 std::bad_alloc);
    EXPECT_EQ(t_level, 3);
  });
  // The pool is usable afterwards and nobody kept the failed loop's value.
  std::vector<int> after(2048, -1);
  arena.execute([&] {
    parallel::for_each_index(after.size(), 1, [&](std::size_t i) { after[i] = t_level; });
  });
  for (int v : after) ASSERT_EQ(v, 0);
}

}  // namespace parallel_test
}  // namespace brevanto
