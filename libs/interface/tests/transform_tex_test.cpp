// The transform preview's textures: the surface read premultiplied and reduced by whole
// blocks, the mask on its alpha, the halving chain, the level a frame picks and the uploads
// made once per level and filter.
#include "interface/tools/transform/transform_tex.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "raster/surface.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"

namespace brevanto::interface::transform_tex {
namespace {

// Four samples a pixel, the last being alpha. Samples are written as floats from 0 to 1, so the
// tests give colours as n / 255.
const PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// Fills only the pixels of r; the rest of the surface stays unwritten. The pixel count is taken in
// 64 bits so that a large rectangle cannot overflow the product.
Surface filled(const Rect& r, std::array<float, 4> c) {
  Surface s(kRgba8);
  std::vector<float> px;
  for (std::int64_t i = 0; i < std::int64_t(r.width()) * r.height(); ++i) px.insert(px.end(), c.begin(), c.end());
  s.write_region(r, px);
  return s;
}

TEST(TransformTex, ReadingASurfacePremultipliesAndReducesByWholeBlocks) {
  // The half alpha makes the premultiplying visible: 200 · 128 / 255 = 100.4, 100 · 128 / 255 =
  // 50.2 and 50 · 128 / 255 = 25.1, hence the bytes 100, 50, 25.
  const Surface s = filled(Rect{0, 0, 1000, 10}, {200 / 255.0f, 100 / 255.0f, 50 / 255.0f, 128 / 255.0f});
  // The left and right edges are both 5, so the rectangle has no width. The result is still one
  // transparent pixel with a full uv, never an image of size zero.
  const PreviewImage empty = read_surface(s, std::nullopt, Rect{5, 5, 5, 9}, 256);
  EXPECT_EQ(empty.width, 1u);
  EXPECT_EQ(empty.height, 1u);
  EXPECT_EQ(empty.pixels, (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(empty.uv, (std::array<float, 2>{1, 1}));
  const PreviewImage one = read_surface(s, std::nullopt, Rect{0, 0, 2, 1}, 256);
  EXPECT_EQ(one.pixels, (std::vector<std::uint8_t>{100, 50, 25, 128, 100, 50, 25, 128}));
  // 1000 × 10 at max side 256: step 4, 250 × 3, the last row of blocks half used.
  const PreviewImage reduced = read_surface(s, std::nullopt, Rect{0, 0, 1000, 10}, 256);
  EXPECT_EQ(reduced.width, 250u);
  EXPECT_EQ(reduced.height, 3u);
  EXPECT_FLOAT_EQ(reduced.uv[0], 1.0f);
  EXPECT_FLOAT_EQ(reduced.uv[1], 10.0f / 12.0f);
  // The last block covers rows 8 and 9 only. Its mean is taken over the pixels inside the
  // rectangle: divided by all 16 pixels of the block, the alpha would be 64 instead of 128.
  EXPECT_EQ(std::vector<std::uint8_t>(reduced.pixels.end() - 4, reduced.pixels.end()),
            (std::vector<std::uint8_t>{100, 50, 25, 128}));
  // A block mean, against the sums worked out by hand: one 4 × 2 block of two opaque red,
  // two opaque black and four transparent pixels: red (510 + 4) / 8 = 64, alpha 1020 / 8.
  Surface half(kRgba8);
  // Only the left 2 × 2 pixels are written. The right half of the 4 × 2 read below comes from
  // unwritten surface, which counts as transparent.
  half.write_region(Rect{0, 0, 2, 2}, std::vector<float>{1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1});
  // A max side of 1 forces step 4 on the width of 4. The block is then 4 high over 2 rows of
  // content, which gives the uv of 0.5.
  const PreviewImage mean = read_surface(half, std::nullopt, Rect{0, 0, 4, 2}, 1);
  EXPECT_EQ(mean.width, 1u);
  EXPECT_EQ(mean.pixels, (std::vector<std::uint8_t>{64, 0, 0, 128}));
  EXPECT_EQ(mean.uv, (std::array<float, 2>{1.0f, 0.5f}));
}

TEST(TransformTex, AMaskScalesTheAlphaByItsDensity) {
  const Surface s = filled(Rect{0, 0, 4, 1}, {1, 1, 1, 1});
  // The mask has one sample a pixel and no alpha: two black pixels, then two white ones.
  Surface m(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  m.write_region(Rect{0, 0, 4, 1}, std::vector<float>{0, 0, 1, 1});
  // Index 3 is the alpha of the first, black pixel and index 11 that of the third, white one.
  // Index 0 drops to 128 as well because the colour is premultiplied by the masked alpha.
  const PreviewImage halved = read_surface(s, MaskRef{&m, 0.5f}, Rect{0, 0, 4, 1}, 256);
  EXPECT_EQ(halved.pixels[3], 128);  // 1 - 0.5 · (1 - 0) = 0.5 of 255, rounded
  EXPECT_EQ(halved.pixels[0], 128);
  EXPECT_EQ(halved.pixels[11], 255);
  // At density 0 the factor is 1 - 0 · (1 - m) = 1 for black and white alike, so the mask has no
  // effect.
  const PreviewImage none = read_surface(s, MaskRef{&m, 0.0f}, Rect{0, 0, 4, 1}, 256);
  for (std::size_t i = 3; i < none.pixels.size(); i += 4) EXPECT_EQ(none.pixels[i], 255);
}

TEST(TransformTex, HalvingStopsBelowTwoPixels) {
  PreviewImage three;
  // The height keeps its default: the twelve bytes are one row of three pixels.
  three.width = 3;
  three.pixels = {0, 0, 0, 0, 100, 100, 100, 100, 200, 200, 200, 200};
  const PreviewImage two = halve(three);
  // An odd side rounds up, so 3 becomes 2 and a height of 1 stays 1.
  EXPECT_EQ(two.width, 2u);
  EXPECT_EQ(two.height, 1u);
  // (0 + 100 + 0 + 100 + 2) >> 2 = 50; the last column repeated: 200.
  EXPECT_EQ(two.pixels, (std::vector<std::uint8_t>{50, 50, 50, 50, 200, 200, 200, 200}));
  const PreviewImage one = halve(two);
  EXPECT_EQ(one.width, 1u);
  // The single row counts twice: (50 + 200 + 50 + 200 + 2) >> 2 = 125.
  EXPECT_EQ(one.pixels, (std::vector<std::uint8_t>{125, 125, 125, 125}));
}

TEST(TransformTex, TheLevelFollowsTheScreenSize) {
  struct Case {
    bool nearest;
    double scale, stretch;
    std::uint32_t level;
    bool nearest_out;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Scale 0.3 takes level 1, drawn at 0.6 of its size; level 2 would have to be enlarged to 1.2.
  // Level 12 is the cap. A scale of NaN or 0 falls back to level 0 with linear filtering even when
  // nearest is asked for. Unasked, nearest comes at scale 3, but not at 1.9 or with a stretch of
  // 1.2.
  const Case cases[] = {{false, 0.3, 1, 1, false}, {false, 0.1, 1, 3, false},    {false, 0.0001, 1, 12, false},
                        {true, nan, 1, 0, false},  {true, 0, 1, 0, false},       {false, 3, 1, 0, true},
                        {false, 3, 1.2, 0, false}, {true, 1, 1, 0, true},        {true, 0.2, 1, 2, true},
                        {false, 1.9, 1, 0, false}, {false, 0.25, 2, 0, false}};
  for (const Case& c : cases) {
    const Choice got = choose_level(c.nearest, c.scale, c.stretch);
    EXPECT_EQ(got.level, c.level) << c.scale << " × " << c.stretch;
    EXPECT_EQ(got.nearest, c.nearest_out) << c.scale << " × " << c.stretch;
  }
}

TEST(TransformTex, EachLevelAndFilterIsUploadedOnce) {
  ui::Context ctx;
  const Surface s = filled(Rect{0, 0, 10, 6}, {1, 0, 0, 1});
  auto tex = PreviewTextures::create(ctx, "transform-7", read_surface(s, std::nullopt, Rect{0, 0, 10, 6}, 256));
  ASSERT_TRUE(tex);
  // The base level is uploaded by create itself, before the first pick.
  EXPECT_TRUE(ctx.textures().find("transform-7-0-linear"));
  const auto [base, base_uv] = tex->pick(false, 1.0, 1.0);
  EXPECT_EQ(base, ctx.textures().find("transform-7-0-linear")->id);
  EXPECT_EQ(base_uv, (std::array<float, 2>{1, 1}));
  const auto [l1, uv1] = tex->pick(false, 0.3, 1.0);
  const auto again = tex->pick(false, 0.3, 1.0);
  EXPECT_EQ(again.first, l1);
  // The base and level 1; the repeated pick added nothing.
  EXPECT_EQ(tex->uploaded(), 2u);
  const auto found = ctx.textures().info(l1);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "transform-7-1-linear");
  EXPECT_EQ(found->width, 5u);
  EXPECT_EQ(found->height, 3u);
  EXPECT_EQ(uv1, (std::array<float, 2>{1, 1}));
  // Level 12 of a 10 × 6 image is its 1 × 1 end; the name keeps the level asked for, the uv
  // the part of that image the content covers: 10 / (16 · 1) and 6 / (16 · 1).
  const auto [l12, uv12] = tex->pick(false, 0.0001, 1.0);
  // The chain is 10 × 6, 5 × 3, 3 × 2, 2 × 1, 1 × 1, so it ends after four halvings and the uv
  // divides by 2^4 = 16.
  EXPECT_EQ(ctx.textures().info(l12)->name, "transform-7-12-linear");
  EXPECT_EQ(ctx.textures().info(l12)->width, 1u);
  EXPECT_FLOAT_EQ(uv12[0], 10.0f / 16.0f);
  EXPECT_FLOAT_EQ(uv12[1], 6.0f / 16.0f);
  (void)tex->pick(false, 3.0, 1.0);
  // The same level under the other filter is a texture of its own.
  EXPECT_TRUE(ctx.textures().find("transform-7-0-nearest"));
  const std::size_t count = ctx.textures().count();
  tex.reset();
  // The four are 0-linear, 1-linear, 12-linear and 0-nearest. The difference is compared, so other
  // textures of the context do not matter.
  EXPECT_EQ(ctx.textures().count(), count - 4) << "dropping the textures frees them";
}

}  // namespace
}  // namespace brevanto::interface::transform_tex
