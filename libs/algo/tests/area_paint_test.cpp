// The area compositor across tile pieces: every pixel of an area that straddles four tiles
// gets the Normal composite of its weight, tiles without a covered pixel are neither read
// nor stored, the blend mode and the kept alpha, the bucket's seed outside the rect, and the
// magic eraser's weights with and without a fill colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "algo/paint/area_paint.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace area_paint_test {

constexpr PixelFormat kF32{ColorMode::Rgb, SampleType::F32, true};

TEST(AreaPaint, CompositesEveryPieceOfAnAreaAcrossTiles) {
  Surface s(kF32);
  s.fill_rect(Rect{0, 0, 600, 600}, std::vector<float>{0, 0, 1, 1});
  const Rect area{200, 230, 530, 300};
  const area_paint::CoverageRow coverage = [](std::int32_t y, std::int32_t x0, std::int32_t x1, float* out) {
    for (std::int32_t x = x0; x < x1; ++x) out[x - x0] = ((x + y) % 3) / 2.0f;
  };
  const area_paint::PaintRow paint = [](std::int32_t, std::int32_t x0, std::int32_t x1, std::array<float, 4>* out) {
    for (std::int32_t x = x0; x < x1; ++x) out[x - x0] = {1, 0, 0, 1};
  };
  area_paint::composite_area(s, area, coverage, paint, BlendMode::Normal, false);
  for (std::int32_t y = 220; y < 310; y += 3)
    for (std::int32_t x = 190; x < 540; x += 7) {
      const float q = area.contains(x, y) ? ((x + y) % 3) / 2.0f : 0.0f;
      const std::array<float, 4> got = s.rgba(x, y);
      EXPECT_NEAR(got[0], q, 1e-6) << x << "," << y;
      EXPECT_NEAR(got[2], 1 - q, 1e-6) << x << "," << y;
      EXPECT_EQ(got[3], 1.0f);
    }
}

TEST(AreaPaint, TilesWithoutCoverageStayUnstoredAndAlphaCanBeKept) {
  Surface s(kF32);
  const area_paint::CoverageRow left_only = [](std::int32_t, std::int32_t x0, std::int32_t x1, float* out) {
    for (std::int32_t x = x0; x < x1; ++x) out[x - x0] = x < 256 ? 0.5f : 0.0f;
  };
  const area_paint::PaintRow red = [](std::int32_t, std::int32_t x0, std::int32_t x1, std::array<float, 4>* out) {
    for (std::int32_t x = x0; x < x1; ++x) out[x - x0] = {1, 0, 0, 1};
  };
  area_paint::composite_area(s, Rect{0, 0, 512, 256}, left_only, red, BlendMode::Normal, false);
  EXPECT_EQ(s.tiles.size(), 1u);
  EXPECT_EQ(s.rgba(10, 10), (std::array<float, 4>{1, 0, 0, 0.5f}));
  // Preserve alpha on transparent pixels changes the colour only; multiply of white on red
  // keeps the red.
  Surface t(kF32);
  area_paint::composite_area(t, Rect{0, 0, 4, 4}, left_only, red, BlendMode::Normal, true);
  EXPECT_EQ(t.rgba(1, 1), (std::array<float, 4>{1, 0, 0, 0}));
  const area_paint::PaintRow white = [](std::int32_t, std::int32_t x0, std::int32_t x1, std::array<float, 4>* out) {
    for (std::int32_t x = x0; x < x1; ++x) out[x - x0] = {1, 1, 1, 1};
  };
  Surface u(kF32);
  u.fill_rect(Rect{0, 0, 4, 4}, std::vector<float>{1, 0, 0, 1});
  area_paint::composite_area(u, Rect{0, 0, 4, 4}, left_only, white, BlendMode::Multiply, false);
  EXPECT_EQ(u.rgba(1, 1), (std::array<float, 4>{1, 0, 0, 1}));
}

TEST(AreaPaint, AWeightAboveOneNeverLiftsAlphaPastOne) {
  Surface s(kF32);
  const area_paint::CoverageRow strong = [](std::int32_t, std::int32_t x0, std::int32_t x1, float* out) {
    for (std::int32_t x = x0; x < x1; ++x) out[x - x0] = 3.0f;
  };
  const area_paint::PaintRow red = [](std::int32_t, std::int32_t x0, std::int32_t x1, std::array<float, 4>* out) {
    for (std::int32_t x = x0; x < x1; ++x) out[x - x0] = {1, 0, 0, 1};
  };
  area_paint::composite_area(s, Rect{0, 0, 4, 4}, strong, red, BlendMode::Normal, false);
  EXPECT_EQ(s.rgba(1, 1), (std::array<float, 4>{1, 0, 0, 1}));
}

