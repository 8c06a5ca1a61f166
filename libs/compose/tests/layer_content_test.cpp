/*
 * Checks what is reported about single layers: whether one is empty within a rectangle, whether it
 * is transparent outside its own pixels, whether it hides everything below it, and which pixels it
 * renders. Small raster, group, fill, text and adjustment layers are built in memory and queried
 * directly. The tests share only constants and builders, so they can run in any order. Rectangles
 * are half-open: x1 and y1 lie just outside.
 */
#include "compose/core/layer_content.hpp"

#include <gtest/gtest.h>

#include "compose/core/render_context.hpp"
#include "compose_test_util.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"

namespace brevanto {
namespace layer_content_test {
using test::raster;

constexpr Rect kTile{0, 0, 256, 256};

Layer fill_layer(Fill f) { return Layer::create("fill", LayerContent(std::move(f))); }

// Calls with the same alpha build equal fills and calls with different alphas build unequal ones;
// the fill-cache checks rely on this.
Fill solid_fill(float alpha) {
  Color c;
  c.c = {0.2f, 0.4f, 0.6f, 0.0f};
  c.alpha = alpha;
  return Fill(Fill::Solid{c});
}

// Without an alpha channel even an unpainted surface has no transparent pixels, so it counts as
// content everywhere. The same unpainted surface with alpha is empty.
TEST(LayerContent, RasterWithoutAlphaIsNeverEmpty) {
  const Layer no_alpha = raster("a", Surface(PixelFormat{ColorMode::Rgb, SampleType::U8, false}));
  EXPECT_FALSE(empty_in(no_alpha, kTile));
  EXPECT_FALSE(transparent_outside(no_alpha));
  const Layer transparent = raster("b", Surface(test::rgba_format(SampleType::U8)));
  EXPECT_TRUE(empty_in(transparent, kTile));
  EXPECT_TRUE(transparent_outside(transparent));
  // The one painted pixel is at (300, 10), so the first tile stays empty and the tile covering x
  // from 256 to 511 does not.
  const Layer painted = raster("c", test::surface_of(test::rgba_format(), Rect{300, 10, 301, 11},
                                                     test::solid({1, 1, 1, 1})));
  EXPECT_TRUE(empty_in(painted, kTile));
  EXPECT_FALSE(empty_in(painted, Rect{256, 0, 512, 256}));
}

TEST(LayerContent, GroupsAreTransparentOutsideUnlessAVisibleChildIsNot) {
  EXPECT_TRUE(transparent_outside(test::group("g", {})));
  const float opaque[] = {0.5f, 0.5f, 0.5f, 1.0f};
  // The default pixel has alpha 1, so this child is opaque even where nothing was painted, and the
  // whole group takes that on.
  Layer filler = raster("opaque default", Surface::with_default(test::rgba_format(), opaque));
  Layer g = test::group("g", {raster("t", Surface(test::rgba_format())), filler});
  EXPECT_FALSE(transparent_outside(g));
  // Index 1 is the opaque child. Hiding it leaves only the transparent one, which flips the answer
  // for the group.
  std::get<LayerContent::Group>(g.content.value).children[1].visible = false;
  EXPECT_TRUE(transparent_outside(g));
  EXPECT_FALSE(empty_in(g, kTile));  // groups are never empty
}

// The two queries are independent: a fill has content in any rectangle, even one far from the
// canvas, and still reports itself transparent outside.
TEST(LayerContent, FillLayerNeverEmptyButTransparentOutside) {
  const Layer f = fill_layer(solid_fill(1.0f));
  EXPECT_FALSE(empty_in(f, kTile));
  EXPECT_FALSE(empty_in(f, Rect{-5000, -5000, -4000, -4000}));
  EXPECT_TRUE(transparent_outside(f));
}

TEST(LayerContent, CachedRendersOfTextLayers) {
  Layer text = Layer::create("t", LayerContent(TextLayer{}));
  EXPECT_TRUE(empty_in(text, kTile));
  EXPECT_TRUE(transparent_outside(text));
  const auto ctx = Ctx::single_layer(kTile);
  // Without a cached surface the text layer still returns a buffer, filled with zeros, rather than
  // an empty optional.
  const auto none = render_content(text, Rect{0, 0, 4, 4}, *ctx);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(test::same_bits(*none, Buffer(Rect{0, 0, 4, 4})));
  // Adding a one-pixel cache at (1, 1) is enough to change both the emptiness and the rendered
  // result; (0, 0) stays transparent.
  text.content.get<LayerContent::Text>().cache =
      test::surface_of(test::rgba_format(), Rect{1, 1, 2, 2}, test::solid({1, 0, 0, 1}));
  EXPECT_FALSE(empty_in(text, kTile));
  const auto some = render_content(text, Rect{0, 0, 4, 4}, *ctx);
  EXPECT_EQ(some->at(1, 1), (Px{1, 0, 0, 1}));
  EXPECT_EQ(some->at(0, 0), (Px{0, 0, 0, 0}));
}

TEST(LayerContent, RenderContentByKind) {
  const auto ctx = Ctx::single_layer(kTile);
  // The rectangle spans the origin, so negative coordinates are read as well. The raster must come
  // back unchanged, pixel by pixel.
  const Rect r{-2, -2, 3, 3};
  const Surface s = test::surface_of(test::rgba_format(), r, test::noise(5));
  const auto raster_px = render_content(raster("r", s), r, *ctx);
  ASSERT_TRUE(raster_px.has_value());
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) EXPECT_EQ(raster_px->at(x, y), s.rgba(x, y));

  // An adjustment has no pixels of its own, so the optional is empty here, unlike the text layer
  // without a cache.
  EXPECT_FALSE(render_content(Layer::create("adj", LayerContent(Adjustment{})), r, *ctx));

