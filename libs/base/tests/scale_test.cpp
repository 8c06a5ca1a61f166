// The test size setting: how BREVANTO_TEST_SCALE is read, how counts shrink with it, and
// which cases of a list or a table survive a reduced scale.
#include "base/testing/scale.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

namespace brevanto {
namespace scale_test {

TEST(TestScale, ParsesANumberInTheUnitIntervalAndFallsBackToOne) {
  struct Case {
    const char* text;
    double want;
  };
  const Case cases[] = {
      {nullptr, 1.0},  // unset
      {"0.25", 0.25},   {"1", 1.0},      {"1.0", 1.0},      {"0.5", 0.5},    {"1e-1", 0.1},
      {"2.5E-1", 0.25}, {"1e-300", 1e-300},
      // Out of range: zero, negative, above one.
      {"0", 1.0},       {"0.0", 1.0},    {"-0", 1.0},       {"-0.25", 1.0},  {"1.0000001", 1.0},
      {"4", 1.0},       {"1e300", 1.0},
      // Not a number text, or one with anything around it.
      {"", 1.0},        {"abc", 1.0},    {"0.25x", 1.0},    {" 0.25", 1.0},  {"0.25 ", 1.0},
      {"+0.25", 1.0},   {"0x0.4", 1.0},  {"0,25", 1.0},     {".", 1.0},      {"nan", 1.0},
      {"inf", 1.0},     {"-inf", 1.0},   {"1e", 1.0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(testing::parse_test_scale(c.text), c.want) << (c.text ? c.text : "(unset)");
}

TEST(TestScale, IsTheEnvironmentSettingReadOnce) {
  const double want = testing::parse_test_scale(std::getenv("BREVANTO_TEST_SCALE"));
  EXPECT_EQ(testing::test_scale(), want);
  EXPECT_GT(testing::test_scale(), 0.0);
  EXPECT_LE(testing::test_scale(), 1.0);
  EXPECT_EQ(testing::scaled(1000), testing::scaled(1000, 1, want));
  EXPECT_EQ(testing::scaled(1000), static_cast<std::size_t>(std::llround(1000 * want)));
}

TEST(TestScale, ScaledRoundsToNearestAndKeepsTheFloor) {
  struct Case {
    std::size_t n, at_least;
    double scale;
    std::size_t want;
  };
  const Case cases[] = {
      {60, 1, 1.0, 60},   {60, 1, 0.25, 15}, {10, 1, 0.25, 3},  // 2.5 rounds up
      {9, 1, 0.25, 2},    {1, 1, 0.25, 1},   {3, 1, 0.1, 1},    // 0.3 rounds to 0, kept at 1
      {120, 50, 0.25, 50}, {120, 50, 1.0, 120}, {0, 0, 0.25, 0}, {0, 1, 1.0, 1},
      {1'000'000, 1, 0.25, 250'000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(testing::scaled(c.n, c.at_least, c.scale), c.want)
        << c.n << " at least " << c.at_least << " scale " << c.scale;
}

TEST(TestScale, KeepCaseTakesEveryKthCaseFromTheOffset) {
  const auto kept = [](std::size_t n, std::size_t offset, double scale) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < n; ++i)
      if (testing::keep_case(i, offset, scale)) out.push_back(i);
    return out;
  };
  using V = std::vector<std::size_t>;
  EXPECT_EQ(kept(5, 0, 1.0), (V{0, 1, 2, 3, 4}));
  EXPECT_EQ(kept(5, 3, 1.0), (V{0, 1, 2, 3, 4}));
  EXPECT_EQ(kept(10, 0, 0.25), (V{0, 4, 8}));
  EXPECT_EQ(kept(10, 1, 0.25), (V{3, 7}));
  EXPECT_EQ(kept(10, 0, 0.3), (V{0, 3, 6, 9}));  // 1 / 0.3 rounds to 3
  EXPECT_EQ(kept(10, 0, 0.6), (V{0, 2, 4, 6, 8}));
  EXPECT_EQ(kept(10, 0, 0.8), kept(10, 0, 1.0));
  EXPECT_EQ(kept(3, 0, 1e-300), (V{0}));  // the first case always runs
  // Over consecutive offsets every case runs exactly once.
  std::vector<int> runs(10, 0);
  for (std::size_t offset = 0; offset < 4; ++offset)
    for (std::size_t i : kept(10, offset, 0.25)) ++runs[i];
  EXPECT_EQ(runs, std::vector<int>(10, 1));
}

TEST(TestScale, CoveringPairsKeepEveryRowAndColumn) {
  struct Case {
    std::size_t a, b;
    double scale;
    std::size_t want;  // pairs kept
  };
  const Case cases[] = {
      {8, 3, 1.0, 24},  {8, 3, 0.25, 8},  {3, 8, 0.25, 8},   {10, 12, 0.25, 30}, {4, 7, 0.5, 14},
      {5, 5, 0.9, 23},  {1, 5, 0.25, 5},  {6, 1, 0.25, 6},   {1, 1, 0.25, 1},    {7, 4, 1e-9, 7},
      {0, 3, 0.25, 0},  {3, 0, 1.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " x " << c.b << " at " << c.scale);
    const auto got = testing::covering_pairs(c.a, c.b, c.scale);
    ASSERT_EQ(got.size(), c.want);
    std::set<std::size_t> rows, columns;
    for (std::size_t k = 0; k < got.size(); ++k) {
      const auto [i, j] = got[k];
      ASSERT_LT(i, c.a);
      ASSERT_LT(j, c.b);
      if (k > 0) {
        ASSERT_LT(got[k - 1], got[k]);  // row-major order, no pair twice
      }
      rows.insert(i);
      columns.insert(j);
    }
    if (c.want > 0) {
      EXPECT_EQ(rows.size(), c.a);
      EXPECT_EQ(columns.size(), c.b);
    }
  }
  // At scale 1 the whole table, in the order of two nested loops.
  std::vector<std::pair<std::size_t, std::size_t>> all;
  for (std::size_t i = 0; i < 8; ++i)
    for (std::size_t j = 0; j < 3; ++j) all.emplace_back(i, j);
  EXPECT_EQ(testing::covering_pairs(8, 3, 1.0), all);
}

}  // namespace scale_test
}  // namespace brevanto
