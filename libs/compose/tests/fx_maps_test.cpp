/*
 * Checks the maps that layer effects are built from: how far they reach, what shape they start
 * from, what lists they hold and how results are shared. Builders at the top make effects, layers
 * and documents with round numbers, so that expected rectangles and values can be worked out by
 * hand. The tests go from the margin and locality rules, through a layer's shape and maps built
 * from hand-made shapes, to effect_maps, which picks the area and shares its results. Those
 * results live in a render context and in a process-wide cache, so the tests that reach the cache
 * run in a fixture that empties it.
 */
#include "compose/effects/fx_maps.hpp"

#include <gtest/gtest.h>

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <latch>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "compose/effects/effect_queries.hpp"
#include "compose/effects/fx_cache.hpp"
#include "compose/core/layer_content.hpp"
#include "compose/core/render_context.hpp"
#include "compose/core/renderer.hpp"
#include "compose_test_util.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/layer.hpp"
#include "mask_test_util.hpp"
#include "vector/shape_render.hpp"

namespace brevanto {
namespace fx_maps_test {
using test::raster;
using test::rgba_format;
using test::solid;
using test::surface_of;

// The non-finite values stand in for broken effect parameters: the tables below expect them to
// give a defined margin, locality or frame instead of spreading into the result.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---- Effect builders ------------------------------------------------------------------

// A drop or inner shadow (both the same record).
template <class Kind>
effects::Effect shadow_of(float distance, float size, float noise, bool on) {
  Kind d;
  d.common.enabled = on;
  d.distance = distance;
  d.size = size;
  d.noise = noise;
  return d;
}
// The defaults give an enabled shadow without noise, which maps_are_local accepts. A test that
// needs the non-local or the disabled case has to pass the last two arguments itself.
effects::Effect drop_shadow(float distance, float size, float noise = 0.0f, bool on = true) {
  return shadow_of<effects::DropShadow>(distance, size, noise, on);
}
effects::Effect inner_shadow(float distance, float size, float noise = 0.0f) {
  return shadow_of<effects::InnerShadow>(distance, size, noise, true);
}
// An outer or inner glow (both the same record).
template <class Kind>
effects::Effect glow_of(float size, float noise, effects::GlowTechnique t) {
  Kind g;
  g.common.enabled = true;
  g.size = size;
  g.noise = noise;
  g.technique = t;
  return g;
}
effects::Effect outer_glow(float size, float noise = 0.0f,
                           effects::GlowTechnique t = effects::GlowTechnique::Softer) {
  return glow_of<effects::OuterGlow>(size, noise, t);
}
effects::Effect inner_glow(float size, float noise = 0.0f,
                           effects::GlowTechnique t = effects::GlowTechnique::Softer) {
  return glow_of<effects::InnerGlow>(size, noise, t);
}
effects::Effect stroke(float size, effects::StrokePosition pos, bool gradient, bool on = true) {
  effects::Stroke s;
  s.common.enabled = on;
  s.size = size;
  s.position = pos;
  // Without `gradient` the paint keeps the default of Stroke, which the tests below count as a
  // colour stroke. The difference matters because a gradient stroke gets a frame and is non-local,
  // while a colour stroke has no frame and stays local.
  if (gradient) s.paint = effects::FxPaint(effects::Gradient{});
  return s;
}
effects::Effect satin(float distance, float size) {
  effects::Satin s;
  s.common.enabled = true;
  s.distance = distance;
  s.size = size;
  return s;
}
effects::Effect bevel(float size, float soften = 0.0f,
                      effects::BevelTechnique t = effects::BevelTechnique::Smooth,
                      effects::BevelStyle style = effects::BevelStyle::InnerBevel) {
  effects::BevelEmboss b;
  b.enabled = true;
  b.size = size;
  b.soften = soften;
  b.technique = t;
  b.style = style;
  return b;
}
effects::Effect color_overlay() {
  effects::ColorOverlay c;
  c.common.enabled = true;
  return c;
}
effects::Effect gradient_overlay() {
  effects::GradientOverlay g;
  g.common.enabled = true;
  return g;
}
effects::Effect pattern_overlay() {
  effects::PatternOverlay p;
  p.common.enabled = true;
  return p;
}

// `on` is the master switch of the whole list and is separate from the enabled flag inside each
// item. has_effects looks at both, margin at the item flags alone, so the tests set them
// independently.
Effects effects_of(std::vector<effects::Effect> items, bool on = true) {
  Effects e;
  e.enabled = on;
  e.items = std::move(items);
  return e;
}

Layer block_layer(const Rect& block, float alpha = 1.0f) {
  return raster("p", surface_of(rgba_format(), block, solid({1, 0, 0, alpha})));
}

// Has a solid fill, no stroke and no cached pixels, which is the plainest shape whose effects
// follow the path. Tests that compare the outline with rendered pixels set `cache` themselves.
LayerContent::Shape box_shape(double x0, double y0, double x1, double y1) {
  LayerContent::Shape shape;
  shape.path = test::box_path(x0, y0, x1, y1);
  shape.fill = Fill{Fill::Solid{Color{}}};
  return shape;
}

// The layers are moved into the document before it is handed out as const, so a test that wants a
// variant copies the Document first. Many tests pass an empty list, because the functions they
// call take the layer as its own argument and use the document for its canvas and settings.
std::shared_ptr<const Document> doc_of(std::uint32_t w, std::uint32_t h, LayerList layers) {
  auto doc = std::make_shared<Document>(Document::create("fx", w, h, ColorMode::Rgb, SampleType::U8));
  doc->layers = std::move(layers);
  return doc;
}

// Every call makes a new context, whose fx_maps starts empty. Two contexts of one document can
// therefore share maps through the process-wide cache alone, which several tests below rely on.
std::unique_ptr<Ctx> ctx_of(const std::shared_ptr<const Document>& doc) {
  auto patterns = std::make_shared<const PreparedPatterns>(
      PreparedPatterns{doc->patterns, kPatternBudget, ColorMode::Rgb});
  return Ctx::for_doc(doc, std::move(patterns));
}

// Every test starts and ends with an empty process-wide cache and the environment's
// no-cache answer.
class FxMapsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Forces caching on for the test, whatever the environment says. Tests that need it off set it
    // to true afterwards, and the nullopt in TearDown drops either override, so nothing carries
    // over to the next test.
    set_fx_nocache_for_testing(false);
    purge_effect_cache();
  }
  void TearDown() override {
    purge_effect_cache();
    set_fx_nocache_for_testing(std::nullopt);
  }
};

// Compares the reaches by their bits, so a NaN reach equals an identical NaN, which == would deny,
// and 0.0 differs from -0.0. The sizes have to be compared first, because the loop indexes both
// lists with the length of `a`.
bool same_frames(const std::vector<effects::StrokeFrame>& a,
                 const std::vector<effects::StrokeFrame>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<std::uint32_t>(a[i].reach) != std::bit_cast<std::uint32_t>(b[i].reach) ||
        a[i].frame != b[i].frame)
      return false;
  return true;
}

// Compares what two results hold, not whether they are the same object. Tests of sharing compare
// the pointers instead, so that two separately built results can be told apart and still be found
// equal here.
bool same_maps(const effects::FxMaps& a, const effects::FxMaps& b) {
  return a.rect == b.rect && a.shape == b.shape && a.maps == b.maps &&
         a.bevel_kind == b.bevel_kind && same_frames(a.stroke_frames, b.stroke_frames) &&
         a.inside == b.inside && a.outside == b.outside && a.outside_local == b.outside_local &&
         a.outline == b.outline;
}

// ---- margin, maps_are_local, has_effects ------------------------------------------------

