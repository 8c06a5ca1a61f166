// Palette building: the fixed palettes by rule, the computed kinds on small images, the
// forced colours and the Exact refusal; the bitmap conversion's four methods.
#include <gtest/gtest.h>

#include <set>

#include "algo/quantize/bitmap.hpp"
#include "algo/quantize/palette.hpp"

namespace brevanto::quantize {
namespace {

std::vector<float> palette_test_pixels(std::initializer_list<Rgb8> colours, float alpha = 1.0f) {
  std::vector<float> px;
  for (const Rgb8& c : colours) px.insert(px.end(), {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, alpha});
  return px;
}

TEST(QuantizePalette, FixedPalettesFollowTheirRules) {
  const Palette web = web_palette(), mac = mac_palette(), win = windows_palette();
  ASSERT_EQ(web.size(), 216u);
  EXPECT_EQ(web[36 * 2 + 6 * 3 + 4], (Rgb8{102, 153, 204}));
  ASSERT_EQ(mac.size(), 256u);
  EXPECT_EQ(mac[216], (Rgb8{238, 0, 0}));
  EXPECT_EQ(mac[255], (Rgb8{17, 17, 17}));
  ASSERT_EQ(win.size(), 256u);
  EXPECT_EQ(win[20], (Rgb8{0, 0, 51}));
  EXPECT_EQ(win[255], (Rgb8{88, 88, 88}));
  EXPECT_EQ(std::set<Rgb8>(win.begin(), win.end()).size(), 256u);
  EXPECT_EQ(uniform_palette(8).size(), 8u);
  const Palette u40 = uniform_palette(40);
  ASSERT_EQ(u40.size(), 27u);
  EXPECT_EQ(u40[1], (Rgb8{0, 0, 128}));
  EXPECT_EQ(uniform_palette(254).size(), 216u);
  EXPECT_EQ(uniform_palette(256).size(), 216u);
  EXPECT_EQ(palette_kind_from_id("localSelective"), PaletteKind::Selective);
  EXPECT_EQ(palette_kind_from_id("systemMacOs"), PaletteKind::SystemMac);
  EXPECT_FALSE(palette_kind_from_id("Selective").has_value());
}

TEST(QuantizePalette, BuildPaletteEdgeCases) {
  // 257 distinct opaque colours refused by Exact; 100 kept whatever the count.
  std::vector<float> many;
  for (int i = 0; i < 257; ++i) many.insert(many.end(), {(i % 256) / 255.0f, i >= 256 ? 1.0f : 0.0f, 0.5f, 1.0f});
  auto refused = build_palette(many, PaletteKind::Exact, 256, ForcedColors::None);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "the image has 257 colours; Exact needs 256 or fewer");
  std::vector<float> hundred(many.begin(), many.begin() + 400);
  EXPECT_EQ(build_palette(hundred, PaletteKind::Exact, 16, ForcedColors::None)->size(), 100u);
  // Exact with forced Web: the merge stops at 256.
  std::vector<float> offweb;
  for (int i = 0; i < 100; ++i) offweb.insert(offweb.end(), {(1 + 2 * i) / 255.0f, 7 / 255.0f, 9 / 255.0f, 1.0f});
  auto ew = build_palette(offweb, PaletteKind::Exact, 256, ForcedColors::Web);
  ASSERT_EQ(ew->size(), 256u);
  EXPECT_EQ((*ew)[216], (Rgb8{1, 7, 9}));
  EXPECT_EQ((*ew)[255], (Rgb8{79, 7, 9}));
  // Few colours: the forced ones, then the distinct colours in RGB order.
  const auto few = palette_test_pixels({{200, 0, 0}, {10, 20, 30}, {200, 0, 0}});
  EXPECT_EQ(*build_palette(few, PaletteKind::Adaptive, 16, ForcedColors::BlackWhite),
            (Palette{{0, 0, 0}, {255, 255, 255}, {10, 20, 30}, {200, 0, 0}}));
  EXPECT_EQ(build_palette(few, PaletteKind::Uniform, 256, ForcedColors::BlackWhite)->size(), 216u);
  EXPECT_EQ(build_palette(few, PaletteKind::Web, 16, ForcedColors::Web)->size(), 216u);
  const auto clear = palette_test_pixels({{200, 0, 0}, {1, 2, 3}}, 0.2f);
  EXPECT_EQ(*build_palette(clear, PaletteKind::Selective, 256, ForcedColors::None), (Palette{{0, 0, 0}}));
  EXPECT_EQ(*build_palette(few, PaletteKind::Perceptual, 100, ForcedColors::Web), web_palette());
  const Palette macp = *build_palette(few, PaletteKind::SystemMac, 256, ForcedColors::Primaries);
  ASSERT_EQ(macp.size(), 256u);
  EXPECT_EQ(macp[2], (Rgb8{255, 0, 0}));
  const Palette mac = mac_palette();
  EXPECT_EQ(std::set<Rgb8>(macp.begin(), macp.end()), std::set<Rgb8>(mac.begin(), mac.end()));
  // colors 0 and 1 are 2, so two clusters give two colours.
  std::vector<float> two_groups;
  for (int i = 0; i < 20; ++i) {
    const float v = (i < 10 ? 10 + i : 200 + i) / 255.0f;
    two_groups.insert(two_groups.end(), {v, v, v, 1.0f});
  }
  for (unsigned n : {0u, 1u, 2u}) {
    const Palette p = *build_palette(two_groups, PaletteKind::Adaptive, n, ForcedColors::None);
    ASSERT_EQ(p.size(), 2u) << n;
    EXPECT_LT(p[0][0], 30);
    EXPECT_GT(p[1][0], 190);
  }
  // Selective pulls a near-web centre onto the web grid: (48,100,160) → (51,102,153).
  std::vector<float> near;
  for (int i = 0; i < 4; ++i) near.insert(near.end(), {48 / 255.f, 100 / 255.f, 160 / 255.f, 1, 244 / 255.f, 10 / 255.f, 41 / 255.f, 1, 0.1f * i, 1, 1, 1});
  const Palette sel = *build_palette(near, PaletteKind::Selective, 3, ForcedColors::None);
  EXPECT_NE(std::find(sel.begin(), sel.end(), Rgb8{51, 102, 153}), sel.end());
}

TEST(QuantizePalette, MedianCutSplitsAtTheWeightedMedian) {
  const std::vector<WeightedPoint> pts = {{{0, 0, 0}, 1}, {{10, 0, 0}, 1}, {{100, 0, 0}, 6}, {{110, 0, 0}, 2}};
  const auto c = median_cut(pts, 2);
  ASSERT_EQ(c.size(), 2u);
  // Total weight 10: the running sum reaches half at the third point, so the split is after it.
  EXPECT_FLOAT_EQ(c[0][0], 610.0f / 8.0f);
  EXPECT_FLOAT_EQ(c[1][0], 110.0f);
  auto k = c;
  kmeans(pts, k, 2);
  EXPECT_FLOAT_EQ(k[0][0], 5.0f);
  EXPECT_FLOAT_EQ(k[1][0], (600.0f + 220.0f) / 8.0f);
  EXPECT_TRUE(median_cut(pts, 0).empty());
  EXPECT_EQ(median_cut({}, 3).size(), 1u);
}

TEST(QuantizeBitmap, EachMethodTurnsGreyIntoBlackAndWhite) {
  std::vector<float> t = {0.5f, 0.4999f, std::nanf(""), 1.0f, -2.0f};
  to_bitmap(t, 0, {.method = BitmapMethod::Threshold});
  EXPECT_EQ(t, (std::vector<float>{1, 0, 0, 1, 0}));
  const auto white = [](const std::vector<float>& v) { return std::count(v.begin(), v.end(), 1.0f); };
  // The pattern: thresholds (B + 0.5) / 64, so grey 0.5 lights exactly half of each 8 x 8 tile.
  std::vector<float> p(64 * 16, 0.5f);
  to_bitmap(p, 64, {.method = BitmapMethod::Pattern});
  EXPECT_EQ(white(p), 64 * 16 / 2);
  EXPECT_EQ(p[0], 1.0f) << "B[0][0] = 0: threshold 0.0078";
  // Diffusion keeps the mean; a trailing partial row keeps its grey values.
  std::vector<float> d(64 * 64 + 3, 0.25f);
  to_bitmap(d, 64, {.method = BitmapMethod::Diffusion});
  EXPECT_NEAR(static_cast<double>(white(d)) / (64 * 64), 0.25, 0.01);
  EXPECT_EQ(d.back(), 0.25f);
  for (std::size_t i = 0; i < 64 * 64; ++i) ASSERT_TRUE(d[i] == 0.0f || d[i] == 1.0f);
  // Halftone: the coverage follows the grey, whatever the shape.
  for (HalftoneShape shape : {HalftoneShape::Round, HalftoneShape::Line, HalftoneShape::Cross}) {
    std::vector<float> h(128 * 128, 0.3f);
    to_bitmap(h, 128, {.method = BitmapMethod::Halftone, .shape = shape, .cell = 8.0f, .angle = 45.0f});
    EXPECT_NEAR(static_cast<double>(white(h)) / (128 * 128), 0.3, 0.05) << static_cast<int>(shape);
  }
}

}  // namespace
}  // namespace brevanto::quantize
