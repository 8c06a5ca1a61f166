// The English dictionary's first use from several threads at once: every caller gets the
// one dictionary, built once, and checks and suggests beside the others without a lock
// (the ThreadSanitizer pass runs this file).
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "text/spell/spell.hpp"

namespace brevanto::text::spell {
namespace {

TEST(SpellThreads, FirstUseFromEightThreads) {
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<const Dictionary*> seen(kThreads, nullptr);
  std::atomic<int> accepted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      const Dictionary& d = Dictionary::english();
      seen[t] = &d;
      accepted += d.check("house") && !d.check("hosue");
      if (d.suggest("hosue", 3).empty()) accepted -= 100;
      accepted += d.misspellings("the hosue is big").size() == 1;
    });
  }
  for (std::thread& th : threads) th.join();
  for (const Dictionary* d : seen) EXPECT_EQ(d, &Dictionary::english());
  EXPECT_EQ(accepted.load(), 2 * kThreads);
}

}  // namespace
}  // namespace brevanto::text::spell
