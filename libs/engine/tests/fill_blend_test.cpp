// Blending a solid fill into a surface (shared solid tiles, coverage and opacity, the
// blend modes against their formulas, Dissolve, replace and preserved transparency,
// memory failures) and clearing a layer's area.
#include "engine/commands/edit/fill_blend.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/edit/clear_area.hpp"
#include "raster/surface.hpp"
#include "raster/tile.hpp"

namespace brevanto {
namespace fill_blend_test {

using fill_cmds::BlendOptions;
using Px = std::array<float, 4>;
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr PixelFormat kRgbaF{ColorMode::Rgb, SampleType::F32, true};
constexpr PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};

std::uintptr_t tile_id(const Surface& s, int tx, int ty) {
  const TileRef* t = s.tiles.find(TileCoord{tx, ty});
  return t ? t->identity() : 0;
}

void expect_px(const Px& got, const Px& want, float tol = 1e-6f) {
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], tol) << "component " << k;
}

TEST(FillBlendTest, WholeTilesOfAnOpaqueNormalFillShareOneTile) {
  Surface s(kRgba8);
  ASSERT_TRUE(fill_cmds::blend_into(s, Rect{0, 0, 1000, 1000}, {1, 0, 0, 1}, nullptr, {}));
  std::set<std::uintptr_t> inner, border;
  for (int ty = 0; ty < 4; ++ty)
    for (int tx = 0; tx < 4; ++tx) (tx < 3 && ty < 3 ? inner : border).insert(tile_id(s, tx, ty));
  EXPECT_EQ(inner.size(), 1u);   // the 9 whole tiles: one block
  EXPECT_EQ(border.size(), 7u);  // the 7 cut tiles: blended one by one
  EXPECT_FALSE(border.contains(*inner.begin()));
  EXPECT_EQ(s.rgba(999, 999), (Px{1, 0, 0, 1}));
  EXPECT_EQ(s.rgba(1000, 5), (Px{0, 0, 0, 0}));
  EXPECT_EQ(s.rgba(5, 1023), (Px{0, 0, 0, 0}));

  // Through a mask: a tile fully covered still shares, one sample of 0.99 does not.
  Surface m(kGray8);
  m.fill_rect(Rect{0, 0, 768, 256}, std::array<float, 1>{1.0f});
  m.write_pixel(300, 100, std::array<float, 1>{0.99f});
  Surface t(kRgba8);
  ASSERT_TRUE(fill_cmds::blend_into(t, Rect{0, 0, 768, 256}, {0, 0, 1, 1}, &m, {}));
  EXPECT_EQ(tile_id(t, 0, 0), tile_id(t, 2, 0));
  EXPECT_NE(tile_id(t, 0, 0), tile_id(t, 1, 0));
  EXPECT_EQ(t.rgba(301, 100), (Px{0, 0, 1, 1}));
  expect_px(t.rgba(300, 100), {0, 0, 1, 0.99f}, 1.0f / 255.0f);
}

// One pixel of colour `d` under a fill of colour `f` with the options.
Px blend_one(const Px& d, const Px& f, BlendOptions o, PixelFormat format = kRgbaF) {
  Surface s(format);
  s.write_pixel(0, 0, d);
  EXPECT_TRUE(fill_cmds::blend_into(s, Rect{0, 0, 1, 1}, f, nullptr, o));
  return s.rgba(0, 0);
}

