// The test fixtures' random floats against the standard distributions they stand for.
#include "base/testing/unit_draw.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace brevanto {
namespace unit_draw_test {

TEST(UnitDraw, DrawsAreTheStandardDistributions) {
  for (const std::uint32_t seed : {1u, 77u, 7000u, 66101u}) {
    std::mt19937 ours(seed), theirs(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int i = 0; i < 200000; ++i)
      ASSERT_EQ(testing::unit_draw(ours), u(theirs)) << "seed " << seed << ", draw " << i;
  }
  // Ranges of other widths and offsets, the draws of each range interleaved on one engine.
  struct Range {
    float a, b;
  };
  const Range ranges[] = {{-0.25f, 1.25f}, {-1.0f, 1.0f}, {0.1f, 0.9f}, {-50.0f, 150.0f}, {3.0f, 3.0f}};
  std::mt19937 ours(5), theirs(5);
  for (int i = 0; i < 40000; ++i)
    for (const Range& r : ranges)
      ASSERT_EQ(testing::uniform_draw(ours, r.a, r.b), std::uniform_real_distribution<float>(r.a, r.b)(theirs))
          << "[" << r.a << ", " << r.b << "), draw " << i;
  // The engine's largest words round up to 2^32 in float: the draw stays below 1.
  struct Top {
    using result_type = std::uint32_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xFFFFFFFFu; }
    result_type operator()() { return 0xFFFFFFFFu; }
  } top;
  EXPECT_EQ(testing::unit_draw(top), std::uniform_real_distribution<float>(0.0f, 1.0f)(top));
  EXPECT_EQ(testing::unit_draw(top), std::nextafter(1.0f, 0.0f));
  EXPECT_EQ(testing::uniform_draw(top, -0.25f, 1.25f), std::uniform_real_distribution<float>(-0.25f, 1.25f)(top));
}

}  // namespace unit_draw_test
}  // namespace brevanto
