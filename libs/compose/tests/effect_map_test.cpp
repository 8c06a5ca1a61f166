#include "compose/effects/effect_map.hpp"

#include "base/sanitizers.hpp"
#include "compose/core/buffer.hpp"

#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace brevanto::effects {
namespace effect_map_test {
Map make(std::size_t w, std::size_t h, const std::vector<float>& v) {
  return Map{FloatVector(v.begin(), v.end()), w, h};
}

TEST(EffectMap, ThresholdsAreTheNearestFloats) {
  EXPECT_EQ(kCovered, 0.0019607844f);
  EXPECT_EQ(kFullyCovered, 0.99803919f);
}

TEST(EffectMap, ZerosHasTheSizeAndNoCoverage) {
  Map m = Map::zeros(3, 2);
  EXPECT_EQ(m.width, 3u);
  EXPECT_EQ(m.height, 2u);
  EXPECT_EQ(m.values, std::vector<float>(6, 0.0f));
}

// In the sanitizer pass a map made without a fill holds NaN until its producer writes it,
// so a producer that leaves a value unwritten changes bits that the tests compare (a
// release build may find zeros there and pass by luck).
TEST(EffectMap, UnwrittenValuesAreNaNInTheSanitizerPass) {
  if (!address_sanitizer_linked()) {
    GTEST_SKIP() << "only the sanitizer pass fills unwritten values";
  }
  const Map m = Map::unwritten(3, 2);
  ASSERT_EQ(m.values.size(), 6u);
  for (float v : m.values) EXPECT_TRUE(std::isnan(v));
  FloatVector grown(2, 0.5f);
  grown.resize(5);
  EXPECT_EQ(grown[1], 0.5f);
  EXPECT_TRUE(std::isnan(grown[4]));
}

// The huge page hint on large blocks is a hint only: whatever the block's alignment and
// size, every byte inside and around the advised range keeps its value; lists of the
// unfilled allocator, which ask for the hint, given back to the heap and taken again, hold
// what is written into them.
TEST(HugePageHint, LeavesEveryByteAsItWas) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::size_t total = 20 * kMiB;
  std::vector<unsigned char> block(total);
  for (std::size_t i = 0; i < total; ++i) block[i] = static_cast<unsigned char>(i * 131 + 7);
  const std::vector<unsigned char> before = block;
  struct Case {
    std::size_t offset, bytes;
  };
  for (const Case c : {Case{0, total}, Case{1, 8 * kMiB}, Case{4095, 8 * kMiB + 3},
                       Case{3 * kMiB + 17, 9 * kMiB}, Case{5, 8 * kMiB - 1}, Case{0, 0},
                       Case{7, 1}, Case{total - 8 * kMiB, 8 * kMiB}}) {
    advise_huge_pages(block.data() + c.offset, c.bytes);
    ASSERT_TRUE(block == before) << "offset " << c.offset << ", " << c.bytes << " bytes";
  }
  advise_huge_pages(nullptr, total);
  for (std::size_t round = 0; round < 3; ++round) {
    const std::size_t n = 3 * kMiB + round;  // 12 MiB and a little more
    FloatVector filled;
    filled.resize(n, 0.25f * static_cast<float>(round + 1));
    EXPECT_EQ(std::count(filled.begin(), filled.end(), 0.25f * static_cast<float>(round + 1)),
              static_cast<std::ptrdiff_t>(n));
    filled = FloatVector();
    FloatVector written(n);
    for (std::size_t i = 0; i < n; ++i) written[i] = static_cast<float>(i % 1000);
    bool same = true;
    for (std::size_t i = 0; i < n; ++i) same = same && written[i] == static_cast<float>(i % 1000);
    EXPECT_TRUE(same) << "round " << round;
  }
}

TEST(LocalCoverage, UniformHalfCoverageBecomesFull) {
  Map m = make(4, 3, std::vector<float>(12, 0.5f));
  EXPECT_EQ(local_coverage(m).values, std::vector<float>(12, 1.0f));
}

TEST(LocalCoverage, LonePixelBecomesFull) {
  Map m = Map::zeros(5, 5);
  m.values[12] = 0.5f;
  Map want = Map::zeros(5, 5);
  want.values[12] = 1.0f;
  EXPECT_EQ(local_coverage(m), want);
}

