// The tests' unit draw and its ranges against std::uniform_real_distribution<float>.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>

#include "base/testing/unit_draw.hpp"

namespace brevanto {
namespace unit_draw_test {

TEST(UnitDraw, DrawsAreTheStandardDistributions) {
  for (const std::uint32_t seed : {1u, 77u, 7000u}) {
    std::mt19937 ours(seed), theirs(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int i = 0; i < 200000; ++i)
      ASSERT_EQ(testing::unit_draw(ours), u(theirs)) << "seed " << seed << ", draw " << i;
  }
  // The engine's largest words round up to 2^32 in float: the draw stays below 1.
  struct Top {
    using result_type = std::uint32_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xFFFFFFFFu; }
    result_type operator()() { return 0xFFFFFFFFu; }
  } top;
  EXPECT_EQ(testing::unit_draw(top), std::uniform_real_distribution<float>(0.0f, 1.0f)(top));
  EXPECT_EQ(testing::unit_draw(top), std::nextafter(1.0f, 0.0f));
  EXPECT_EQ(testing::UniformFloat(-0.25f, 1.25f)(top), std::uniform_real_distribution<float>(-0.25f, 1.25f)(top));
}

TEST(UnitDraw, RangesAreTheStandardDistributions) {
  // The ranges the random fixtures use: the unit, ranges inside it, past it on both sides,
  // negative, wide, and empty.
  const std::pair<float, float> ranges[] = {{0.0f, 1.0f},        {0.6f, 1.0f},   {-0.05f, 1.05f},
                                            {-2.0f, 3.0f},       {0.0f, 10.0f},  {-3.0e5f, 3.0e5f},
                                            {-0.45f / 255, 0.45f / 255}, {0.5f, 0.5f}};
  for (const auto& [a, b] : ranges)
    for (const unsigned seed : {1u, 61u, 9000u}) {
      std::mt19937 ours(seed), theirs(seed);
      const testing::UniformFloat u(a, b);
      std::uniform_real_distribution<float> want(a, b);
      for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(u(ours), want(theirs)) << a << ".." << b << ", seed " << seed << ", draw " << i;
    }
  std::mt19937 ours(3), theirs(3);
  const testing::UniformFloat unit;
  std::uniform_real_distribution<float> want;
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(unit(ours), want(theirs));
}

}  // namespace unit_draw_test
}  // namespace brevanto
