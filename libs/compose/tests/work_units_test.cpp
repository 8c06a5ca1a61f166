/*
 * Checks how work is split over threads: the thread budget, the paired slices given to each unit,
 * and the fill and coverage helpers. The par_units tests mostly go through run, which marks each
 * element it is handed and returns the units in order. Processor counts are overridden within a
 * scope, so expected budgets do not depend on the machine.
 */
#include "compose/effects/work_units.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace brevanto::effects {
namespace work_units_test {
TEST(ThreadBudget, SmallWorkStaysOnTheCallingThread) {
  ScopedProcessorCount procs(8);
  EXPECT_EQ(thread_budget(0, kPixelThreadThreshold), 1u);
  EXPECT_EQ(thread_budget(65'535, kPixelThreadThreshold), 1u);
  // The threshold is inclusive: 256 * 256 = 65,536 values already use all 8 processors, one value
  // fewer uses none but the caller.
  EXPECT_EQ(thread_budget(256 * 256, kPixelThreadThreshold), 8u);
  EXPECT_EQ(thread_budget(2'047, kEdgeThreadThreshold), 1u);
  EXPECT_EQ(thread_budget(2'048, kEdgeThreadThreshold), 8u);
}

TEST(ThreadBudget, AtMostSixteenAndOneWhenUnknown) {
  {
    ScopedProcessorCount procs(64);
    EXPECT_EQ(thread_budget(1'000'000, kPixelThreadThreshold), 16u);
  }
  {
    // A reported count of 0 must be read as one processor, or the budget would be zero threads.
    ScopedProcessorCount procs(0);
    EXPECT_EQ(processors_available(), 1u);
    EXPECT_EQ(thread_budget(1'000'000, kPixelThreadThreshold), 1u);
  }
  EXPECT_GE(processors_available(), 1u);
}

// Records every unit the body sees with the slices it was handed.
struct Seen {
  std::size_t unit;
  std::size_t a_begin, a_len, b_begin, b_len;
  // Units finish in any order across threads, so records are sorted by unit before they are
  // compared.
  bool operator<(const Seen& o) const { return unit < o.unit; }
};

std::vector<Seen> run(std::size_t len_a, std::size_t ua, std::size_t len_b, std::size_t ub,
                      std::size_t budget, std::set<std::thread::id>* threads = nullptr,
                      std::atomic<int>* inits = nullptr) {
  std::vector<int> a(len_a), b(len_b);
  std::mutex lock;
  std::vector<Seen> seen;
  par_units(std::span<int>(a), ua, std::span<int>(b), ub, budget,
            [inits] {
              if (inits) ++*inits;
              return NoScratch{};
            },
            [&](NoScratch&, std::size_t unit, std::span<int> sa, std::span<int> sb) {
              // The increments need no lock because no two units share an element; an overlap
              // would show up below as a count other than 1.
              for (int& v : sa) ++v;
              for (int& v : sb) ++v;
              // Guards both the record list and the thread set, which all workers share.
              std::lock_guard g(lock);
              // An empty slice has no useful data pointer, so its start is recorded as the list
              // length.
              seen.push_back({unit, sa.empty() ? len_a : std::size_t(sa.data() - a.data()),
                              sa.size(),
                              sb.empty() ? len_b : std::size_t(sb.data() - b.data()), sb.size()});
              if (threads) threads->insert(std::this_thread::get_id());
            });
  // Every element of both lists belongs to exactly one unit.
  for (int v : a) EXPECT_EQ(v, 1);
  // The first list sets the number of units, so elements of the second beyond units * ub stay 0.
  for (std::size_t i = 0; i < b.size(); ++i)
    EXPECT_EQ(b[i], i < (seen.size()) * ub ? 1 : 0) << i;
  std::sort(seen.begin(), seen.end());
  return seen;
}

TEST(ParUnits, EveryUnitRunsOnceWithItsSlicesForAnyBudget) {
  struct Case {
    std::size_t len_a, ua, len_b, ub;
  };
  for (Case c : {Case{100, 7, 30, 2}, Case{1000, 1, 1000, 1}, Case{5, 10, 0, 1},
                 Case{257, 16, 257 * 3, 48}, Case{3, 1, 2, 1}}) {
    for (std::size_t budget : {1u, 2u, 3u, 16u}) {
      std::vector<Seen> seen = run(c.len_a, c.ua, c.len_b, c.ub, budget);
      // Rounds up: 100 elements in units of 7 give 106 / 7 = 15 units, the last holding 100 - 98 =
      // 2.
      const std::size_t units = (c.len_a + c.ua - 1) / c.ua;
      ASSERT_EQ(seen.size(), units);
      for (std::size_t u = 0; u < units; ++u) {
        EXPECT_EQ(seen[u].unit, u);
        EXPECT_EQ(seen[u].a_begin, u * c.ua);
        EXPECT_EQ(seen[u].a_len, std::min(c.ua, c.len_a - u * c.ua));
        // Clamped so that the unsigned subtraction below cannot wrap. With 3 units over a second
        // list of 2, unit 2 starts at 2 and gets an empty slice.
        const std::size_t b_begin = std::min(u * c.ub, c.len_b);
        EXPECT_EQ(seen[u].b_len, std::min(c.ub, c.len_b - b_begin));
        if (seen[u].b_len > 0) {
          EXPECT_EQ(seen[u].b_begin, b_begin);
        }
      }
    }
  }
}

TEST(ParUnits, EmptyOrSingleUnitStaysOnTheCallingThread) {
  std::set<std::thread::id> threads;
  std::atomic<int> inits{0};
  // With no units, not even the scratch may be made.
  EXPECT_TRUE(run(0, 4, 0, 4, 16, &threads, &inits).empty());
  EXPECT_TRUE(threads.empty());
  EXPECT_EQ(inits.load(), 0);

  run(5, 10, 5, 10, 16, &threads, &inits);
  EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
  EXPECT_EQ(inits.load(), 1);
}

TEST(ParUnits, ScratchIsMadeOncePerWorker) {
  std::atomic<int> inits{0};
  std::set<std::thread::id> threads;
  run(10'000, 1, 0, 1, 4, &threads, &inits);
  EXPECT_GE(inits.load(), 1);
  // Only bounds are checked, as the number of workers that get a unit depends on scheduling.
  EXPECT_LE(inits.load(), 4);
  EXPECT_LE(threads.size(), 4u);
}

TEST(ParUnits, AFailingUnitFailsTheWholeCall) {
  std::vector<int> a(1000);
  auto call = [&] {
    par_units(std::span<int>(a), 1, std::span<int>(), 1, 8, [] { return NoScratch{}; },
              [](NoScratch&, std::size_t unit, std::span<int>, std::span<int>) {
                if (unit == 500) throw std::runtime_error("unit failed");
              });
  };
  // The exception may arise on a worker thread and must still reach the caller.
  EXPECT_THROW(call(), std::runtime_error);
}

TEST(ParFill, FillsEveryElementAlikeOnOneAndSixteenThreads) {
  auto f = [](std::size_t i) { return static_cast<float>(i * 7 % 13) + 0.5f; };
  // With rows of 333, a length of 70,001 leaves a last row of 71, and a length of 1 is shorter
  // than one row.
  for (std::size_t len : {0u, 1u, 1000u, 70'001u}) {
    std::vector<float> one, many;
    {
      ScopedProcessorCount procs(1);
      one = par_fill<float>(len, 333, f);
    }
    {
      ScopedProcessorCount procs(16);
      many = par_fill<float>(len, 333, f);
    }
    ASSERT_EQ(one.size(), len);
    for (std::size_t i = 0; i < len; ++i) ASSERT_EQ(one[i], f(i));
    EXPECT_EQ(one, many);
  }
  // A zero row length means rows of one element.
  EXPECT_EQ(par_fill<float>(3, 0, f), (std::vector<float>{f(0), f(1), f(2)}));
}

TEST(Covered, AppliesThePredicateToEachPixel) {
  // The second value equals the threshold, so the two predicates must disagree on it; 0.001 lies
  // below it and 0.003 above.
  Map m{{0.0f, kCovered, 0.5f, 1.0f, 0.001f, 0.003f}, 3, 2};
  EXPECT_EQ(covered(m, [](float c) { return c > kCovered; }),
            (std::vector<std::uint8_t>{0, 0, 1, 1, 0, 1}));
  EXPECT_EQ(covered(m, [](float c) { return c <= kCovered; }),
            (std::vector<std::uint8_t>{1, 1, 0, 0, 1, 0}));
}

}  // namespace
}  // namespace brevanto::effects