TEST(AreaPaint, TheBucketRefusesASeedOutsideItsRect) {
  Surface s(kF32);
  EXPECT_FALSE(area_paint::bucket_fill(s, Rect{0, 0, 8, 8}, 8, 0, true, true, {1, 0, 0, 1}, nullptr, 32, 1, false));
  EXPECT_TRUE(s.tiles.empty());
  EXPECT_TRUE(area_paint::bucket_fill(s, Rect{0, 0, 8, 8}, 7, 0, true, false, {1, 0, 0, 1}, nullptr, 32, 1, false));
  EXPECT_EQ(s.rgba(0, 7), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(s.rgba(8, 0)[3], 0.0f);
}

// A region straddling four tiles with coverage varying per pixel, half-selected, at 80 %:
// without a fill each pixel keeps alpha x (1 - J) and is cleared where J reaches 1; with a
// fill every sample moves toward it by J; a surface without alpha and no fill is left alone.
TEST(AreaPaint, TheMagicEraserRemovesAlphaOrMovesTowardTheFillByItsWeight) {
  selection::Region region;
  region.bounds = Rect{250, 250, 262, 262};
  for (int i = 0; i < 144; ++i) region.coverage.push_back(static_cast<std::uint8_t>(i % 4 == 0 ? 255 : (i * 37) % 256));
  constexpr PixelFormat kMask{ColorMode::Grayscale, SampleType::F32, false};
  Surface sel(kMask);
  sel.fill_rect(Rect{0, 0, 600, 600}, std::vector<float>{1});
  sel.fill_rect(Rect{0, 0, 256, 600}, std::vector<float>{0.5f});
  auto weight = [&](std::int32_t x, std::int32_t y) {
    if (!region.bounds.contains(x, y)) return 0.0f;
    const float c = region.coverage[std::size_t(y - 250) * 12 + std::size_t(x - 250)] / 255.0f;
    return std::min(c * 0.8f * (x < 256 ? 0.5f : 1.0f), 1.0f);
  };
  for (const bool with_fill : {false, true}) {
    Surface s(kF32);
    s.fill_rect(Rect{240, 240, 270, 270}, std::vector<float>{0.2f, 0.4f, 0.6f, 0.9f});
    const std::vector<float> fill{1, 1, 1, 1};
    const Rect changed = area_paint::magic_erase(s, region, &sel, with_fill ? &fill : nullptr, 0.8f);
    EXPECT_EQ(changed, (Rect{250, 250, 262, 262}));
    for (std::int32_t y = 245; y < 266; ++y)
      for (std::int32_t x = 245; x < 266; ++x) {
        const float J = weight(x, y);
        std::array<float, 4> want{0.2f, 0.4f, 0.6f, 0.9f};
        if (with_fill) {
          for (float& v : want) v += (1.0f - v) * J;
        } else {
          want[3] *= 1.0f - J;
        }
        const std::array<float, 4> got = s.rgba(x, y);
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], 1e-6) << x << "," << y;
      }
  }
  Surface full(kF32);
  full.fill_rect(Rect{0, 0, 300, 300}, std::vector<float>{0.2f, 0.4f, 0.6f, 0.9f});
  EXPECT_EQ(area_paint::magic_erase(full, region, nullptr, nullptr, 5.0f), (Rect{250, 250, 262, 262}));
  EXPECT_EQ(full.rgba(250, 250), (std::array<float, 4>{0, 0, 0, 0}));  // weight 1: cleared
  constexpr PixelFormat kOpaque{ColorMode::Rgb, SampleType::F32, false};
  Surface opaque(kOpaque);
  opaque.fill_rect(Rect{0, 0, 300, 300}, std::vector<float>{0.2f, 0.4f, 0.6f});
  const Surface before = opaque;
  EXPECT_TRUE(area_paint::magic_erase(opaque, region, nullptr, nullptr, 1.0f).is_empty());
  EXPECT_EQ(opaque, before);
}

}  // namespace area_paint_test
}  // namespace brevanto