TEST(FxMapsMargin, Table) {
  using effects::StrokePosition;
  struct Case {
    std::string name;
    Effects fx;
    std::int32_t want;
  };
  // The expected margin is the largest reach among the enabled effects, rounded up, plus 2.
  // Shadows and satin reach distance + size, a bevel size + soften: 3 + 2.5 = 5.5 gives 6 + 2 = 8.
  // A reach is cut at 512, so a bevel of 600 gives 514, and a negative one counts as 0. A NaN or
  // infinite reach is dropped without spoiling the others: beside a shadow of 3 + 4 the result is
  // still 7 + 2 = 9. An inside stroke counts with its full size, 2.2 giving 3 + 2.
  const std::vector<Case> cases = {
      {"no items", effects_of({}), 2},
      {"shadow 10 + 5.5", effects_of({drop_shadow(10, 5.5f)}), 18},  // ceil(15.5) + 2
      {"inner shadow 1 + 1", effects_of({inner_shadow(1, 1)}), 4},
      {"bevel size 600", effects_of({bevel(600)}), 514},
      {"bevel size + soften", effects_of({bevel(3, 2.5f)}), 8},
      {"overlays only", effects_of({color_overlay(), gradient_overlay(), pattern_overlay()}), 2},
      {"disabled shadow", effects_of({drop_shadow(50, 50, 0, false)}), 2},
      {"glow NaN", effects_of({outer_glow(kNaN)}), 2},
      {"glow inf", effects_of({inner_glow(kInf)}), 2},
      {"NaN glow beside shadow", effects_of({outer_glow(kNaN), drop_shadow(3, 4)}), 9},
      {"stroke 2.2", effects_of({stroke(2.2f, StrokePosition::Inside, false)}), 5},
      {"satin 3 + 1", effects_of({satin(3, 1)}), 6},
      {"negative reach", effects_of({drop_shadow(-20, 5)}), 2},
      {"largest wins", effects_of({outer_glow(7), drop_shadow(1, 2), satin(0, 4)}), 9},
      // The master switch is not consulted.
      {"switch off", effects_of({outer_glow(10)}, false), 12},
  };
  for (const Case& c : cases) EXPECT_EQ(effects::margin(c.fx), c.want) << c.name;
}

