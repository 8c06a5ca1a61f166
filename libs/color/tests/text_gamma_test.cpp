// The text blending gamma: set on one thread while compositing threads read it (the
// ThreadSanitizer phase runs this test).
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <limits>
#include <thread>
#include <vector>

#include "color/blend.hpp"

namespace brevanto::blend {
namespace text_gamma_test {

TEST(TextGammaThreads, ReadersSeeOnlyValuesTheSetterGave) {
  // Each setting and the value it gives.
  const float given[] = {5.0f, 0.1f, 1.8f, std::numeric_limits<float>::quiet_NaN()};
  const float gives[] = {2.2f, 1.0f, 1.8f, kDefaultTextGamma};
  constexpr int kReaders = 2;
  std::latch start(kReaders + 1);
  std::atomic<bool> done{false};
  std::atomic<int> odd{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&] {
      start.arrive_and_wait();
      while (!done.load()) {
        const float g = text_gamma();
        if (g != gives[0] && g != gives[1] && g != gives[2] && g != gives[3]) odd.fetch_add(1);
      }
    });
  }
  start.arrive_and_wait();
  for (int i = 0; i < 20000; ++i) set_text_gamma(given[i % 4]);
  done.store(true);
  for (auto& th : readers) th.join();
  EXPECT_EQ(odd.load(), 0);
  for (int i = 0; i < 4; ++i) {
    set_text_gamma(given[i]);
    EXPECT_EQ(text_gamma(), gives[i]) << given[i];
  }
  set_text_gamma(kDefaultTextGamma);
}

}  // namespace text_gamma_test
}  // namespace brevanto::blend
