// The warp preview's sample grid and cell order: one sample per 6 screen points of a patch
// (4 … 96), at most 240 an axis, and the most displaced cells drawn first.
#include "interface/tools/transform/warp_preview.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brevanto::interface::warp_preview {
namespace {

TEST(WarpPreview, SamplesFollowThePatchesOnTheScreen) {
  // 60 × 30 at zoom 2: ⌈120 / 6⌉ = 20 across, and the row takes the same patch's 20.
  const auto [us, vs] = samples(BezierMesh::identity(0, 0, 60, 30, 1, 1), 2.0);
  ASSERT_EQ(us.size(), 21u);
  ASSERT_EQ(vs.size(), 21u);
  for (std::size_t i = 0; i < us.size(); ++i) EXPECT_DOUBLE_EQ(us[i], i == 20 ? 1.0 : double(i) / 20.0) << i;
  EXPECT_EQ(vs, us);
  struct Case {
    double width, zoom;
    std::size_t samples;  // across, the final 1 included
  };
  const Case cases[] = {{1, 1, 5},     {10000, 1, 97}, {60, 0, 11},  {60, -2, 11},
                        {60, std::numeric_limits<double>::quiet_NaN(), 11}, {60, INFINITY, 11}};
  for (const Case& c : cases)
    EXPECT_EQ(samples(BezierMesh::identity(0, 0, c.width, 1, 1, 1), c.zoom).first.size(), c.samples)
        << c.width << " at " << c.zoom;
}

TEST(WarpPreview, AnAxisOfMoreThan240IsCutDown) {
  std::vector<std::uint32_t> counts{96, 96, 96};
  const std::vector<double> s = axis({0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0}, counts);
  EXPECT_EQ(counts, (std::vector<std::uint32_t>{80, 80, 80}));
  ASSERT_EQ(s.size(), 241u);
  EXPECT_DOUBLE_EQ(s[80], 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(s.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
  // Each patch keeps at least 2.
  std::vector<double> splits{0.0};
  std::vector<std::uint32_t> many(200, 4);
  for (std::size_t i = 1; i <= 200; ++i) splits.push_back(double(i) / 200.0);
  EXPECT_EQ(axis(splits, many).size(), 401u);
  EXPECT_EQ(many.front(), 2u);
  // A three-patch mesh wanting 96 each through samples.
  const auto [us, vs] = samples(BezierMesh::identity(0, 0, 30000, 10, 3, 1), 1.0);
  EXPECT_EQ(us.size(), 241u);
  EXPECT_EQ(vs.size(), 97u);
}

TEST(WarpPreview, CellsThatMovedMostAreDrawnFirst) {
  std::vector<std::array<float, 2>> rest;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) rest.push_back({float(c), float(r)});
  EXPECT_TRUE(triangle_order(rest, rest, 1).empty());
  EXPECT_TRUE(triangle_order(rest, std::vector<std::array<float, 2>>(8), 3).empty());
  // Undistorted: row-major.
  EXPECT_EQ(triangle_order(rest, rest, 3),
            (std::vector<std::uint32_t>{0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4, 3, 4, 7, 3, 7, 6, 4, 5, 8, 4, 8, 7}));
  // The bottom-right corner moved: the bottom-right cell first, the other three in order.
  std::vector<std::array<float, 2>> warped = rest;
  warped[8] = {5.0f, 6.0f};
  const std::vector<std::uint32_t> order = triangle_order(warped, rest, 3);
  ASSERT_EQ(order.size(), 24u);
  EXPECT_EQ(std::vector<std::uint32_t>(order.begin(), order.begin() + 6), (std::vector<std::uint32_t>{4, 5, 8, 4, 8, 7}));
  EXPECT_EQ(std::vector<std::uint32_t>(order.begin() + 6, order.end()),
            (std::vector<std::uint32_t>{0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4, 3, 4, 7, 3, 7, 6}));
}

}  // namespace
}  // namespace brevanto::interface::warp_preview