TEST(FxMapsLocal, Table) {
  using effects::BevelTechnique;
  using effects::GlowTechnique;
  using effects::StrokePosition;
  struct Case {
    std::string name;
    std::vector<effects::Effect> items;
    bool want;
  };
  // One enabled non-local effect makes the whole list non-local. Noise, the Precise glow
  // technique, both chisel bevels and a gradient stroke do so; disabled effects are passed over,
  // and an empty list is local. NaN noise has to count as noise, so a test such as noise > 0,
  // which is false for NaN, would give the wrong answer. The answer decides whether effect_maps
  // may cut the maps down to a region, as TrimmingToThePreparedRegion checks.
  const std::vector<Case> cases = {
      {"empty", {}, true},
      {"shadow noise 0.01", {drop_shadow(3, 3, 0.01f)}, false},
      {"shadow noise 0", {drop_shadow(3, 3, 0.0f)}, true},
      {"inner shadow NaN noise", {inner_shadow(3, 3, kNaN)}, false},
      {"disabled noisy shadow", {drop_shadow(3, 3, 0.5f, false)}, true},
      {"precise outer glow", {outer_glow(5, 0, GlowTechnique::Precise)}, false},
      {"precise inner glow", {inner_glow(5, 0, GlowTechnique::Precise)}, false},
      {"softer glow", {outer_glow(5)}, true},
      {"noisy glow", {inner_glow(5, 0.2f)}, false},
      {"chisel soft bevel", {bevel(5, 0, BevelTechnique::ChiselSoft)}, false},
      {"chisel hard bevel", {bevel(5, 0, BevelTechnique::ChiselHard)}, false},
      {"smooth bevel", {bevel(5)}, true},
      {"gradient stroke", {stroke(3, StrokePosition::Outside, true)}, false},
      {"colour stroke", {stroke(3, StrokePosition::Outside, false)}, true},
      {"satin and overlays", {satin(2, 2), color_overlay(), pattern_overlay()}, true},
      {"one non-local among locals", {satin(2, 2), drop_shadow(1, 1, 0.3f)}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(effects::maps_are_local(c.items), c.want) << c.name;
}

// One enabled item is enough, but unlike margin this also asks the master switch: an enabled glow
// in a list that is switched off counts as no effects.
TEST(FxMapsHasEffects, Table) {
  EXPECT_FALSE(effects::has_effects(effects_of({})));
  EXPECT_FALSE(effects::has_effects(effects_of({drop_shadow(1, 1, 0, false)})));
  EXPECT_FALSE(effects::has_effects(effects_of({outer_glow(3)}, false)));
  EXPECT_TRUE(effects::has_effects(effects_of({drop_shadow(1, 1, 0, false), bevel(2)})));
}

// ---- effect_outline -------------------------------------------------------------------

TEST(FxMapsOutline, WhenEffectsFollowThePath) {
  struct Case {
    std::string name;
    std::function<void(LayerContent::Shape&)> edit;
    bool want;
  };
  // The path can stand for the shape only if it is filled, not inverted, has knots and has no
  // stroke showing outside it. An inside stroke adds nothing beyond the path and a stroke of width
  // 0 draws nothing, so both keep the outline. A NaN width must not pass for zero: that case
  // expects the rendered pixels to be used.
  const std::vector<Case> cases = {
      {"fill, no stroke", [](auto&) {}, true},
      {"inside stroke", [](auto& s) { s.stroke = vector::ShapeStroke{}; s.stroke->align = vector::StrokeAlign::Inside; }, true},
      {"outside stroke of width 0", [](auto& s) { s.stroke = vector::ShapeStroke{}; s.stroke->width = 0; s.stroke->align = vector::StrokeAlign::Outside; }, true},
      {"outside stroke", [](auto& s) { s.stroke = vector::ShapeStroke{}; s.stroke->align = vector::StrokeAlign::Outside; }, false},
      {"centre stroke", [](auto& s) { s.stroke = vector::ShapeStroke{}; s.stroke->align = vector::StrokeAlign::Center; }, false},
      {"NaN-wide centre stroke", [](auto& s) { s.stroke = vector::ShapeStroke{}; s.stroke->width = kNaN; }, false},
      {"no fill", [](auto& s) { s.fill.reset(); }, false},
      {"inverted", [](auto& s) { s.path.inverted = true; }, false},
      {"no knots", [](auto& s) { s.path.subpaths[0].knots.clear(); }, false},
  };
  for (const Case& c : cases) {
    LayerContent::Shape shape = box_shape(1, 1, 5, 5);
    c.edit(shape);
    const Layer l = Layer::create("s", LayerContent(std::move(shape)));
    const vector::Path* p = effect_outline(l);
    EXPECT_EQ(p != nullptr, c.want) << c.name;
    if (p) {
      // The pointer refers to the path inside the layer and not to a copy, so it is valid only as
      // long as the layer's content stays in place.
      EXPECT_EQ(p, &l.content.get<LayerContent::Shape>().path) << c.name;
    }
    // The yes-or-no form has to agree with the pointer form in every case, since callers may use
    // either to choose between outline and pixels.
    EXPECT_EQ(effects_follow_outline(l), c.want) << c.name;
  }
  EXPECT_EQ(effect_outline(block_layer({0, 0, 2, 2})), nullptr);
}

// ---- effect_shape ---------------------------------------------------------------------

TEST_F(FxMapsTest, ShapeWithoutTransparencyShapesIsTheMasks) {
  // The area is 10 x 8 = 80 pixels and starts at negative coordinates, so an index that forgot to
  // subtract the origin would read the wrong pixel. The layer's alpha of 0.25 differs from both
  // expected values, 1 and 0, so it would show if it leaked into the shape.
  const Rect area{-3, -2, 7, 6};
  Layer l = block_layer({0, 0, 2, 2}, 0.25f);
  l.advanced.transparencyShapes = false;
  const auto doc = doc_of(20, 20, {});
  const auto ctx = ctx_of(doc);
  // No masks: 1 everywhere, transparent pixels included.
  EXPECT_EQ(effect_shape(l, area, *ctx), std::vector<float>(80, 1.0f));
  // A pixel mask hiding everything but {0, 0, 3, 3}: its values, not the pixels' alpha.
  l.mask = test::pmask(0.0f, Rect{0, 0, 3, 3}, 1.0f);
  const std::vector<float> s = effect_shape(l, area, *ctx);
  // The size is asserted before the loop because the loop indexes the list without any check of
  // its own. Pixel (0, 0) sits at (0 + 2) * 10 + (0 + 3) = 23.
  ASSERT_EQ(s.size(), 80u);
  for (std::int32_t y = area.y0; y < area.y1; ++y)
    for (std::int32_t x = area.x0; x < area.x1; ++x)
      EXPECT_EQ(s[(y - area.y0) * 10 + (x - area.x0)], (x >= 0 && x < 3 && y >= 0 && y < 3) ? 1.0f : 0.0f)
          << x << "," << y;
}

// An area large enough to be rendered a few rows at a time on the pool gives every pixel
// the alpha of the content rendered over the whole area at once: pixels with a mask, a
// group of blended layers, an area reaching beyond the canvas on every side.
TEST_F(FxMapsTest, ShapeOfALargeAreaIsTheAlphaOfItsWholeContent) {
  const Rect area{-37, -21, 661, 590};  // 698 x 611 pixels
  Layer pixels = raster("p", surface_of(rgba_format(SampleType::U8), Rect{-5, 3, 640, 600}, test::noise(7, 0.1f)));
  pixels.mask = test::pmask(0.25f, Rect{100, 50, 400, 520}, 0.75f);
  Layer under = raster("u", surface_of(rgba_format(), Rect{0, 0, 500, 400}, test::noise(8)));
  Layer over = raster("o", surface_of(rgba_format(), Rect{200, 100, 620, 580}, test::noise(9)));
  // A blend mode and an opacity other than the defaults make the group's result depend on both
  // layers where they overlap, so rendering it in bands has to combine them just as rendering it
  // whole does.
  over.blend = BlendMode::Multiply;
  over.opacity = 0.6f;
  const Layer grouped = test::group("g", {under, over}, BlendMode::Normal);
  const auto doc = doc_of(620, 570, {});
  const auto ctx = ctx_of(doc);
  // The cast gives both list entries the type const Layer*. `pixels` is not const and `grouped`
  // is, so without it the element type of the braced list could not be deduced.
  for (const Layer* l : {static_cast<const Layer*>(&pixels), &grouped}) {
    SCOPED_TRACE(l->name);
    const auto whole = render_content(*l, area, *ctx);
    ASSERT_TRUE(whole.has_value());
    const std::vector<float> s = effect_shape(*l, area, *ctx);
    ASSERT_EQ(s.size(), whole->pixels.size());
    // Counts the differing pixels and checks the total once; an expectation per pixel could print
    // a message for each of the 426478 pixels. The comparison is by bits, as rendering in bands
    // must give the very same floats and not merely close ones.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
      differing += std::bit_cast<std::uint32_t>(s[i]) != std::bit_cast<std::uint32_t>(whole->pixels[i][3]);
    EXPECT_EQ(differing, 0u);
  }
}

TEST_F(FxMapsTest, ShapeOfPixelsIsTheirAlpha) {
  const Rect area{0, 0, 6, 4};
  const Layer l = block_layer({1, 1, 3, 3}, 0.5f);
  const auto ctx = ctx_of(doc_of(20, 20, {}));
  const std::vector<float> s = effect_shape(l, area, *ctx);
  ASSERT_EQ(s.size(), 24u);
  for (std::int32_t y = 0; y < 4; ++y)
    for (std::int32_t x = 0; x < 6; ++x)
      EXPECT_FLOAT_EQ(s[y * 6 + x], (x >= 1 && x < 3 && y >= 1 && y < 3) ? 0.5f : 0.0f);
  // A rectangle of zero width holds no pixels although its height is 4, so the result is an empty
  // list.
  EXPECT_TRUE(effect_shape(l, Rect{5, 5, 5, 9}, *ctx).empty());
  // An adjustment layer renders nothing: zeros.
  const Layer adj = Layer::create("a", LayerContent(Adjustment{}));
  EXPECT_EQ(effect_shape(adj, area, *ctx), std::vector<float>(24, 0.0f));
}

TEST_F(FxMapsTest, ShapeLayerOutlineAgainstRenderedPixels) {
  // Path from x 2.5 to 8, y 2 to 8. The rendered pixels cover only columns 2..4 fully,
  // plus a faint pixel at (1, 4) left of the path and a lone one at (10, 4) outside it.
  LayerContent::Shape shape = box_shape(2.5, 2, 8, 8);
  // The cached pixels disagree with the path on purpose. Columns 5 to 7 lie inside the path but
  // have no pixels, while (10, 4) has a pixel but lies outside the path, so each expected value
  // tells which source it came from.
  Surface cache = surface_of(rgba_format(), Rect{2, 2, 5, 8}, solid({0, 0, 1, 1}));
  cache.write_region(Rect{1, 4, 2, 5}, std::vector<float>{0, 0, 1, 0.25f});
  cache.write_region(Rect{10, 4, 11, 5}, std::vector<float>{0, 0, 1, 1.0f});
  shape.cache = cache;
  const Rect area{0, 0, 12, 10};
  const auto ctx = ctx_of(doc_of(20, 20, {}));
  // Valid for this area only: the area starts at (0, 0) and is 12 wide, so no origin is
  // subtracted. (6, 4) is element 54.
  auto at = [&](const std::vector<float>& s, int x, int y) { return s[y * 12 + x]; };

  // No stroke: the vector outline. Fully inside the path the shape is 1 although the
  // rendered fill is transparent there.
  const Layer follows = Layer::create("s", LayerContent(shape));
  const std::vector<float> s = effect_shape(follows, area, *ctx);
  ASSERT_EQ(s.size(), 120u);
  // The path covers (6, 4) fully and no rendered pixel is near, so V (1 - p3) + P is 1 (1 - 0) + 0
  // = 1. At (3, 4) the pixels are opaque, and the same formula gives 1 (1 - 1) + 1 = 1, not 2.
  EXPECT_EQ(at(s, 6, 4), 1.0f);
  EXPECT_EQ(at(s, 3, 4), 1.0f);
  EXPECT_EQ(at(s, 10, 4), 1.0f);  // outside the path: the rendered alpha
  EXPECT_EQ(at(s, 0, 0), 0.0f);
  // Column 2 is half covered by the path; V (1 - p3) + P with p3 the 3 x 3 maximum.
  EXPECT_FLOAT_EQ(at(s, 2, 0), 0.0f);                         // above the path
  // Half coverage next to an opaque pixel must not add up to 1.5: with V = 0.5, p3 = 1 and P = 1
  // the path's part drops out and the pixel's own alpha is left.
  EXPECT_FLOAT_EQ(at(s, 2, 4), std::min(0.5f * (1.0f - 1.0f) + 1.0f, 1.0f));
  // Inside stroke: still the outline.
  LayerContent::Shape inside_stroke = shape;
  inside_stroke.stroke = vector::ShapeStroke{};
  inside_stroke.stroke->align = vector::StrokeAlign::Inside;
  // Compared with exact equality: an inside stroke must not change a single value of the shape.
  EXPECT_EQ(effect_shape(Layer::create("s", LayerContent(inside_stroke)), area, *ctx), s);

  // Outside stroke of width 3: the rendered pixels alone.
  LayerContent::Shape outside = shape;
  // The cached pixels are the same as before and the stroke is not drawn into them. What changes
  // is the source of the shape, so (6, 4), which was 1 from the path, is now 0 from the missing
  // pixel.
  outside.stroke = vector::ShapeStroke{};
  outside.stroke->width = 3;
  outside.stroke->align = vector::StrokeAlign::Outside;
  const std::vector<float> r = effect_shape(Layer::create("s", LayerContent(outside)), area, *ctx);
  ASSERT_EQ(r.size(), 120u);
  EXPECT_EQ(at(r, 6, 4), 0.0f);
  EXPECT_EQ(at(r, 3, 4), 1.0f);
  EXPECT_FLOAT_EQ(at(r, 1, 4), 0.25f);
}

TEST_F(FxMapsTest, OutlineBlendsPartialCoverageWithNearbyPixels) {
  // A path covering half of column 2 (x 2.5 .. 8) and no rendered pixels except a faint
  // one at (1, 5): at (2, 5) p3 = 0.25, so s = 0.5 (1 - 0.25) + 0 = 0.375; at (2, 3)
  // nothing is near, s = 0.5.
  LayerContent::Shape shape = box_shape(2.5, 2, 8, 8);
  Surface cache(rgba_format());
  // The 3 x 3 neighbourhood of (2, 5) spans columns 1 to 3 and rows 4 to 6 and so contains this
  // pixel. That of (2, 3) ends at row 4 and misses it, which is why the two expected values
  // differ.
  cache.write_region(Rect{1, 5, 2, 6}, std::vector<float>{0, 0, 1, 0.25f});
  shape.cache = cache;
  const auto ctx = ctx_of(doc_of(20, 20, {}));
  const Rect area{0, 0, 10, 10};
  const std::vector<float> s = effect_shape(Layer::create("s", LayerContent(shape)), area, *ctx);
  ASSERT_EQ(s.size(), 100u);
  EXPECT_FLOAT_EQ(s[5 * 10 + 2], 0.5f * (1.0f - 0.25f));
  EXPECT_FLOAT_EQ(s[3 * 10 + 2], 0.5f);
  // The path does not cover (1, 5), so V is 0 and the formula leaves the rendered alpha of 0.25
  // unchanged.
  EXPECT_FLOAT_EQ(s[5 * 10 + 1], 0.25f);
  // A vector mask multiplies the outline shape.
  Layer masked = Layer::create("s", LayerContent(shape));
  // The mask box ends at x = 4 inside the path. At (3, 3) path and mask are both 1, while (6, 3)
  // lies in the path but outside the mask, so the product is 0 there.
  masked.vector_mask = test::vmask(test::box_path(0, 0, 4, 10));
  const std::vector<float> m = effect_shape(masked, area, *ctx);
  EXPECT_FLOAT_EQ(m[3 * 10 + 3], 1.0f);
  EXPECT_FLOAT_EQ(m[3 * 10 + 6], 0.0f);
  // layer_shape over the document gives the same values.
  EXPECT_EQ(layer_shape(*doc_of(20, 20, {}), masked, area), m);
}

// ---- build_maps_prepared --------------------------------------------------------------

std::vector<float> block_shape(const Rect& area, const Rect& block) {
  // Row-major coverage over `area`, 1 inside `block` and 0 elsewhere. `block` is in the same
  // document coordinates as `area` and must lie within it, since the indices are not checked. For
  // the area {100, 0, 140, 40} the pixel (110, 10) is element 10 * 40 + 10 = 410. An empty block
  // writes nothing, which gives a layer that covers no pixel.
  std::vector<float> v(static_cast<std::size_t>(area.width() * area.height()), 0.0f);
  for (std::int32_t y = block.y0; y < block.y1; ++y)
    for (std::int32_t x = block.x0; x < block.x1; ++x)
      v[(y - area.y0) * area.width() + (x - area.x0)] = 1.0f;
  return v;
}

TEST_F(FxMapsTest, MapListsPerEnabledEffect) {
  using effects::BevelStyle;
  using effects::BevelTechnique;
  Layer l = block_layer({4, 4, 8, 8});
  l.effects = effects_of({drop_shadow(1, 1), drop_shadow(1, 1, 0, false), color_overlay(),
                          bevel(2, 0, BevelTechnique::Smooth, BevelStyle::OuterBevel),
                          bevel(2, 0, BevelTechnique::Smooth, BevelStyle::PillowEmboss),
                          satin(1, 1), inner_glow(2)});
  const Rect area{0, 0, 12, 12};
  const PreparedPatterns none{};
  const effects::FxMaps m =
      effects::build_maps_prepared(l, block_shape(area, {4, 4, 8, 8}), area, 0, 0, none, 120, 30);
  EXPECT_EQ(m.rect, area);
  EXPECT_EQ(m.shape.width, 12u);
  EXPECT_EQ(m.shape.height, 12u);
  // The colour overlay needs no map but keeps an empty entry, whereas the disabled shadow is left
  // out altogether. Entry i therefore belongs to the i-th enabled effect and not to the i-th item
  // of the layer.
  ASSERT_EQ(m.maps.size(), 6u);  // the disabled shadow has no entry
  const std::vector<std::size_t> counts{1, 0, 2, 2, 1, 1};
  for (std::size_t i = 0; i < counts.size(); ++i) {
    ASSERT_EQ(m.maps[i].size(), counts[i]) << i;
    for (const effects::Map& map : m.maps[i]) {
      EXPECT_EQ(map.width, 12u);
      EXPECT_EQ(map.height, 12u);
    }
  }
  // Runs parallel to `maps`, with 0 for effects that are not bevels. The outer bevel is marked 1
  // and the pillow emboss 2, so the two can be told apart although both have two maps.
  EXPECT_EQ(m.bevel_kind, (std::vector<std::uint8_t>{0, 0, 1, 2, 0, 0}));
  // No stroke: no distance lists, no frames.
  EXPECT_FALSE(m.inside || m.outside || m.outside_local);
  EXPECT_TRUE(m.stroke_frames.empty());
  EXPECT_FALSE(m.outline);
}

TEST_F(FxMapsTest, StrokeFramesAndDistances) {
  using effects::StrokePosition;
  Layer l = block_layer({110, 10, 120, 20});
  l.effects = effects_of({stroke(6, StrokePosition::Center, true),
                          stroke(6, StrokePosition::Center, true),
                          stroke(4, StrokePosition::Inside, true),
                          stroke(9, StrokePosition::Outside, false),  // colour: no frame
                          stroke(2.5f, StrokePosition::Outside, true)});
  const Rect area{100, 0, 140, 40};
  const PreparedPatterns none{};
  const effects::FxMaps m = effects::build_maps_prepared(
      l, block_shape(area, {110, 10, 120, 20}), area, 0, 0, none, 120, 30);
  // Five strokes give three frames. The two equal centre strokes share one because they have the
  // same reach, and the colour stroke gets none. The frames keep the order in which their reaches
  // first appear: 3, then 0, then 2.5. The reach of the inside stroke has to be a positive zero,
  // because it is checked by its bits.
  ASSERT_EQ(m.stroke_frames.size(), 3u);
  // Centre, size 6: reach 3, the covered box grown by ceil(3) - 1 = 2.
  EXPECT_EQ(m.stroke_frames[0].reach, 3.0f);
  EXPECT_EQ(m.stroke_frames[0].frame, (Rect{108, 8, 122, 22}));
  // Inside: reach 0, the bare box.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(m.stroke_frames[1].reach), 0u);
  EXPECT_EQ(m.stroke_frames[1].frame, (Rect{110, 10, 120, 20}));
  // Outside 2.5: grown by ceil(2.5) - 1 = 2.
  EXPECT_EQ(m.stroke_frames[2].reach, 2.5f);
  EXPECT_EQ(m.stroke_frames[2].frame, (Rect{108, 8, 122, 22}));
  // The distance lists have one value per pixel of the area, however many strokes there are, so
  // all five strokes share them.
  const std::size_t n = 40 * 40;
  ASSERT_TRUE(m.inside && m.outside && m.outside_local);
  EXPECT_EQ(m.inside->size(), n);
  EXPECT_EQ(m.outside->size(), n);
  EXPECT_EQ(m.outside_local->size(), n);
  EXPECT_EQ(m.maps.size(), 5u);
  // Strokes work from the shared distance lists, so their entries in `maps` stay empty and are
  // kept to hold the numbering of the enabled effects.
  for (const auto& inner : m.maps) EXPECT_TRUE(inner.empty());
}

TEST_F(FxMapsTest, StrokeFrameEdgeCases) {
  using effects::StrokePosition;
  const Rect area{0, 0, 30, 30};
  const PreparedPatterns none{};
  struct Case {
    std::string name;
    effects::Effect fx;
    Rect block;
    Rect want;
  };
  // The box is grown by ceil(reach) - 1, with the reach limited to 512. A reach of 0.5 gives 1 - 1
  // = 0, and 5000 gives 512 - 1 = 511, so 5 - 511 = -506 and 10 + 511 = 521. The frame is not
  // clipped to the area, which ends at 30. A reach that is not finite has no usable rounded value
  // and leaves the box as it is. With nothing covered there is no box to grow, and the area itself
  // is the frame.
  const std::vector<Case> cases = {
      {"infinite reach: not grown", stroke(kInf, StrokePosition::Outside, true), {5, 5, 10, 10}, {5, 5, 10, 10}},
      {"NaN reach: not grown", stroke(kNaN, StrokePosition::Center, true), {5, 5, 10, 10}, {5, 5, 10, 10}},
      {"huge reach: 511", stroke(5000, StrokePosition::Outside, true), {5, 5, 10, 10}, {-506, -506, 521, 521}},
      {"reach below 1: not grown", stroke(0.5f, StrokePosition::Outside, true), {5, 5, 10, 10}, {5, 5, 10, 10}},
      {"nothing covered: the area", stroke(4, StrokePosition::Outside, true), {0, 0, 0, 0}, area},
  };
  for (const Case& c : cases) {
    Layer l = block_layer({0, 0, 1, 1});
    l.effects = effects_of({c.fx});
    const effects::FxMaps m =
        effects::build_maps_prepared(l, block_shape(area, c.block), area, 0, 0, none, 120, 30);
    ASSERT_EQ(m.stroke_frames.size(), 1u) << c.name;
    EXPECT_EQ(m.stroke_frames[0].frame, c.want) << c.name;
  }
  // A pixel at exactly 0.5/255 does not count as covered; one just above does.
  Layer l = block_layer({0, 0, 1, 1});
  l.effects = effects_of({stroke(1, StrokePosition::Inside, true)});
  std::vector<float> faint(30 * 30, 0.0f);
  faint[3 * 30 + 4] = effects::kCovered;
  // nextafter gives the smallest float above the threshold, so the two pixels differ by one step
  // and the test fixes the comparison as strictly greater. An inside stroke has reach 0, so the
  // frame is the bare box of the one covered pixel, (9, 7). Had (4, 3) counted too, the frame
  // would start there.
  faint[7 * 30 + 9] = std::nextafter(effects::kCovered, 1.0f);
  const effects::FxMaps m = effects::build_maps_prepared(l, faint, area, 0, 0, none, 120, 30);
  ASSERT_EQ(m.stroke_frames.size(), 1u);
  EXPECT_EQ(m.stroke_frames[0].frame, (Rect{9, 7, 10, 8}));
}

TEST_F(FxMapsTest, OutlineLayersHaveNoLocalOutsideDistances) {
  Layer l = Layer::create("s", LayerContent(box_shape(2, 2, 6, 6)));
  l.effects = effects_of({stroke(2, effects::StrokePosition::Outside, false)});
  const Rect area{0, 0, 8, 8};
  const PreparedPatterns none{};
  const effects::FxMaps m =
      effects::build_maps_prepared(l, block_shape(area, {2, 2, 6, 6}), area, 0, 0, none, 120, 30);
  // The same stroke on a raster layer would have local outside distances as well. Code that reads
  // outside_local therefore has to expect it to be absent for layers that follow their path, even
  // when an outside stroke is enabled.
  EXPECT_TRUE(m.outline);
  EXPECT_TRUE(m.inside && m.outside);
  EXPECT_FALSE(m.outside_local);
}

TEST_F(FxMapsTest, EmptyAreaAndShortShapeDoNotCrash) {
  Layer l = block_layer({0, 0, 4, 4});
  l.effects = effects_of({drop_shadow(1, 1), stroke(2, effects::StrokePosition::Outside, true)});
  const PreparedPatterns none{};
  // Even without pixels there is one entry per enabled effect, so code that walks the effects and
  // `maps` side by side needs no special case for an empty area.
  const effects::FxMaps e = effects::build_maps_prepared(l, {}, Rect{}, 0, 0, none, 120, 30);
  EXPECT_TRUE(e.shape.values.empty());
  EXPECT_EQ(e.maps.size(), 2u);
  // A shape list shorter than the area is padded with uncovered pixels.
  const effects::FxMaps s =
      effects::build_maps_prepared(l, std::vector<float>(3, 1.0f), Rect{0, 0, 4, 4}, 0, 0, none, 120, 30);
  EXPECT_EQ(s.shape.values.size(), 16u);
  EXPECT_EQ(s.shape.values[2], 1.0f);
  EXPECT_EQ(s.shape.values[3], 0.0f);
}

// ---- crop_vec -------------------------------------------------------------------------

TEST(FxMapsCrop, OutsideAndPartialOverlap) {
  effects::FxMaps m;
  // The rectangle is 3 x 2, so the six values lie row by row: (12, 11) is element 1 * 3 + 2 = 5,
  // which holds 6. The result of a crop has the size of the rectangle asked for, and each pixel
  // outside `rect` takes the given fill value. The fills differ between the calls, so a constant
  // would not pass.
  m.rect = Rect{10, 10, 13, 12};
  const std::vector<float> list{1, 2, 3, 4, 5, 6};
  EXPECT_EQ(m.crop_vec(list, Rect{0, 0, 2, 2}, 7.0f), std::vector<float>(4, 7.0f));
  EXPECT_EQ(m.crop_vec(list, Rect{20, 10, 22, 11}, 0.0f), std::vector<float>(2, 0.0f));
  EXPECT_TRUE(m.crop_vec(list, Rect{5, 5, 5, 9}, 1.0f).empty());
  // {12, 11, 14, 13}: only (12, 11) overlaps, holding 6.
  EXPECT_EQ(m.crop_vec(list, Rect{12, 11, 14, 13}, -1.0f), (std::vector<float>{6, -1, -1, -1}));
  EXPECT_EQ(m.crop_vec(list, m.rect, 0.0f), list);
}

// ---- effect_maps ----------------------------------------------------------------------

// A layer whose effects shape with its masks only (transparency shapes off) and a local
// drop shadow reaching 3 (margin 5), in a 200 x 200 document.
Layer trim_candidate() {
  Layer l = block_layer({90, 90, 110, 110});
  // With this off the shape no longer comes from the pixels and is 1 wherever no mask hides it.
  // The effects then cover the whole canvas and not just the block at 90 to 110, which leaves
  // something to trim.
  l.advanced.transparencyShapes = false;
  l.effects = effects_of({drop_shadow(0, 3)});
  return l;
}

TEST_F(FxMapsTest, AreaIsLayerBoundsGrownByMargin) {
  Layer l = block_layer({90, 90, 110, 110});
  l.effects = effects_of({drop_shadow(2, 2)});  // margin 6
  const auto doc = doc_of(200, 200, {});
  const auto ctx = ctx_of(doc);
  // The reach is 2 + 2 = 4 and the margin 6, so 90 - 6 = 84 and 110 + 6 = 116. The canvas asked
  // for is larger, but the layer decides the area.
  EXPECT_EQ(effect_maps(l, Rect{0, 0, 200, 200}, *ctx)->rect, (Rect{84, 84, 116, 116}));
  // Bounds are clipped to the canvas before growing.
  Layer edge = block_layer({-50, 190, 10, 260});
  edge.effects = l.effects;
  EXPECT_EQ(effect_maps(edge, Rect{0, 0, 200, 200}, *ctx)->rect, (Rect{-6, 184, 16, 206}));
}

TEST_F(FxMapsTest, TrimmingToThePreparedRegion) {
  const auto doc = doc_of(200, 200, {});
  struct Case {
    std::string name;
    std::function<void(Layer&)> edit;
    Rect tile;
    Rect want;
    bool trimmed;
  };
  const Rect R{50, 50, 100, 100};
  const Rect whole{-5, -5, 205, 205};  // the canvas grown by the margin
  // Trimming needs all three: a local set of effects, a tile within the prepared region and an
  // area larger than that region grown by twice the margin. For the region 50 to 100 and a margin
  // of 5 this gives 40 to 110. A tile starting at x = 40 sticks out of the region and gets the
  // whole area, while an empty tile counts as inside. With transparency shapes on, the area is the
  // block grown by 5, 85 to 115, and it is kept whole.
  const std::vector<Case> cases = {
      // The region grown by 2U = 10 on every side.
      {"local, tile inside", [](Layer&) {}, {50, 50, 60, 60}, {40, 40, 110, 110}, true},
      {"local, empty tile", [](Layer&) {}, {0, 0, 0, 0}, {40, 40, 110, 110}, true},
      {"tile outside region", [](Layer&) {}, {40, 50, 60, 60}, whole, false},
      {"transparency shapes on", [](Layer& l) { l.advanced.transparencyShapes = true; },
       {50, 50, 60, 60}, {85, 85, 115, 115}, false},
      {"non-local effect", [](Layer& l) { l.effects = effects_of({drop_shadow(0, 3, 0.5f)}); },
       {50, 50, 60, 60}, whole, false},
  };
  for (const Case& c : cases) {
    Layer l = trim_candidate();
    c.edit(l);
    // A new context per case starts without entries, so begin() below is the entry that this case
    // made.
    const auto ctx = ctx_of(doc);
    ctx->enter_region(R);
    const auto maps = effect_maps(l, c.tile, *ctx);
    EXPECT_EQ(maps->rect, c.want) << c.name;
    ASSERT_EQ(ctx->fx_maps.size(), 1u) << c.name;
    EXPECT_EQ(ctx->fx_maps.begin()->second.trimmed, c.trimmed) << c.name;
    // A new prepared region drops exactly the trimmed entries.
    ctx->enter_region(Rect{0, 0, 10, 10});
    EXPECT_EQ(ctx->fx_maps.size(), c.trimmed ? 0u : 1u) << c.name;
  }
  // Without a prepared region nothing is trimmed.
  const auto ctx = ctx_of(doc);
  EXPECT_EQ(effect_maps(trim_candidate(), Rect{50, 50, 60, 60}, *ctx)->rect, whole);
  EXPECT_FALSE(ctx->fx_maps.begin()->second.trimmed);
  // A region that already covers the whole area leaves it as it is, untrimmed.
  const auto big = ctx_of(doc);
  // Grown by 10 the region spans -10 to 210 and contains the whole area of -5 to 205. Nothing is
  // cut, so the entry must not be marked as trimmed and can outlive a change of region.
  big->enter_region(Rect{0, 0, 200, 200});
  EXPECT_EQ(effect_maps(trim_candidate(), Rect{0, 0, 200, 200}, *big)->rect, whole);
  EXPECT_FALSE(big->fx_maps.begin()->second.trimmed);
}

TEST_F(FxMapsTest, ContextAndProcessCacheShareOneResult) {
  Layer l = block_layer({10, 10, 20, 20});
  l.effects = effects_of({outer_glow(3)});
  const auto doc = doc_of(64, 64, {});
  const auto a = ctx_of(doc);
  const auto first = effect_maps(l, Rect{0, 0, 64, 64}, *a);
  // Without a prepared region the tile has no influence on the result, so a smaller tile finds the
  // same object. The pointers are compared, because equal values could also come from building the
  // maps twice.
  EXPECT_EQ(effect_maps(l, Rect{0, 0, 32, 32}, *a), first);
  EXPECT_EQ(a->fx_maps.size(), 1u);
  EXPECT_EQ(effect_cache::size(), 1u);
  EXPECT_GT(effect_cache_bytes(), 0u);
  // Another context of the same document finds the maps in the process-wide cache.
  const auto b = ctx_of(doc);
  EXPECT_EQ(effect_maps(l, Rect{0, 0, 64, 64}, *b), first);
  // A different global light is a different key.
  auto dark = std::make_shared<Document>(*doc);
  // The light is part of the key even though the only effect here is a glow. The first result
  // stays in the cache, which is why the size goes up to 2.
  dark->global_light.angle = 30.0f;
  const auto c = ctx_of(dark);
  EXPECT_NE(effect_maps(l, Rect{0, 0, 64, 64}, *c), first);
  EXPECT_EQ(effect_cache::size(), 2u);
  // Changed pixels are a different layer identity.
  Layer edited = l;
  // The write lands at (0, 0), outside the block. Context `a` already holds maps for the unedited
  // layer, so this fails if a layer is recognised by anything that an edit of its pixels leaves
  // unchanged.
  std::get<LayerContent::Raster>(edited.content.value).write_region(Rect{0, 0, 1, 1}, std::vector<float>{1, 1, 1, 1});
  EXPECT_NE(effect_maps(edited, Rect{0, 0, 64, 64}, *a), first);
}

TEST_F(FxMapsTest, TransparencyShapesToggleIsNotServedStaleMaps) {
  // A half-transparent layer over the whole canvas: its effect area is the same with
  // transparency shapes on and off, but its shape is its alpha (0.5) or 1.
  Layer l = block_layer({0, 0, 32, 32}, 0.5f);
  l.effects = effects_of({drop_shadow(1, 1)});
  const auto doc = doc_of(32, 32, {});
  // The context is a temporary and is gone after this statement, so only the process-wide cache
  // could hand these maps to the second call. The shared pointer keeps the maps alive after their
  // context.
  const auto on = effect_maps(l, Rect{0, 0, 32, 32}, *ctx_of(doc));
  l.advanced.transparencyShapes = false;
  const auto off = effect_maps(l, Rect{0, 0, 32, 32}, *ctx_of(doc));
  // Both results have to cover the same rectangle, otherwise one index would stand for two
  // different pixels in the comparisons that follow.
  ASSERT_EQ(on->rect, off->rect);
  EXPECT_FLOAT_EQ(on->shape.values[5 * 36 + 5], 0.5f);
  EXPECT_FLOAT_EQ(off->shape.values[5 * 36 + 5], 1.0f);
}

TEST_F(FxMapsTest, NoCacheGivesDistinctEqualMapsAndNoCacheGrowth) {
  set_fx_nocache_for_testing(true);
  Layer l = block_layer({10, 10, 20, 20});
  l.effects = effects_of({drop_shadow(2, 2), stroke(3, effects::StrokePosition::Center, true)});
  const auto ctx = ctx_of(doc_of(64, 64, {}));
  const auto a = effect_maps(l, Rect{0, 0, 64, 64}, *ctx);
  const auto b = effect_maps(l, Rect{0, 0, 64, 64}, *ctx);
  ASSERT_TRUE(a && b);
  // Both results are still held here, so two separate objects cannot have the same address and
  // differing pointers do prove that the maps were built twice.
  EXPECT_NE(a, b);
  EXPECT_TRUE(same_maps(*a, *b));
  EXPECT_TRUE(ctx->fx_maps.empty());
  EXPECT_EQ(effect_cache::size(), 0u);
  EXPECT_EQ(effect_cache_bytes(), 0u);
  // Back to caching: one shared result.
  set_fx_nocache_for_testing(false);
  const auto c = effect_maps(l, Rect{0, 0, 64, 64}, *ctx);
  EXPECT_TRUE(same_maps(*a, *c));
  EXPECT_EQ(effect_maps(l, Rect{0, 0, 64, 64}, *ctx), c);
}

TEST_F(FxMapsTest, ManyThreadsOneKeyGetOneResult) {
  Layer l = block_layer({10, 10, 40, 40});
  l.effects = effects_of({drop_shadow(3, 4), bevel(3), stroke(2, effects::StrokePosition::Outside, true)});
  const auto doc = doc_of(64, 64, {});
  // The first round lets all threads race for one context, the second gives each its own, so that
  // they meet only in the process-wide cache. The purge at the start of each round is needed,
  // since otherwise the second would find the finished result of the first and race for nothing.
  for (const bool shared_ctx : {true, false}) {
    purge_effect_cache();
    constexpr int kThreads = 12;
    const auto common = ctx_of(doc);
    std::vector<std::unique_ptr<Ctx>> own;
    for (int i = 0; i < kThreads; ++i) own.push_back(ctx_of(doc));
    // Sized before the threads start: each thread writes its own element and the list does not
    // grow, so no lock is needed. The elements are read only after all threads have been joined.
    std::vector<std::shared_ptr<const effects::FxMaps>> got(kThreads);
    // Holds every thread until the last one has started, so that the calls overlap. Without it the
    // first thread could finish before the others begin and they would simply find its result.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    // `i` is captured by value because the loop goes on changing it while the threads run;
    // everything else is captured by reference and outlives the joins.
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        got[i] = effect_maps(l, Rect{0, 0, 64, 64}, shared_ctx ? *common : *own[i]);
      });
    for (auto& t : threads) t.join();
    for (int i = 1; i < kThreads; ++i) EXPECT_EQ(got[i], got[0]) << i << " shared " << shared_ctx;
    EXPECT_EQ(effect_cache::size(), 1u);
  }
}

