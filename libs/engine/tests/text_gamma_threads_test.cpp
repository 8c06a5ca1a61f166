// The text blending gamma: set from the colour settings on the main thread while
// compositing threads read it (the ThreadSanitizer phase runs this test).
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "compose/core/psblend.hpp"
#include "engine/commands/color/color_settings.hpp"

namespace brevanto::color_cmds {
namespace text_gamma_threads_test {

TEST(TextGammaThreads, ReadersSeeOnlyValuesTheSettingsGave) {
  std::latch start(2);
  std::atomic<bool> done{false};
  std::atomic<int> odd{0};
  std::thread reader([&] {
    start.arrive_and_wait();
    while (!done.load()) {
      const float g = psblend::text_gamma();
      if (g != 1.0f && g != 2.2f && g != 1.45f && g != 1.8f) odd.fetch_add(1);
    }
  });
  start.arrive_and_wait();
  ColorSettings s;
  for (int i = 0; i < 20000; ++i) {
    s.blend_text_gamma = i % 4 == 0 ? 5.0f : i % 4 == 1 ? 0.1f : i % 4 == 2 ? 1.8f : 1.45f;
    apply_text_gamma(s);
  }
  done.store(true);
  reader.join();
  EXPECT_EQ(odd.load(), 0);
  psblend::set_text_gamma(psblend::kDefaultTextGamma);
}

}  // namespace text_gamma_threads_test
}  // namespace brevanto::color_cmds
