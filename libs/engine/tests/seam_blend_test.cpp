// Seam blending of placed images: the claiming order, a hard cut with one band on a canvas
// 16 pixels high against a blend across the seam on one 17 high, 32-bit values that are
// never clamped, and layers that keep their own pixels outside their masks.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/commands/photo_merge/seam_blend.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace seam_blend_test {

constexpr PixelFormat kF32{ColorMode::Rgb, SampleType::F32, true};

Surface filled(const Rect& r, float v) {
  Surface s(kF32);
  s.fill_rect(r, std::array<float, 4>{v, v, v, 1.0f});
  return s;
}

TEST(SeamBlend, OrderStartsAtTheAnchorThenNearestFirst) {
  const std::vector<Surface> s{filled(Rect{0, 0, 10, 10}, 0.5f), filled(Rect{100, 0, 110, 10}, 0.5f),
                               filled(Rect{40, 0, 50, 10}, 0.5f), filled(Rect{40, 0, 50, 10}, 0.5f)};
  EXPECT_EQ(photo_cmds::seam_order(s, 1), (std::vector<std::size_t>{1, 2, 3, 0}));
  // Beyond the last surface: distances from the last one, nobody forced first.
  EXPECT_EQ(photo_cmds::seam_order(s, 9), (std::vector<std::size_t>{2, 3, 0, 1}));
}

TEST(SeamBlend, OneBandCutsHardAndMoreBandsBlendWithoutClamping) {
  for (const std::int32_t h : {16, 17}) {
    const Rect canvas{0, 0, 80, h};
    const std::vector<Surface> s{filled(Rect{0, 0, 50, h}, 0.2f), filled(Rect{30, 0, 80, h}, 1.6f)};
    const std::vector<std::size_t> order{0, 1};
    auto b = photo_cmds::seam_blend(s, canvas, order, true, false, std::nullopt);
    ASSERT_TRUE(b);
    const auto c = b->composite.read_region(canvas);
    bool between = false, above_one = false;
    for (std::size_t p = 0; p < c.size() / 4; ++p) {
      const float v = c[p * 4];
      if (v != 0.2f && v != 1.6f) between = true;
      if (v > 1.0f) above_one = true;
      EXPECT_EQ(c[p * 4 + 3], 1.0f);
    }
    EXPECT_EQ(between, h > 16) << h;
    EXPECT_TRUE(above_one) << "32-bit values are not clamped";
    // Each layer keeps its own pixels where its mask hides it.
    const auto mask0 = b->layers[0].second.read_region(Rect{0, 0, 50, h});
    const auto px0 = b->layers[0].first.read_region(Rect{0, 0, 50, h});
    for (std::size_t p = 0; p < mask0.size(); ++p)
      if (mask0[p] < 0.5f) EXPECT_EQ(px0[p * 4], 0.2f);
  }
}

// Exposure gains: a picture 1.25 times brighter is evened out; in CMYK the same gain scales
// the ink (1 - value), not the value.
TEST(SeamBlend, GainsScaleValuesAndInCmykTheInk) {
  const Rect canvas{0, 0, 120, 60};
  const auto picture = [](ColorMode mode, float gain, std::int32_t x0) {
    const PixelFormat f{mode, SampleType::F32, true};
    const std::size_t ch = f.channels();
    Surface s(f);
    std::vector<float> px(80 * 60 * ch);
    for (std::int32_t y = 0; y < 60; ++y)
      for (std::int32_t x = 0; x < 80; ++x) {
        const float v = gain * (0.3f + 0.2f * float((x + x0) % 7) / 7.0f + 0.1f * float(y % 5) / 5.0f);
        for (std::size_t c = 0; c + 1 < ch; ++c) px[(std::size_t(y) * 80 + std::size_t(x)) * ch + c] = v;
        px[(std::size_t(y) * 80 + std::size_t(x)) * ch + ch - 1] = 1.0f;
      }
    s.write_region(Rect{x0, 0, x0 + 80, 60}, px);
    return s;
  };
  const std::vector<std::size_t> order{0, 1};
  const std::vector<Surface> grey{picture(ColorMode::Grayscale, 1.0f, 0), picture(ColorMode::Grayscale, 1.25f, 40)};
  const std::vector<Surface> cmyk{picture(ColorMode::Cmyk, 1.0f, 0), picture(ColorMode::Cmyk, 1.25f, 40)};
  auto g = photo_cmds::seam_blend(grey, canvas, order, true, true, std::nullopt);
  auto c = photo_cmds::seam_blend(cmyk, canvas, order, true, true, std::nullopt);
  ASSERT_TRUE(g);
  ASSERT_TRUE(c);
  EXPECT_NEAR(g->gains[1][0] / g->gains[0][0], 1.25, 0.0125);
  EXPECT_NEAR(g->gains[1][0], c->gains[1][0], 1e-6f);
  // Where the second picture's mask hides it, its layer holds its own corrected pixels.
  const Rect right{40, 0, 120, 60};
  const auto mask = g->layers[1].second.read_region(right);
  const auto gp = g->layers[1].first.read_region(right), cp = c->layers[1].first.read_region(right);
  const auto gin = grey[1].read_region(right), cin = cmyk[1].read_region(right);
  std::size_t checked = 0;
  for (std::size_t p = 0; p < mask.size(); ++p) {
    if (mask[p] > 0.5f) continue;
    const float factor = gp[p * 2] / gin[p * 2];
    EXPECT_NEAR(cp[p * 5], 1.0f - (1.0f - cin[p * 5]) * factor, 1e-5f);
    ++checked;
  }
  EXPECT_GT(checked, 100u);
}

}  // namespace seam_blend_test
}  // namespace brevanto