// ---- effect_layers and the seam functions ------------------------------------------------

TEST_F(FxMapsTest, EffectLayersWalk) {
  auto with_fx = [](Layer l) {
    l.effects = effects_of({drop_shadow(1, 1)});
    return l;
  };
  Layer plain = block_layer({0, 0, 4, 4});
  Layer hidden = with_fx(block_layer({0, 0, 4, 4}));
  hidden.visible = false;
  Layer clipped_to_hidden = with_fx(block_layer({0, 0, 4, 4}));
  clipped_to_hidden.clipped = true;
  Layer base = with_fx(block_layer({0, 0, 4, 4}));
  Layer clipped_to_base = with_fx(block_layer({0, 0, 4, 4}));
  clipped_to_base.clipped = true;
  Layer far_away = with_fx(block_layer({500, 500, 504, 504}));
  Layer child = with_fx(block_layer({1, 1, 3, 3}));
  Layer group = test::group("g", {child});
  // Three of these are expected, in list order: `base`, `clipped_to_base` and the child of the
  // group. `plain` has no effects, `hidden` is not visible, `clipped_to_hidden` goes with its
  // hidden base although it is visible itself, and `far_away` lies outside the region. The group
  // has no effects of its own but is entered for its child. The tests below use positions 3 and 6
  // of this list.
  const auto doc = doc_of(64, 64, {plain, hidden, clipped_to_hidden, base, clipped_to_base, far_away, group});

  const Rect region{0, 0, 64, 64};
  std::vector<std::shared_ptr<const Layer>> out;
  effect_layers(doc->layers, region, 0, out);
  const auto& kids = std::get<LayerContent::Group>(doc->layers[6].content.value).children;
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0]->id, base.id);
  EXPECT_EQ(out[1]->id, clipped_to_base.id);
  EXPECT_EQ(out[2]->id, kids[0].id);
  EXPECT_EQ(out[0].get(), &doc->layers[3]);  // the layer itself, not a copy
  // The seam form over the document agrees.
  const auto seam = effect_layers_in(*doc, region);
  ASSERT_EQ(seam.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(seam[i].get(), out[i].get());
  // At depth 64 groups are no longer entered.
  std::vector<std::shared_ptr<const Layer>> deep;
  // The third argument is the depth the walk starts at. Starting at 64 keeps the two layers of the
  // top list and loses the child of the group, which bounds the recursion for deeply nested
  // documents.
  effect_layers(doc->layers, region, 64, deep);
  EXPECT_EQ(deep.size(), 2u);
  // An invisible group hides its children.
  auto doc2 = std::make_shared<Document>(*doc);
  doc2->layers[6].visible = false;
  EXPECT_EQ(effect_layers_in(*doc2, region).size(), 2u);
}