TEST(LocalCoverage, RimKeepsItsRatioAndUncoveredValuesStay) {
  // Row: uncovered values at and below the threshold, a rim of 0.25 beside a 0.5 interior.
  const float at = kCovered;
  Map m = make(6, 1, {at, 0.001f, 0.25f, 0.5f, 0.5f, 0.125f});
  Map out = local_coverage(m);
  EXPECT_EQ(out.values, (std::vector<float>{at, 0.001f, 0.5f, 1.0f, 1.0f, 0.25f}));
}

TEST(Shifted, WholePixelShiftMovesRightAndUp) {
  const std::size_t w = 6, h = 5;
  Map m = Map::zeros(w, h);
  for (std::size_t i = 0; i < m.values.size(); ++i) m.values[i] = static_cast<float>(i + 1);
  Map s = m.shifted(3.0f, -2.0f, 0.0f);
  ASSERT_EQ(s.width, w);
  ASSERT_EQ(s.height, h);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const float got = s.values[y * w + x];
      if (x < 3 || y >= h - 2) {
        EXPECT_EQ(got, 0.0f) << x << "," << y;
      } else {
        EXPECT_EQ(got, m.values[(y + 2) * w + (x - 3)]) << x << "," << y;
      }
    }
  }
}

TEST(Shifted, ZeroShiftCopiesAndLargeShiftsFill) {
  Map m = make(3, 2, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
  EXPECT_EQ(m.shifted(0.0f, 0.0f, 0.7f), m);
  const std::vector<float> all_fill(6, 0.7f);
  struct Case {
    float dx, dy;
  };
  const float inf = std::numeric_limits<float>::infinity();
  for (Case c : {Case{3, 0}, Case{-3, 0}, Case{0, 2}, Case{0, -2}, Case{1e30f, 0},
                 Case{-1e30f, 5}, Case{inf, 0}, Case{0, -inf}}) {
    EXPECT_EQ(m.shifted(c.dx, c.dy, 0.7f).values, all_fill) << c.dx << "," << c.dy;
  }
}

TEST(Shifted, NanOffsetMovesNothing) {
  Map m = make(3, 1, {0.1f, 0.2f, 0.3f});
  EXPECT_EQ(m.shifted(std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.7f), m);
}

TEST(Shifted, FractionalShiftSamplesBilinearly) {
  Map m = make(2, 2, {1.0f, 0.0f, 0.0f, 0.0f});
  // Sample at (x - 0.5, y - 0.5): pixel (1, 1) averages the four values; (0, 0) mixes three
  // fill samples with the value 1.
  Map s = m.shifted(0.5f, 0.5f, 0.0f);
  EXPECT_EQ(s.values, (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}));
  Map t = m.shifted(0.5f, 0.0f, 1.0f);
  EXPECT_EQ(t.values, (std::vector<float>{1.0f, 0.5f, 0.5f, 0.0f}));
}

TEST(Shifted, ValuesNotMatchingTheSizeStayInBounds) {
  // Fewer values than the size: all 0, nothing written past them. More values: the first
  // width * height are shifted, the rest are 0.
  Map few = make(3, 2, {1.0f, 2.0f, 3.0f, 4.0f});
  EXPECT_EQ(few.shifted(1.0f, 0.0f, 0.5f).values, std::vector<float>(4, 0.0f));
  Map more = make(2, 1, {1.0f, 2.0f, 3.0f});
  EXPECT_EQ(more.shifted(1.0f, 0.0f, 0.5f).values, (std::vector<float>{0.5f, 1.0f, 0.0f}));
}

TEST(Shifted, EmptyMapStaysEmpty) {
  Map m = make(0, 4, {});
  Map s = m.shifted(1.0f, 1.0f, 1.0f);
  EXPECT_TRUE(s.values.empty());
  EXPECT_EQ(s.height, 4u);
}

