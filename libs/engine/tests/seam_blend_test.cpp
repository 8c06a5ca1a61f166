// Seam blending of placed images: the claiming order, a hard cut with one band on a canvas
// 16 pixels high against a blend across the seam on one 17 high, 32-bit values that are
// never clamped, and layers that keep their own pixels outside their masks.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/commands/photo/seam_blend.hpp"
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

}  // namespace seam_blend_test
}  // namespace brevanto