TEST_F(FxMapsTest, MarginAndPreparation) {
  Layer l = block_layer({10, 10, 20, 20});
  l.effects = effects_of({drop_shadow(10, 5.5f)});
  EXPECT_EQ(effects_margin(l), 18);
  const auto ctx = ctx_of(doc_of(64, 64, {}));
  // Preparing returns nothing to compare, so the test looks at its effect: the maps must be in
  // both the context and the process-wide cache for a later effect_maps call to find them.
  prepare_effects(l, Rect{0, 0, 64, 64}, *ctx);
  EXPECT_EQ(ctx->fx_maps.size(), 1u);
  EXPECT_EQ(effect_cache::size(), 1u);
}

TEST_F(FxMapsTest, RendererPreparesMapsOfTheLayersItReaches) {
  Layer a = block_layer({10, 10, 40, 40});
  a.effects = effects_of({drop_shadow(2, 2)});
  Layer b = block_layer({300, 300, 340, 340});
  b.effects = effects_of({outer_glow(4)});
  const auto doc = doc_of(400, 400, {a, b});
  const auto ctx = ctx_of(doc);
  ASSERT_TRUE(render_tiled_with(*doc, Rect{0, 0, 400, 400}, 256, *ctx).has_value());
  EXPECT_EQ(ctx->fx_maps.size(), 2u);
  // A region that reaches only the first layer prepares only its maps.
  const auto other = ctx_of(doc);
  // The region ends at y = 280. The second layer starts at 300 and its glow of size 4 has a margin
  // of 6, so its effects begin at 294 and stay out of reach, although in x they do overlap the
  // region.
  ASSERT_TRUE(render_tiled_with(*doc, Rect{0, 0, 300, 280}, 256, *other).has_value());
  EXPECT_EQ(other->fx_maps.size(), 1u);
}

