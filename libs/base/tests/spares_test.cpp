// Objects lent from range to range of a loop: one holder at a time, no more objects than
// loans held at once, each returned object lent again. Meant to run under ThreadSanitizer
// too: a holder writes the object's plain memory that the next holder reads.
#include "base/spares.hpp"

#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <atomic>
#include <cstddef>
#include <set>

#include "base/parallel.hpp"

namespace brevanto {
namespace {

std::atomic<int> g_made{0};

// Counts its constructions and whether a holder has it now.
struct Counted {
  Counted() { g_made.fetch_add(1); }
  std::atomic<bool> held{false};
  std::size_t uses = 0;  // plain memory, written by every holder in turn
};

// Takes `left` loans, each held while the next is taken.
void hold_loans(parallel::Spares<Counted>& spares, int left, std::set<const Counted*>& seen, std::size_t& counted) {
  if (left == 0) return;
  const auto loan = spares.take();
  seen.insert(&*loan);
  counted += loan->uses;
  hold_loans(spares, left - 1, seen, counted);
}

TEST(Spares, EachObjectHasOneHolderAtATimeAndNoMoreAreMadeThanRunSideBySide) {
  for (const int threads : {1, 2, 4, 8}) {
    SCOPED_TRACE(threads);
    g_made = 0;
    std::atomic<int> shared{0};
    std::atomic<std::size_t> uses{0};
    {
      parallel::Spares<Counted> spares;
      tbb::task_arena arena(threads);
      arena.execute([&] {
        parallel::for_ranges(5000, 1, [&](std::size_t begin, std::size_t end) {
          const auto item = spares.take();
          if (item->held.exchange(true)) shared.fetch_add(1);
          item->uses += end - begin;
          uses.fetch_add(end - begin);
          item->held = false;
        });
      });
      EXPECT_EQ(shared.load(), 0);
      EXPECT_GE(g_made.load(), 1);
      EXPECT_LE(g_made.load(), threads);
      EXPECT_EQ(uses.load(), 5000u);
      // Every object made is on the list again: as many loans held together as were made
      // give the objects that counted every index between them, and none is made anew.
      const int made = g_made.load();
      std::set<const Counted*> seen;
      std::size_t counted = 0;
      hold_loans(spares, made, seen, counted);
      EXPECT_EQ(g_made.load(), made);
      EXPECT_EQ(seen.size(), static_cast<std::size_t>(made));
      EXPECT_EQ(counted, 5000u);
    }
  }
}

TEST(Spares, ALoopOnTheCallingThreadMakesOneObjectAndLendsItAgain) {
  g_made = 0;
  parallel::Spares<Counted> spares;
  const Counted* first = nullptr;
  for (int round = 0; round < 3; ++round)
    parallel::for_ranges(10, 10, [&](std::size_t, std::size_t) {
      const auto item = spares.take();
      if (first == nullptr) first = &*item;
      EXPECT_EQ(&*item, first);
    });
  EXPECT_EQ(g_made.load(), 1);
  // A second loan held beside the first is a new object.
  const auto a = spares.take();
  const auto b = spares.take();
  EXPECT_NE(&*a, &*b);
  EXPECT_EQ(g_made.load(), 2);
}

}  // namespace
}  // namespace brevanto