TEST(FillBlendTest, CoverageOpacityAndTransparencyRules) {
  const Px red{1, 0, 0, 1}, blue{0, 0, 1, 1}, clear{0, 0, 0, 0};
  // Half opacity, Normal, opaque red on opaque blue.
  expect_px(blend_one(blue, red, {0.5f}), {0.5f, 0, 0.5f, 1});
  // Over a transparent pixel the fill keeps its own colour and brings its coverage.
  expect_px(blend_one(clear, red, {0.25f}), {1, 0, 0, 0.25f});
  // Preserved transparency: a transparent pixel stays transparent, an opaque one is painted.
  EXPECT_EQ(blend_one(clear, red, {1.0f, BlendMode::Normal, true})[3], 0.0f);
  expect_px(blend_one(blue, red, {1.0f, BlendMode::Normal, true}), red);
  // Opacity 0 changes nothing.
  expect_px(blend_one(blue, red, {0.0f}), blue);
  // A transparent fill: laid over it changes nothing; replacing at coverage 0.5 brings
  // its transparency halfway along.
  expect_px(blend_one(blue, {1, 0, 0, 0}, {0.5f}), blue);
  expect_px(blend_one(blue, {1, 0, 0, 0}, {0.5f, BlendMode::Normal, false, true}), {0, 0, 1, 0.5f});
  // Without an alpha channel every pixel keeps being opaque; grey takes 0.299 r + 0.587 g
  // + 0.114 b of the fill, halfway at opacity 0.5.
  const float grey = 0.299f * 0.2f + 0.587f * 0.4f + 0.114f * 0.6f;
  const Px g = blend_one({0, 0, 0, 1}, {0.2f, 0.4f, 0.6f, 1}, {0.5f}, kGray8);
  EXPECT_NEAR(g[0], 0.5f * grey, 1.0f / 255.0f);
  EXPECT_EQ(g[3], 1.0f);
}

TEST(FillBlendTest, BlendModesFollowTheirFormulas) {
  const Px d{0.8f, 0.6f, 0.4f, 1}, f{0.5f, 0.25f, 0.75f, 1};
  struct Case {
    BlendMode mode;
    float (*formula)(float backdrop, float source);
  };
  const Case cases[] = {
      {BlendMode::Multiply, [](float b, float s) { return b * s; }},
      {BlendMode::Screen, [](float b, float s) { return b + s - b * s; }},
      {BlendMode::Darken, [](float b, float s) { return std::fmin(b, s); }},
      {BlendMode::Lighten, [](float b, float s) { return std::fmax(b, s); }},
      {BlendMode::Difference, [](float b, float s) { return std::fabs(b - s); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    const Px full = blend_one(d, f, {1.0f, c.mode});
    const Px half = blend_one(d, f, {0.5f, c.mode});
    for (int k = 0; k < 3; ++k) {
      const float b = c.formula(d[k], f[k]);
      EXPECT_NEAR(full[k], b, 1e-6f);
      EXPECT_NEAR(half[k], 0.5f * d[k] + 0.5f * b, 1e-6f);  // both opaque: a plain mix
    }
    EXPECT_EQ(full[3], 1.0f);
  }
}

TEST(FillBlendTest, DissolvePaintsAFixedShareOfPixelsFully) {
  const Px blue{0, 0, 1, 1}, red{1, 0, 0, 1};
  auto dissolve = [&] {
    Surface s(kRgba8);
    s.fill_rect(Rect{0, 0, 256, 256}, blue);
    EXPECT_TRUE(fill_cmds::blend_into(s, Rect{0, 0, 256, 256}, red, nullptr,
                                      {0.3f, BlendMode::Dissolve}));
    return s;
  };
  const Surface a = dissolve(), b = dissolve();
  int painted = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const Px p = a.rgba(x, y);
      ASSERT_TRUE(p == red || p == blue) << x << "," << y;
      painted += p == red;
    }
  EXPECT_NEAR(painted / 65536.0, 0.3, 0.02);
  EXPECT_EQ(a.read_region(Rect{0, 0, 256, 256}), b.read_region(Rect{0, 0, 256, 256}));
}

TEST(FillBlendTest, MemoryFailuresAreReported) {
  Surface s(kRgba8);
  s.write_pixel(3, 3, Px{0, 1, 0, 1});
  const Surface before = s;
  {
    detail::FailPixelAllocations fail(0);
    auto r = fill_cmds::blend_into(s, Rect{0, 0, 8, 8}, {1, 0, 0, 1}, nullptr, {0.5f});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("not enough memory while preparing pixel tiles ("))
        << r.error().message();
    EXPECT_TRUE(r.error().message().ends_with("); the document was not changed"));
  }
  EXPECT_EQ(s, before);
  {
    // The tile list is granted, the tile's pixels are not: the tile goes back as it was.
    detail::FailPixelAllocations fail(1);
    auto r = fill_cmds::blend_into(s, Rect{0, 0, 8, 8}, {1, 0, 0, 1}, nullptr, {0.5f});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("not enough memory while blending a pixel tile ("))
        << r.error().message();
  }
  EXPECT_EQ(s, before);
  EXPECT_TRUE(fill_cmds::blend_into(s, Rect{5, 5, 5, 9}, {1, 0, 0, 1}, nullptr, {}));  // empty
  EXPECT_EQ(s, before);
}