// ---- stroke_frame ---------------------------------------------------------------------

TEST_F(FxMapsTest, StrokeFrameOfDocumentLayer) {
  using effects::StrokePosition;
  Layer l = block_layer({10, 12, 20, 30});
  l.effects = effects_of({stroke(6, StrokePosition::Center, true), stroke(3, StrokePosition::Inside, true)});
  const auto doc = doc_of(64, 64, {l});
  // Read through a const view: a write access may give `l` a block of its own.
  const auto& centre = std::get<effects::Stroke>(std::as_const(l).effects->items[0].value);
  const auto& inner = std::get<effects::Stroke>(std::as_const(l).effects->items[1].value);
  // A size of 6 centred on the edge reaches 3 outwards, so the box grows by ceil(3) - 1 = 2 on
  // each side: {10, 12, 20, 30} becomes {8, 10, 22, 32}.
  EXPECT_EQ(stroke_frame(*doc, l, centre), (Rect{8, 10, 22, 32}));
  EXPECT_EQ(stroke_frame(*doc, l, inner), (Rect{10, 12, 20, 30}));
  // A stroke whose reach the maps do not hold: nothing.
  const auto other = std::get<effects::Stroke>(stroke(7, StrokePosition::Outside, true).value);
  EXPECT_EQ(stroke_frame(*doc, l, other), std::nullopt);
  // A colour stroke: nothing.
  const auto colour = std::get<effects::Stroke>(stroke(6, StrokePosition::Center, false).value);
  EXPECT_EQ(stroke_frame(*doc, l, colour), std::nullopt);
  // Effects switched off: nothing.
  Layer off = l;
  // The switch is changed on a copy, so `centre` still refers to the unchanged effects of `l` and
  // the missing frame comes from the switch alone.
  off.effects->enabled = false;
  EXPECT_EQ(stroke_frame(*doc, off, centre), std::nullopt);
}

