// Image quilting and the proximity match: determinism, which pixels change, the membrane
// fallback, admissible offsets and the grid refinement.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "algo/inpaint/complete.hpp"
#include "algo/inpaint/membrane.hpp"
#include "algo/inpaint/spot_heal.hpp"
#include "base/splitmix.hpp"

namespace brevanto {
namespace inpaint_spot_heal_test {

// A textured RGB image: noise from a fixed seed over a gentle gradient.
std::vector<float> noise_image(std::size_t w, std::size_t h, std::size_t ch, std::uint64_t seed) {
  SplitMix64 rng{seed};
  std::vector<float> v(w * h * ch);
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] = 0.5f * rng.uniform() + 0.25f * static_cast<float>((i / ch) % w) / static_cast<float>(w);
  return v;
}

std::vector<std::uint8_t> box_mask(std::size_t w, std::size_t h, std::size_t x0, std::size_t y0, std::size_t x1,
                                   std::size_t y1) {
  std::vector<std::uint8_t> m(w * h, 0);
  for (std::size_t y = y0; y < y1; ++y)
    for (std::size_t x = x0; x < x1; ++x) m[y * w + x] = 1;
  return m;
}

TEST(InpaintWindowCount, CountsTheBoxCutToTheMask) {
  const std::size_t w = 7, h = 5;
  const auto mask = box_mask(w, h, 2, 1, 5, 4);  // 3 x 3 marked
  const auto t = inpaint::integral(w, h, mask);
  struct Case {
    std::int64_t x0, y0, x1, y1;
    std::uint32_t want;
  };
  const Case cases[] = {
      {0, 0, 7, 5, 9}, {-10, -10, 100, 100, 9}, {2, 1, 3, 2, 1}, {3, 0, 7, 5, 6},
      {0, 0, 2, 5, 0}, {4, 3, 4, 5, 0},         {5, 5, 1, 1, 0}, {4, 3, 9, 9, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(inpaint::window_count(t, w, h, c.x0, c.y0, c.x1, c.y1), c.want) << c.x0 << "," << c.y0 << "," << c.x1 << "," << c.y1;
}

TEST(InpaintSynthesize, OneSeedOneResultAndOnlyHolePixelsChange) {
  const std::size_t w = 96, h = 80, ch = 3;
  const auto image = noise_image(w, h, ch, 7);
  const auto mask = box_mask(w, h, 30, 25, 61, 50);
  const auto a = inpaint::synthesize(w, h, ch, image, mask, 12, inpaint::kSpotTextureSeed);
  const auto b = inpaint::synthesize(w, h, ch, image, mask, 12, inpaint::kSpotTextureSeed);
  ASSERT_EQ(a.size(), image.size());
  EXPECT_EQ(a, b);
  std::size_t changed = 0;
  for (std::size_t p = 0; p < w * h; ++p)
    for (std::size_t c = 0; c < ch; ++c) {
      if (mask[p] == 0) {
        ASSERT_EQ(a[p * ch + c], image[p * ch + c]) << "pixel " << p;
      } else if (a[p * ch + c] != image[p * ch + c]) {
        ++changed;
      }
    }
  EXPECT_GT(changed, 0u);
  // Every hole value is a value of the image's hole-free part (tiles are copies).
  for (std::size_t p = 0; p < w * h; ++p)
    if (mask[p] != 0) {
      EXPECT_GE(a[p * ch], 0.0f);
      EXPECT_LE(a[p * ch], 0.75f);
    }
}

TEST(InpaintSynthesize, AnEmptyMaskReturnsTheInput) {
  const std::size_t w = 40, h = 30, ch = 2;
  const auto image = noise_image(w, h, ch, 3);
  const std::vector<std::uint8_t> mask(w * h, 0);
  EXPECT_EQ(inpaint::synthesize(w, h, ch, image, mask, 8, 1), image);
  EXPECT_TRUE(inpaint::synthesize(0, 0, ch, {}, {}, 8, 1).empty());
}

// A tile of 2 is raised to 4 with overlap 1: a candidate needs y < h - 4 - 1, so a height
// of 6 has none and the membrane fills the hole; a height of 7 has candidates.
TEST(InpaintSynthesize, TooSmallForAnyTileGivesTheMembrane) {
  const std::size_t w = 30, ch = 1;
  {
    const std::size_t h = 6;
    const auto image = noise_image(w, h, ch, 5);
    const auto mask = box_mask(w, h, 20, 2, 23, 4);
    EXPECT_EQ(inpaint::synthesize(w, h, ch, image, mask, 2, 9), poisson::membrane_fill(w, h, ch, image, mask));
  }
  {
    const std::size_t h = 7;
    const auto image = noise_image(w, h, ch, 5);
    const auto mask = box_mask(w, h, 20, 2, 23, 4);
    const auto out = inpaint::synthesize(w, h, ch, image, mask, 2, 9);
    EXPECT_NE(out, poisson::membrane_fill(w, h, ch, image, mask));
    // The only candidate rows are y = 1; every filled value is copied from the image.
    for (std::size_t y = 2; y < 4; ++y)
      for (std::size_t x = 20; x < 23; ++x) {
        bool found = false;
        for (std::size_t q = 0; q < w * h && !found; ++q) found = mask[q] == 0 && image[q] == out[y * w + x];
        EXPECT_TRUE(found) << x << "," << y;
      }
  }
}

// A flat image with a hole: the first tile's window has filled pixels only outside the
// hole, no seams, so the whole hole is a copy of flat texture.
TEST(InpaintSynthesize, FlatImageStaysFlat) {
  const std::size_t w = 160, h = 120, ch = 3;
  std::vector<float> image(w * h * ch, 0.3f);
  auto mask = box_mask(w, h, 20, 20, 40, 40);
  for (std::size_t p = 0; p < w * h; ++p)
    if (mask[p]) image[p * ch] = 9.0f;  // hole contents are never read as a source
  const auto out = inpaint::synthesize(w, h, ch, image, mask, 32, 4);
  for (float v : out) EXPECT_EQ(v, 0.3f);
}

// Two holes one period apart in a periodic image: the shift by the period costs 0 but
// brings the second hole into the shifted box, so it is never chosen.
TEST(InpaintBestOffset, NeverLandsOnTheHole) {
  const std::size_t w = 120, h = 60, ch = 3, period = 30;
  std::vector<float> image(w * h * ch);
  const auto tile = noise_image(period, h, ch, 11);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < ch; ++c) image[(y * w + x) * ch + c] = tile[(y * period + x % period) * ch + c];
  auto mask = box_mask(w, h, 40, 25, 46, 31);
  for (std::size_t y = 25; y < 31; ++y)
    for (std::size_t x = 70; x < 76; ++x) mask[y * w + x] = 1;
  for (const std::size_t ring : {1u, 3u, 6u}) {
    const auto off = inpaint::best_offset(w, h, ch, image, mask, ring, 60);
    ASSERT_TRUE(off.has_value());
    // Hole box 40..76 x 25..31 grown by the ring, shifted: no hole pixel inside, in the image.
    const std::int64_t d = static_cast<std::int64_t>(ring);
    const std::int64_t x0 = 40 - d + off->dx, x1 = 76 + d + off->dx, y0 = 25 - d + off->dy, y1 = 31 + d + off->dy;
    ASSERT_GE(x0, 0);
    ASSERT_GE(y0, 0);
    ASSERT_LE(x1, static_cast<std::int64_t>(w));
    ASSERT_LE(y1, static_cast<std::int64_t>(h));
    for (std::int64_t y = y0; y < y1; ++y)
      for (std::int64_t x = x0; x < x1; ++x) EXPECT_EQ(mask[static_cast<std::size_t>(y * static_cast<std::int64_t>(w) + x)], 0);
    EXPECT_NE(*off, (inpaint::Offset{0, 0}));
  }
}

TEST(InpaintBestOffset, DegenerateInputsGiveNone) {
  const std::size_t w = 20, h = 20, ch = 1;
  const auto image = noise_image(w, h, ch, 2);
  EXPECT_FALSE(inpaint::best_offset(w, h, ch, image, std::vector<std::uint8_t>(w * h, 0), 3, 10));
  const auto mask = box_mask(w, h, 8, 8, 10, 10);
  EXPECT_FALSE(inpaint::best_offset(w, h, ch, image, mask, 3, 0));
  // A hole as large as the image leaves no admissible shift.
  EXPECT_FALSE(inpaint::best_offset(w, h, ch, image, box_mask(w, h, 0, 0, 20, 20), 3, 10));
}

// The surroundings of the hole repeat exactly at (dx, dy): the grid finds it when the step
// is 1 (search 30), and the refinement finds an odd offset that the grid of step 2
// (search 48) misses.
TEST(InpaintBestOffset, GridAndRefinementFindThePlantedCopy) {
  const std::size_t w = 160, h = 120, ch = 3;
  struct Case {
    std::size_t search;
    std::int32_t dx, dy;
  };
  for (const Case c : {Case{30, 23, -17}, Case{30, -29, 11}, Case{48, 25, 13}, Case{48, -41, -35}}) {
    // A smooth image, so that the cost grows with the distance from the planted copy.
    std::vector<float> image(w * h * ch);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x)
        for (std::size_t k = 0; k < ch; ++k) {
          const double fx = static_cast<double>(x), fy = static_cast<double>(y), fk = static_cast<double>(k);
          image[(y * w + x) * ch + k] = static_cast<float>(0.5 + 0.2 * std::sin(0.05 * fx + 0.3 * fk) +
                                                           0.2 * std::cos(0.04 * fy - 0.2 * fk) +
                                                           0.1 * std::sin(0.013 * fx * fy / 10.0));
        }
    const std::size_t hx = 70, hy = 55, side = 8, ring = 4;
    // Copy the source area (hole plus ring, shifted) onto the target area.
    for (std::size_t y = hy - ring; y < hy + side + ring; ++y)
      for (std::size_t x = hx - ring; x < hx + side + ring; ++x)
        for (std::size_t k = 0; k < ch; ++k)
          image[(y * w + x) * ch + k] =
              image[((y + static_cast<std::size_t>(static_cast<std::int64_t>(c.dy))) * w + x +
                     static_cast<std::size_t>(static_cast<std::int64_t>(c.dx))) * ch + k];
    const auto mask = box_mask(w, h, hx, hy, hx + side, hy + side);
    const auto off = inpaint::best_offset(w, h, ch, image, mask, ring, c.search);
    ASSERT_TRUE(off.has_value());
    EXPECT_EQ(*off, (inpaint::Offset{c.dx, c.dy})) << c.search;
    EXPECT_EQ(inpaint::best_offset(w, h, ch, image, mask, ring, c.search), off);
  }
}

TEST(InpaintSpotPatches, SizesFollowTheBrush) {
  struct Case {
    double size;
    std::size_t tile, ring;
  };
  const Case cases[] = {{200, 32, 16}, {10, 6, 3}, {30, 7, 3}, {60, 15, 7}, {1000, 32, 16}, {NAN, 6, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(inpaint::texture_tile(c.size), c.tile) << c.size;
    EXPECT_EQ(inpaint::proximity_ring(c.size), c.ring) << c.size;
  }
}

}  // namespace inpaint_spot_heal_test
}  // namespace brevanto