// shifted() against its definition written out with a bounds test on every sample: the
// same bits (a NaN for a NaN) for whole, fractional, negative and out-of-range offsets, over
// maps whose values include signed zeros, NaN and infinities, with the rows read directly
// between the edge columns and through the test at them.
TEST(Shifted, EveryOffsetGivesTheBitsOfTheSampleDefinition) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> specials = {0.0f, -0.0f, 1.0f, 0.25f, nan, inf, -inf, 1e-39f};
  auto reference = [](const Map& m, float dx, float dy, float fill) {
    const float flx = std::floor(dx), fly = std::floor(dy);
    const float fx = std::isfinite(dx) ? dx - flx : 0.0f;
    const float fy = std::isfinite(dy) ? dy - fly : 0.0f;
    const auto w = static_cast<std::int64_t>(m.width), h = static_cast<std::int64_t>(m.height);
    const std::int64_t limit = std::max(w, h) + 2;
    auto whole = [&](float f) -> std::int64_t {
      if (std::isnan(f)) return 0;
      return static_cast<std::int64_t>(std::clamp(f, static_cast<float>(-limit), static_cast<float>(limit)));
    };
    const std::int64_t ix = whole(flx), iy = whole(fly);
    auto at = [&](std::int64_t u, std::int64_t v) {
      return u < 0 || v < 0 || u >= w || v >= h ? fill : m.values[static_cast<std::size_t>(v * w + u)];
    };
    std::vector<float> out(m.values.size());
    for (std::int64_t y = 0; y < h; ++y)
      for (std::int64_t x = 0; x < w; ++x) {
        const std::int64_t sx = x - ix, sy = y - iy;
        const float top = (1.0f - fx) * at(sx, sy) + fx * at(sx - 1, sy);
        const float bottom = (1.0f - fx) * at(sx, sy - 1) + fx * at(sx - 1, sy - 1);
        out[static_cast<std::size_t>(y * w + x)] = (1.0f - fy) * top + fy * bottom;
      }
    return out;
  };
  for (const auto& [w, h] : {std::pair<std::size_t, std::size_t>{13, 7}, {1, 5}, {6, 1}, {40, 3}}) {
    Map m = Map::unwritten(w, h);
    for (std::size_t i = 0; i < m.values.size(); ++i)
      m.values[i] = i % 5 == 2 ? specials[(i / 5) % specials.size()] : static_cast<float>((i * 37) % 101) / 100.0f;
    for (const float dx : {0.0f, 3.0f, -2.0f, 1.0f, -1.0f, 0.5f, -2.25f, 12.0f, 13.0f, -13.0f, 41.0f, 1e9f, -inf, nan})
      for (const float dy : {0.0f, 2.0f, -1.0f, 0.75f, 7.0f, -8.0f})
        for (const float fill : {0.0f, -0.0f, 1.0f}) {
          const Map got = m.shifted(dx, dy, fill);
          const std::vector<float> want = reference(m, dx, dy, fill);
          ASSERT_EQ(got.values.size(), want.size());
          for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_TRUE(std::bit_cast<std::uint32_t>(got.values[i]) == std::bit_cast<std::uint32_t>(want[i]) ||
                        (std::isnan(got.values[i]) && std::isnan(want[i])))
                << w << "x" << h << " shifted by " << dx << "," << dy << " fill " << fill << " at " << i
                << ": " << got.values[i] << " against " << want[i];
        }
  }
}

TEST(ParFill, FillsEveryElementAlikeOnOneAndSixteenThreads) {
  auto f = [](std::size_t i) { return static_cast<float>(i * 7 % 13) + 0.5f; };
  for (std::size_t len : {0u, 1u, 1000u, 70'001u}) {
    std::vector<float> one, many;
    {
      const tbb::global_control procs(tbb::global_control::max_allowed_parallelism, 1);
      one = par_fill<float>(len, 333, f);
    }
    {
      const tbb::global_control procs(tbb::global_control::max_allowed_parallelism, 16);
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
  Map m{{0.0f, kCovered, 0.5f, 1.0f, 0.001f, 0.003f}, 3, 2};
  EXPECT_EQ(covered(m, [](float c) { return c > kCovered; }),
            (std::vector<std::uint8_t>{0, 0, 1, 1, 0, 1}));
  EXPECT_EQ(covered(m, [](float c) { return c <= kCovered; }),
            (std::vector<std::uint8_t>{1, 1, 0, 0, 1, 0}));
}

}  // namespace
}  // namespace brevanto::effects