// ---- lists allocated without a zero fill ----------------------------------------------

// While alive, glibc's malloc hands out every new block filled with the complement of
// `byte` (0 leaves blocks as they come); elsewhere it does nothing. With it, a list that
// is allocated without a zero fill and read before its producer writes a value shows the
// pattern instead of the zeros of fresh pages.
class MallocFill {
 public:
  explicit MallocFill([[maybe_unused]] int byte) {
#if defined(M_PERTURB)
    // The setting holds for the whole process, so blocks allocated by worker threads are filled as
    // well. Where the macro is not defined, constructor and destructor do nothing and a test using
    // the class compares two ordinary runs.
    mallopt(M_PERTURB, byte);
#endif
  }
  ~MallocFill() {
#if defined(M_PERTURB)
    // Sets the fill to off and not to its earlier value, so two of these must not be nested: the
    // end of the inner one would end the outer one too.
    mallopt(M_PERTURB, 0);
#endif
  }
  // A copy would switch the fill off when it is destroyed, while the original is still meant to be
  // active.
  MallocFill(const MallocFill&) = delete;
  MallocFill& operator=(const MallocFill&) = delete;
};

// A shape layer over an octagon (its cached pixels rendered from the path) and raster
// layers with soft-edged discs, each with effects that build every kind of list: strength
// maps, bevel maps, inside, outside and local outside distances.
std::shared_ptr<const Document> unfilled_lists_document() {
  constexpr std::int32_t kW = 420, kH = 300;  // maps well over one task's worth of pixels
  using effects::BevelStyle;
  using effects::BevelTechnique;
  using effects::GlowTechnique;
  using effects::StrokePosition;
  LayerList layers;

  vector::Subpath octagon;
  octagon.closed = true;
  const double pts[8][2] = {{120.3, 40},  {300, 40.5},  {380, 120}, {380.7, 190},
                            {300, 260.2}, {120, 260},  {40.5, 190}, {40, 120}};
  // The three points of a knot coincide, so the edges between knots are straight lines. The
  // slanted sides and fractional coordinates give partly covered pixels along the edge, where the
  // outline and the pixels have to be blended.
  for (const auto& [x, y] : pts) octagon.knots.push_back(vector::Knot{{x, y}, {x, y}, {x, y}, false});
  LayerContent::Shape shape;
  shape.path.subpaths.push_back(octagon);
  shape.fill = Fill{Fill::Solid{Color{}}};
  // Has to come after the path and the fill are set, because the pixels are rendered from them.
  // The result is stored in the very shape it was made from.
  shape.cache = render_shape(shape, rgba_format(SampleType::U8), Rect{0, 0, kW, kH});
  Layer outline = Layer::create("octagon", LayerContent(shape));
  // The stroke here is a layer effect and not a stroke of the shape, so the layer still follows
  // its path and gets `inside` and `outside` without the local list.
  outline.effects = effects_of({drop_shadow(12, 16), outer_glow(20),
                                stroke(4, StrokePosition::Outside, false), bevel(10)});
  layers.push_back(std::move(outline));

  auto disc = [](float cx, float cy, float r) -> test::PixelFn {
    // Captures by value, since the returned function is called after the parameters of `disc` are
    // gone.
    return [=](std::int32_t x, std::int32_t y) {
      const float d = std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
      // The alpha falls from 1 to 0 over the last 3 pixels before the radius. With r = 110 it is 1
      // up to d = 107, 0.5 at d = 108.5 and 0 from d = 110 on, so the distances also have partly
      // covered pixels to deal with.
      return Px{0.8f, 0.3f, 0.1f, std::clamp((r - d) / 3.0f, 0.0f, 1.0f)};
    };
  };
  Layer pixels = raster("disc", surface_of(rgba_format(), Rect{0, 0, kW, kH}, disc(200, 150, 110)));
  pixels.effects = effects_of({inner_shadow(5, 8), inner_glow(9, 0.0f, GlowTechnique::Precise),
                               satin(6, 7), bevel(6, 2, BevelTechnique::ChiselHard, BevelStyle::Emboss),
                               stroke(5, StrokePosition::Center, true)});
  layers.push_back(std::move(pixels));

  Layer masked = raster("masked", surface_of(rgba_format(), Rect{0, 0, kW, kH}, disc(260, 120, 90)));
  // Takes the shape from the mask and not from the disc, so that the third way of getting a shape
  // is covered next to the outline and the pixels' alpha.
  masked.advanced.transparencyShapes = false;
  masked.mask = test::pmask(0.0f, Rect{150, 40, 360, 230}, 1.0f, 3.0f);
  masked.effects = effects_of({outer_glow(6, 0.0f, GlowTechnique::Precise),
                               bevel(5, 0, BevelTechnique::ChiselSoft, BevelStyle::OuterBevel),
                               stroke(3, StrokePosition::Inside, false)});
  layers.push_back(std::move(masked));
  return doc_of(kW, kH, std::move(layers));
}

