// Histogram spans: equal curves give one grey quad; crossing curves split the span and
// swap the channel order; colours by coverage.
#include <gtest/gtest.h>

#include "interface/kit/widgets/rgb_histogram.hpp"

namespace brevanto::interface {
namespace widgets_rgb_histogram_test {

using rgb_histogram::Mesh;

TEST(RgbHistogram, EqualCurvesGiveOneGreyQuad) {
  Mesh m;
  rgb_histogram::span(m, 10, 20, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, 200, 0, 100);
  ASSERT_EQ(m.vertices.size(), 4u);
  ASSERT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(m.vertices[0].pos, (ui::Vec2{10, 100}));
  EXPECT_EQ(m.vertices[1].pos, (ui::Vec2{10, 50}));
  EXPECT_EQ(m.vertices[2].pos, (ui::Vec2{20, 50}));
  EXPECT_EQ(m.vertices[3].pos, (ui::Vec2{20, 100}));
  EXPECT_EQ(m.vertices[0].color, (ui::Color32{60, 60, 60, 77}));
}

TEST(RgbHistogram, CrossingCurvesSplitAndSwapOrder) {
  Mesh m;
  // Red rises from 0.2 to 0.8, green falls from 0.6 to 0.4: they cross at u = 0.5 (x = 15); blue 0.
  rgb_histogram::span(m, 0, 30, {0.2f, 0.6f, 0.0f}, {0.8f, 0.4f, 0.0f}, 255, 0, 100);
  // Two sub-spans, each with two quads (blue adds nothing).
  ASSERT_EQ(m.vertices.size(), 16u);
  const std::uint8_t c = 77;  // 255 * 0.3 rounded
  // First sub-span: red is lower (red+green together, then green alone).
  EXPECT_EQ(m.vertices[0].color, (ui::Color32{c, c, 0, 77}));
  EXPECT_EQ(m.vertices[4].color, (ui::Color32{0, c, 0, 77}));
  EXPECT_NEAR(m.vertices[2].pos.x, 15.0f, 1e-4);
  // Second sub-span: green is lower, red alone on top.
  EXPECT_EQ(m.vertices[8].color, (ui::Color32{c, c, 0, 77}));
  EXPECT_EQ(m.vertices[12].color, (ui::Color32{c, 0, 0, 77}));
}

TEST(RgbHistogram, FlatZeroAndHostileHeightsAddNothingBroken) {
  Mesh m;
  rgb_histogram::span(m, 0, 10, {0, 0, 0}, {0, 0, 0}, 255, 0, 100);
  EXPECT_TRUE(m.vertices.empty());
  rgb_histogram::span(m, 0, 10, {NAN, 1, 0}, {INFINITY, 0, 0}, 255, 0, 100);
  for (std::uint32_t i : m.indices) EXPECT_LT(i, m.vertices.size());
}

}  // namespace widgets_rgb_histogram_test
}  // namespace brevanto::interface