  // A fill cache is read only while it holds this very fill.
  Layer f = fill_layer(solid_fill(1.0f));
  // The cached surface is green while the fill is a blue tone, so the pixel at (0, 0) shows which
  // of the two was read.
  f.fill_cache = FillCache{solid_fill(1.0f), test::surface_of(test::rgba_format(), r, test::solid({0, 1, 0, 1}))};
  EXPECT_EQ(render_content(f, r, *ctx)->at(0, 0), (Px{0, 1, 0, 1}));
  // Only the alpha of the remembered fill changes, from 1 to 0.5, yet that is enough for the cache
  // no longer to match.
  f.fill_cache->fill = solid_fill(0.5f);
  // A stale cache is ignored and the layer's own fill is rendered.
  EXPECT_EQ(render_content(f, r, *ctx)->at(0, 0), (Px{0.2f, 0.4f, 0.6f, 1.0f}));
}

TEST(LayerContent, OccludesBelow) {
  struct Case {
    const char* what;
    std::function<void(Layer&)> change;
    ColorMode mode;
    bool occludes;
  };
  blend_if::BlendIf cut;
  cut.set(0, {blend_if::BlendRange{{0, 0}, {200, 255}}, blend_if::BlendRange{}});
  // Each case applies one change to an opaque solid fill, which occludes on its own, so a false
  // result can be put down to that change. The same blend-if cut prevents occlusion in RGB but not
  // in CMYK. The matching cache holds a transparent surface, so an opaque fill behind it does not
  // count.
  const std::vector<Case> cases = {
      {"opaque solid", [](Layer&) {}, ColorMode::Rgb, true},
      {"alpha 0.99", [](Layer& l) { l.content = LayerContent(solid_fill(0.99f)); }, ColorMode::Rgb, false},
      {"half opacity", [](Layer& l) { l.opacity = 0.5f; }, ColorMode::Rgb, false},
      {"fill opacity", [](Layer& l) { l.fill_opacity = 0.5f; }, ColorMode::Rgb, false},
      {"hidden", [](Layer& l) { l.visible = false; }, ColorMode::Rgb, false},
      {"clipped", [](Layer& l) { l.clipped = true; }, ColorMode::Rgb, false},
      {"multiply", [](Layer& l) { l.blend = BlendMode::Multiply; }, ColorMode::Rgb, false},
      {"masked", [](Layer& l) { l.mask = LayerMask::reveal_all(); }, ColorMode::Rgb, false},
      {"disabled mask", [](Layer& l) { l.mask = LayerMask::reveal_all(); l.mask->enabled = false; },
       ColorMode::Rgb, true},
      {"excluded channel", [](Layer& l) { l.excluded_channels = 2; }, ColorMode::Rgb, false},
      {"matching fill cache",
       [](Layer& l) { l.fill_cache = FillCache{solid_fill(1.0f), Surface(test::rgba_format())}; },
       ColorMode::Rgb, false},
      {"blend-if in RGB", [&](Layer& l) { l.blend_if = cut; }, ColorMode::Rgb, false},
      {"blend-if in CMYK", [&](Layer& l) { l.blend_if = cut; }, ColorMode::Cmyk, true},
      {"raster", [](Layer& l) { l.content = LayerContent(Surface(test::rgba_format())); }, ColorMode::Rgb, false},
      {"half-opaque gradient stop",
       [](Layer& l) {
         Fill::Gradient g;
         g.stops = {{0.0f, Color{}}, {1.0f, Color{}}};
         // A single opacity stop of 0.5 prevents occlusion, although the colour stops are the same
         // as in the opaque gradient case.
         g.opacity_stops = {{0.0f, 0.5f}};
         l.content = LayerContent(Fill(g));
       },
       ColorMode::Rgb, false},
      {"opaque gradient",
       [](Layer& l) {
         Fill::Gradient g;
         g.stops = {{0.0f, Color{}}, {1.0f, Color{}}};
         l.content = LayerContent(Fill(g));
       },
       ColorMode::Rgb, true},
      {"gradient without stops", [](Layer& l) { l.content = LayerContent(Fill(Fill::Gradient{})); },
       ColorMode::Rgb, false},
      {"pattern", [](Layer& l) { l.content = LayerContent(Fill(Fill::Pattern{})); }, ColorMode::Rgb, false},
  };
  for (const Case& c : cases) {
    // A fresh layer per case keeps one change from carrying over into the next.
    Layer l = fill_layer(solid_fill(1.0f));
    c.change(l);
    EXPECT_EQ(occludes_below(l, c.mode), c.occludes) << c.what;
  }
}

// An effect of the layer reaches beyond its pixel bounds {0, 0, 10, 10}: a drop shadow
// of distance 2 and size 4 gives a margin of 6 + 2 = 8 pixels.
TEST(LayerContent, EffectWithinMarginKeepsTileNonEmpty) {
  // With the 8 pixel margin the layer reaches x = 18, so a tile starting at 15 overlaps it and one
  // starting at 20 does not.
  Layer l = raster("fx", test::surface_of(test::rgba_format(), Rect{0, 0, 10, 10}, test::solid({1, 1, 1, 1})));
  effects::Shadow s;
  s.common.enabled = true;
  s.distance = 2.0f;
  s.size = 4.0f;
  l.effects->items.push_back(effects::Effect(effects::DropShadow(s)));
  EXPECT_FALSE(empty_in(l, Rect{15, 0, 30, 10}));  // 5 px away, within the margin
  EXPECT_TRUE(empty_in(l, Rect{20, 0, 30, 10}));   // 10 px away
}

}  // namespace
}  // namespace brevanto