TEST_F(FxMapsTest, MapsAndRendersDoNotDependOnWhatNewMemoryHolds) {
  // Without this the later runs would be handed the maps of the first and would allocate and fill
  // nothing themselves.
  set_fx_nocache_for_testing(true);
  const auto doc = unfilled_lists_document();
  const Rect canvas{0, 0, static_cast<std::int32_t>(doc->width), static_cast<std::int32_t>(doc->height)};
  struct Result {
    std::vector<std::shared_ptr<const effects::FxMaps>> maps;
    Buffer render;
  };
  auto run = [&] {
    Result r;
    const auto ctx = ctx_of(doc);
    for (const Layer& l : doc->layers) r.maps.push_back(effect_maps(l, canvas, *ctx));
    auto rendered = flatten(doc);
    // A failed render leaves the buffer empty. The size check on the plain run catches that, and
    // for the later runs the comparison with the plain render does.
    if (rendered) r.render = std::move(*rendered);
    return r;
  };
  const Result plain = run();
  ASSERT_EQ(plain.render.pixels.size(), static_cast<std::size_t>(canvas.width()) * canvas.height());
  // Makes sure that the lists under test were really built; if they were missing in all runs, the
  // comparisons would pass without having looked at them.
  ASSERT_TRUE(plain.maps[0]->outline && plain.maps[0]->inside && plain.maps[0]->outside);
  ASSERT_TRUE(plain.maps[1]->inside && plain.maps[1]->outside_local);
  // 0x80 fills new blocks with 0x7F bytes (floats near 3.4e38), 0x01 with 0xFE bytes
  // (near -1.7e38): a value read before it is written shows as out of range either way.
  for (const int byte : {0x80, 0x01}) {
    Result poisoned;
    {
      // The inner block ends the fill as soon as the run is done, so the comparisons and their
      // messages work with ordinary memory. `poisoned` is declared outside it to outlive the fill.
      const MallocFill fill(byte);
      poisoned = run();
    }
    ASSERT_EQ(poisoned.maps.size(), plain.maps.size());
    for (std::size_t i = 0; i < plain.maps.size(); ++i)
      EXPECT_TRUE(same_maps(*poisoned.maps[i], *plain.maps[i])) << "layer " << i << " fill " << byte;
    EXPECT_TRUE(test::same_bits(poisoned.render, plain.render)) << "fill " << byte;
  }
}

}  // namespace
}  // namespace brevanto