// ---- clear_area ---------------------------------------------------------------------------

TEST(ClearAreaTest, ErasesOrFillsTheBackgroundThroughTheMask) {
  Document d = Document::create("d", 16, 16, ColorMode::Rgb, SampleType::U8);
  Layer top = Layer::raster("Layer 1", kRgba8);
  top.content.get<Surface>().fill_rect(Rect{0, 0, 16, 16}, Px{0, 1, 0, 1});
  // Named Background with both locks, but not the bottom layer: the rule looks at the layer.
  Layer bg = Layer::raster("Background", kRgba8);
  bg.content.get<Surface>().fill_rect(Rect{0, 0, 16, 16}, Px{0.5f, 0.5f, 0.5f, 1});
  bg.locks.transparency = bg.locks.position = true;
  Layer half = Layer::raster("Background", kRgba8);  // only one of the two locks
  half.content.get<Surface>().fill_rect(Rect{0, 0, 16, 16}, Px{0.5f, 0.5f, 0.5f, 1});
  half.locks.transparency = true;
  const LayerId top_id = top.id, bg_id = bg.id, half_id = half.id;
  d.layers = {std::move(top), std::move(bg), std::move(half)};
  Surface mask(kGray8);
  mask.write_pixel(2, 2, std::array<float, 1>{1.0f});
  mask.write_pixel(3, 2, std::array<float, 1>{0.5f});
  const Px white{1, 1, 1, 1};

  ASSERT_TRUE(edit_cmds::clear_area(d, bg_id, Rect{0, 0, 16, 16}, &mask, white));
  const Surface& b = *d.layer(bg_id)->surface();
  EXPECT_EQ(b.rgba(2, 2), white);
  expect_px(b.rgba(3, 2), {0.75f, 0.75f, 0.75f, 1}, 1.0f / 255.0f);
  expect_px(b.rgba(4, 2), {0.5f, 0.5f, 0.5f, 1}, 1.0f / 255.0f);

  ASSERT_TRUE(edit_cmds::clear_area(d, half_id, Rect{0, 0, 16, 16}, &mask, white));
  const Surface& h = *d.layer(half_id)->surface();
  EXPECT_EQ(h.rgba(2, 2)[3], 0.0f);
  EXPECT_NEAR(h.rgba(3, 2)[3], 0.5f, 1.0f / 255.0f);

  // Without a mask the whole area goes, and the emptied tiles with it.
  ASSERT_TRUE(edit_cmds::clear_area(d, top_id, Rect{0, 0, 16, 16}, nullptr, white));
  EXPECT_TRUE(d.layer(top_id)->surface()->tiles.empty());
}

TEST(ClearAreaTest, Refusals) {
  Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
  Layer locked = Layer::raster("Locked", kRgba8);
  locked.locks.pixels = true;
  Layer group = Layer::create("G", LayerContent(LayerContent::Group{}));
  const LayerId locked_id = locked.id, group_id = group.id;
  d.layers = {std::move(locked), std::move(group)};
  const Rect area{0, 0, 4, 4};
  const Px white{1, 1, 1, 1};
  EXPECT_EQ(edit_cmds::clear_area(d, LayerId{987654321}, area, nullptr, white).error(),
            EngineError::no_such_layer(LayerId{987654321}));
  EXPECT_EQ(edit_cmds::clear_area(d, locked_id, area, nullptr, white).error().message(),
            "Could not complete your request because the layer \"Locked\" is locked");
  EXPECT_EQ(edit_cmds::clear_area(d, group_id, area, nullptr, white).error().message(),
            "not a pixel layer");
}

}  // namespace fill_blend_test
}  // namespace brevanto
