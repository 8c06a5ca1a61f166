/*
 * Checks how a layer's effects are painted around, under and over its body, against pixel values
 * worked out by hand or by the plain blend functions. A typical test builds a layer, a content
 * buffer and an FxMaps over one rectangle, sends them through paint() and compares the returned
 * buffer with the expected pixels. The maps are written by the tests themselves, so the results
 * depend on the painting alone and not on how coverage or distances are computed. List i in the
 * maps belongs to item i of the layer's effects, so the two have to be filled in the same order.
 */
#include "compose/effects/effect_paint.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "compose/effects/fx_maps.hpp"
#include "compose/core/pipeline.hpp"
#include "compose/content/prepared_patterns.hpp"
#include "compose/core/psblend.hpp"
#include "compose/tests/compose_test_util.hpp"
#include "doc/effects/effect.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "doc/content/vector.hpp"

namespace brevanto {
namespace effect_paint_test {
using effects::Effect;
using effects::FxMaps;
using effects::Map;

// Px is red, green, blue, alpha, with the colour not multiplied by alpha: half-covered blue is {0,
// 0, 1, 0.5}. A clear pixel has zero colour as well as zero alpha, and the tests that expect
// kClear with tolerance 0 check both.
constexpr Px kClear{0.0f, 0.0f, 0.0f, 0.0f};
constexpr Px kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr Px kBlue{0.0f, 0.0f, 1.0f, 1.0f};

Color rgb(float r, float g, float b) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f}; }

// The arguments come in the opposite order to FxCommon's own fields, opacity before mode, because
// the tests vary the opacity far more often. on(0.5f) is therefore an enabled effect in Normal
// mode at half opacity.
effects::FxCommon on(float opacity = 1.0f, BlendMode mode = BlendMode::Normal) {
  return effects::FxCommon{true, mode, opacity};
}

// The surface stays empty because the pixels reach the compositor through the separate content
// buffer. The layer supplies only its kind, its blend settings and its effects.
Layer raster_layer() { return Layer::create("l", LayerContent(Surface(test::rgba_format()))); }

// Calls f with document coordinates, not buffer indices, so a rectangle with a negative corner
// passes negative values. The right and bottom edges are exclusive: {3, -2, 11, 6} gives 8 x 8
// pixels, with y running from -2 to 5.
Buffer filled(const Rect& r, const test::PixelFn& f) {
  Buffer b(r);
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) b.at(x, y) = f(x, y);
  return b;
}

// A map over r holding f(x, y) at document pixel (x, y).
Map map_of(const Rect& r, const std::function<float(std::int32_t, std::int32_t)>& f) {
  // A Map has a size but no origin, so the corner of r is subtracted when a value is stored. For r
  // = {-3, 1, 5, 5} the width is 8 and document pixel (-2, 2) lands at index 1 * 8 + 1 = 9. The
  // rectangle must not be inverted, since a negative width would turn into a huge unsigned size
  // here.
  Map m = Map::zeros(static_cast<std::size_t>(r.width()), static_cast<std::size_t>(r.height()));
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x)
      m.values[static_cast<std::size_t>((y - r.y0) * r.width() + (x - r.x0))] = f(x, y);
  return m;
}
Map constant(const Rect& r, float v) {
  return map_of(r, [v](std::int32_t, std::int32_t) { return v; });
}

// Maps over r with the shape given and one list per effect.
FxMaps maps_over(const Rect& r, Map shape, std::vector<std::vector<Map>> per_effect = {},
                 std::vector<std::uint8_t> kinds = {}) {
  FxMaps m;
  m.rect = r;
  m.shape = std::move(shape);
  // Has to run before per_effect is moved from on the next line, because its size would read as 0
  // afterwards. Without explicit kinds each effect gets kind 0, which only matters to bevels.
  if (kinds.empty()) kinds.assign(per_effect.size(), 0);
  m.maps = std::move(per_effect);
  m.bevel_kind = std::move(kinds);
  return m;
}

// Holds no pattern, so a lookup by name finds nothing. checker_patterns() starts from this value
// and adds its tile, which keeps the budget the same in both.
PreparedPatterns no_patterns() {
  PreparedPatterns p;
  p.budget = kPatternBudget;
  return p;
}

// Compares the channels one by one and carries on after a failure, so a wrong pixel reports each
// channel that is off. A tolerance of 0 demands equal values, and a NaN fails at any tolerance.
void expect_px(const Px& got, const Px& want, float tol, const std::string& what) {
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tol) << what << " channel " << c;
}

// Takes the backdrop by value, composites into that copy and returns it, so one backdrop can serve
// several calls and still be compared with afterwards. The content's rectangle is also passed as
// the layout, which places gradients and linked patterns; a test that needs a different layout has
// to call the compositor directly.
Buffer paint(const Layer& layer, const Buffer& content, Buffer backdrop, const FxMaps& maps,
             const PreparedPatterns& patterns = no_patterns(),
             const effects::StrokePart* stroke = nullptr) {
  effects::composite_with_effects_prepared(layer, content, backdrop, maps, content.rect, patterns,
                                           stroke);
  return backdrop;
}

// Leaves the shadow's geometry at its defaults, because the tests state where the shadow falls
// through the map they pass along. Only opacity, colour and knockout are meant to influence the
// result.
effects::Shadow shadow(Color c, float opacity = 1.0f, bool knocks_out = false) {
  effects::Shadow s;
  s.common = on(opacity);
  s.color = c;
  s.knocks_out = knocks_out;
  return s;
}

// The paint, size and position are set on a StrokeFx, which is then wrapped in a Stroke. Callers
// can still change the opacity or the paint on the returned value before putting it on a layer.
effects::Stroke stroke_fx(float size, effects::StrokePosition pos, Color c) {
  effects::StrokeFx s;
  s.common = on();
  s.size = size;
  s.position = pos;
  s.paint = effects::FxPaint(c);
  return effects::Stroke(s);
}

// ---- No enabled effect: a plain blend --------------------------------------------------

struct PlainCase {
  BlendMode mode;
  float opacity;
  float fill;
  bool shapes;  // transparencyShapes
};

// The reference is blend_into_fill on the same two buffers, so an effect list with nothing enabled
// must add no step of its own to the result. The rectangle starts at (3, -2), which makes a mix-up
// between document coordinates and buffer indices visible.
TEST(EffectPaint, WithoutEnabledEffectsEqualsPlainBlend) {
  const Rect w{3, -2, 11, 6};
  const Buffer content = filled(w, test::noise(11, 0.05f));
  const Buffer backdrop = filled(w, test::noise(5, 0.0f));
  const PlainCase cases[] = {
      {BlendMode::Normal, 1.0f, 1.0f, true},     {BlendMode::Normal, 0.6f, 0.3f, true},
      {BlendMode::Multiply, 0.8f, 0.5f, true},   {BlendMode::Screen, 0.4f, 1.0f, true},
      {BlendMode::Overlay, 1.0f, 0.7f, true},    {BlendMode::Difference, 0.9f, 1.0f, true},
      {BlendMode::ColorDodge, 0.5f, 1.0f, true}, {BlendMode::Luminosity, 0.7f, 0.4f, true},
      {BlendMode::Normal, 0.6f, 0.3f, false},    {BlendMode::Multiply, 1.0f, 0.8f, false},
  };
  for (const PlainCase& c : cases) {
    // Disabled effects do not count; neither does an enabled one behind the master switch.
    Layer layer = raster_layer();
    layer.blend = c.mode;
    layer.opacity = c.opacity;
    layer.fill_opacity = c.fill;
    layer.advanced.transparencyShapes = c.shapes;
    effects::Shadow off = shadow(rgb(1, 0, 0));
    off.common.enabled = false;
    layer.effects->items.push_back(effects::DropShadow(off));
    Layer switched_off = layer;
    switched_off.effects->enabled = false;
    switched_off.effects->items.push_back(effects::DropShadow(shadow(rgb(1, 0, 0))));

    Buffer want = backdrop;
    blend_into_fill(want, content, c.mode, c.opacity, c.fill, 1.0f);

    // The disabled shadow gets a full map on purpose: if it were painted in spite of its flag, red
    // would appear and the comparison would fail. With an empty list the test could pass merely
    // because there was nothing to paint.
    const FxMaps maps = maps_over(w, constant(w, 1.0f), {{constant(w, 1.0f)}});
    const Buffer got = paint(layer, content, backdrop, maps);
    const Buffer got_off = paint(switched_off, content, backdrop, maps);
    for (std::size_t k = 0; k < got.pixels.size(); ++k) {
      const std::string what = "mode " + std::to_string(static_cast<int>(c.mode)) + " pixel " +
                               std::to_string(k);
      expect_px(got.pixels[k], want.pixels[k], 2e-5f, what);
      expect_px(got_off.pixels[k], want.pixels[k], 2e-5f, what + " (switch off)");
    }
  }
}

TEST(EffectPaint, PassThroughBlendsAsNormal) {
  const Rect w{0, 0, 4, 4};
  const Buffer content = filled(w, test::noise(2, 0.1f));
  const Buffer backdrop = filled(w, test::noise(9, 0.0f));
  Layer layer = raster_layer();
  // The expected buffer is blended in Normal mode with opacity and fill 1, which relies on a new
  // layer having those two values by default.
  layer.blend = BlendMode::PassThrough;
  Buffer want = backdrop;
  blend_into_fill(want, content, BlendMode::Normal, 1.0f, 1.0f, 1.0f);
  const Buffer got = paint(layer, content, backdrop, maps_over(w, constant(w, 1.0f)));
  for (std::size_t k = 0; k < got.pixels.size(); ++k) expect_px(got.pixels[k], want.pixels[k], 2e-5f, "");
}

TEST(EffectPaint, TextLayerBlendsWithTextGamma) {
  const Rect w{0, 0, 2, 1};
  const Px src{0.9f, 0.2f, 0.1f, 0.5f};
  const Px back{0.1f, 0.6f, 0.8f, 1.0f};
  const Buffer content = filled(w, test::solid(src));
  const Buffer backdrop = filled(w, test::solid(back));
  Layer text = Layer::create("t", LayerContent(TextLayer{}));
  // An overlay of opacity 0 adds no colour but still counts as an enabled effect, so this runs the
  // path that composites effects and not the plain blend. Its map list is empty because a colour
  // overlay is laid over the shape and needs no map.
  text.effects->items.push_back(effects::ColorOverlay{on(0.0f), rgb(1, 1, 1)});
  Layer pixels = raster_layer();
  pixels.effects->items = text.effects->items;
  const FxMaps maps = maps_over(w, constant(w, 1.0f), {{}});
  const Buffer got_text = paint(text, content, backdrop, maps);
  const Buffer got_pixels = paint(pixels, content, backdrop, maps);
  const Px want_text = psblend::composite_gamma(BlendMode::Normal, back, src, 1.0f, psblend::text_gamma());
  const Px want_pixels = psblend::composite(BlendMode::Normal, back, src, 1.0f);
  expect_px(got_text.pixels[0], want_text, 1e-5f, "text");
  expect_px(got_pixels.pixels[0], want_pixels, 1e-5f, "raster");
  // Without this check the test would prove little if both gammas gave nearly the same colour. The
  // red channel has to differ by more than 1e-3, a hundred times the tolerance used above.
  EXPECT_GT(std::fabs(got_text.pixels[0][0] - got_pixels.pixels[0][0]), 1e-3f);
}

TEST(EffectPaint, OpacityZeroLeavesBackdrop) {
  const Rect w{0, 0, 3, 1};
  Buffer backdrop(w);
  // The three pixels cover an opaque, a fully transparent and a partly transparent backdrop. The
  // middle one carries colour under alpha 0, and that colour is not kept: the result is expected
  // to be all zeros, while the other two come back as they were.
  backdrop.pixels = {Px{0.2f, 0.4f, 0.6f, 1.0f}, Px{0.3f, 0.4f, 0.5f, 0.0f}, Px{0.7f, 0.1f, 0.0f, 0.25f}};
  Layer layer = raster_layer();
  layer.opacity = 0.0f;
  layer.effects->items.push_back(effects::DropShadow(shadow(rgb(1, 0, 0))));
  layer.effects->items.push_back(effects::ColorOverlay{on(), rgb(0, 1, 0)});
  const Buffer content = filled(w, test::solid(kWhite));
  const Buffer got = paint(layer, content, backdrop, maps_over(w, constant(w, 1.0f), {{constant(w, 1.0f)}, {}}));
  expect_px(got.pixels[0], backdrop.pixels[0], 1e-6f, "opaque");
  expect_px(got.pixels[1], kClear, 0.0f, "transparent");
  expect_px(got.pixels[2], backdrop.pixels[2], 1e-6f, "partial");
}

// Content and maps cover only the middle 2 x 2 pixels of a 6 x 6 backdrop. The other 32 pixels are
// compared for exact equality, and since they hold noise, a write at a shifted position would show
// up.
TEST(EffectPaint, BackdropOutsideWorkingRectKeepsItsPixels) {
  const Rect big{0, 0, 6, 6};
  const Rect w{2, 2, 4, 4};
  const Buffer backdrop = filled(big, test::noise(4, 0.2f));
  Layer layer = raster_layer();
  layer.effects->items.push_back(effects::ColorOverlay{on(), rgb(1, 0, 0)});
  const Buffer content = filled(w, test::solid(kWhite));
  const Buffer got = paint(layer, content, backdrop, maps_over(w, constant(w, 1.0f), {{}}));
  for (std::int32_t y = 0; y < 6; ++y)
    for (std::int32_t x = 0; x < 6; ++x) {
      if (w.contains(x, y))
        expect_px(got.at(x, y), Px{1, 0, 0, 1}, 1e-6f, "inside");
      else
        EXPECT_EQ(got.at(x, y), backdrop.at(x, y)) << x << "," << y;
    }
}

// ---- Shadows and glows -----------------------------------------------------------------

// Content: an opaque blue square over x, y in 2..5 of an 8 x 8 area, transparent around.
Buffer square_content(const Rect& w) {
  return filled(w, [](std::int32_t x, std::int32_t y) {
    return x >= 2 && x < 6 && y >= 2 && y < 6 ? kBlue : kClear;
  });
}

// The shadow map is 1 under the square too, so only the body and the knockout decide what is seen
// at (3, 3). With fill 0 the body draws nothing, leaving red when the shadow stays and white when
// it is cut out. The shape map is 0 throughout, so the coverage of a pixel layer has to come from
// the content's alpha.
TEST(EffectPaint, KnockoutShadowUnderFillZero) {
  const Rect w{0, 0, 8, 8};
  const Buffer content = square_content(w);
  const Buffer backdrop = filled(w, test::solid(kWhite));
  for (const bool knocks : {false, true}) {
    for (const float fill : {0.0f, 1.0f}) {
      Layer layer = raster_layer();
      layer.fill_opacity = fill;
      layer.effects->items.push_back(effects::DropShadow(shadow(rgb(1, 0, 0), 1.0f, knocks)));
      const Buffer got = paint(layer, content, backdrop, maps_over(w, constant(w, 0.0f), {{constant(w, 1.0f)}}));
      const Px inside = got.at(3, 3), outside = got.at(0, 0);
      expect_px(outside, Px{1, 0, 0, 1}, 1e-6f, "shadow outside the shape");
      if (fill == 1.0f)
        expect_px(inside, kBlue, 1e-6f, "opaque body");
      else if (knocks)
        expect_px(inside, kWhite, 1e-6f, "knocked out");
      else
        expect_px(inside, Px{1, 0, 0, 1}, 1e-6f, "shadow shows through");
    }
  }
  // With fill 1 knocking out changes nothing at all.
  Layer a = raster_layer(), b = raster_layer();
  a.effects->items.push_back(effects::DropShadow(shadow(rgb(1, 0, 0), 0.7f, false)));
  b.effects->items.push_back(effects::DropShadow(shadow(rgb(1, 0, 0), 0.7f, true)));
  const Buffer soft = filled(w, test::noise(3, 0.0f));
  // The map climbs from 0 at (0, 0) to 14 / 14 = 1 at (7, 7). Together with the noisy content this
  // mixes many partial shadow and body values, and the two results must agree bit for bit.
  const FxMaps maps = maps_over(w, constant(w, 0.0f), {{map_of(w, [](int x, int y) { return (x + y) / 14.0f; })}});
  EXPECT_TRUE(test::same_bits(paint(a, soft, backdrop, maps), paint(b, soft, backdrop, maps)));
}

// The effects are drawn from the last in the list to the first. Content and backdrop are both
// transparent, so only the shadows remain; in the opposite order the opaque green would hide the
// red and give {0, 1, 0, 1}.
TEST(EffectPaint, FirstListedDropShadowLiesOnTop) {
  const Rect w{0, 0, 2, 1};
  Layer layer = raster_layer();
  layer.effects->items.push_back(effects::DropShadow(shadow(rgb(1, 0, 0), 0.5f)));
  layer.effects->items.push_back(effects::DropShadow(shadow(rgb(0, 1, 0), 1.0f)));
  const Buffer got = paint(layer, Buffer(w), Buffer(w),
                           maps_over(w, constant(w, 0.0f), {{constant(w, 1.0f)}, {constant(w, 1.0f)}}));
  // Green opaque, then red at 0.5 over it.
  expect_px(got.pixels[0], Px{0.5f, 0.5f, 0.0f, 1.0f}, 1e-6f, "");
}

TEST(EffectPaint, OuterGlowReducedUnderTheShapeByFill) {
  const Rect w{0, 0, 2, 1};
  // Half-covered pixel 0 (S = 0.5), uncovered pixel 1.
  Buffer content(w);
  content.pixels = {Px{1, 0, 0, 0.5f}, kClear};
  effects::Glow g;
  g.common = on();
  g.paint = effects::FxPaint(rgb(0, 1, 0));
  for (const float fill : {0.0f, 0.5f, 1.0f}) {
    Layer layer = raster_layer();
    layer.fill_opacity = fill;
    layer.effects->items.push_back(effects::OuterGlow(g));
    const Buffer got = paint(layer, content, Buffer(w), maps_over(w, constant(w, 0.0f), {{constant(w, 1.0f)}}));
    // Glow alpha 1 - S (1 - fill) under the shape; the body (alpha 0.5 fill) over it.
    const float ga = 1.0f - 0.5f * (1.0f - fill);
    // At fill 0.5 the glow has alpha 1 - 0.5 * 0.5 = 0.75 and the body 0.25. The body over the
    // glow gives alpha 0.25 + 0.75 * 0.75 = 0.8125, with red 0.25 / 0.8125, about 0.31, and green
    // about 0.69.
    const Px want = psblend::composite(BlendMode::Normal, Px{0, 1, 0, ga}, Px{1, 0, 0, 0.5f * fill}, 1.0f);
    expect_px(got.pixels[0], want, 1e-6f, "fill " + std::to_string(fill));
    expect_px(got.pixels[1], Px{0, 1, 0, 1}, 1e-6f, "outside");
  }
  // A fill below 0 counts as 0 for the reduction; the body then draws nothing.
  {
    Layer layer = raster_layer();
    layer.fill_opacity = -0.5f;
    layer.effects->items.push_back(effects::OuterGlow(g));
    const Buffer got = paint(layer, content, Buffer(w), maps_over(w, constant(w, 0.0f), {{constant(w, 1.0f)}}));
    // With the fill held at 0 the glow keeps 1 - 0.5 * 1 = 0.5. Using -0.5 as it stands would give
    // 1 - 0.5 * 1.5 = 0.25.
    expect_px(got.pixels[0], Px{0, 1, 0, 0.5f}, 1e-6f, "fill -0.5");
  }
  // Fill 0 over a fully covered pixel: nothing remains.
  Layer layer = raster_layer();
  layer.fill_opacity = 0.0f;
  layer.effects->items.push_back(effects::OuterGlow(g));
  const Buffer got = paint(layer, filled(w, test::solid(kBlue)), Buffer(w),
                           maps_over(w, constant(w, 0.0f), {{constant(w, 1.0f)}}));
  expect_px(got.pixels[0], kClear, 0.0f, "fully covered");
}

TEST(EffectPaint, GradientGlowColouredByStrength) {
  const Rect w{0, 0, 3, 1};
  effects::Glow g;
  g.common = on(0.8f);
  effects::Gradient grad;
  grad.stops = {{0.0f, rgb(0, 0, 0)}, {1.0f, rgb(1, 1, 1)}};
  g.paint = effects::FxPaint(grad);
  const std::vector<float> strength{0.1f, 0.3f, 1.0f};
  struct Case {
    float range;
    float k;
  };
  // The range changes the alpha but not the colour, which follows the strength before any gain. At
  // range 0.5 a strength of 0.1 gives grey 0.9 with alpha 0.8 * 0.4 = 0.32, while 0.3 reaches 1.2,
  // is capped at 1 and gives alpha 0.8. A NaN range has the same gain as 3, and range 0 still has
  // a finite one.
  for (const Case c : {Case{0.5f, 4.0f}, Case{std::nanf(""), 1.0f}, Case{0.0f, 10000.0f}, Case{3.0f, 1.0f}}) {
    g.range = c.range;
    std::vector<Px> px(3, kClear);
    effects::paint_glow(px, strength, g, w, w, no_patterns(), 0.0, 0.0);
    for (std::size_t i = 0; i < 3; ++i) {
      const float v = strength[i];
      const float col = 1.0f - v;  // position 1 - strength on a black-to-white ramp
      const float a = 0.8f * std::min(v * c.k, 1.0f);
      expect_px(px[i], Px{col, col, col, a}, 1e-5f, "range " + std::to_string(c.range));
    }
  }
}

// ---- Interior effects ------------------------------------------------------------------

TEST(EffectPaint, ColorOverlayWithHalfFill) {
  const Rect w{0, 0, 1, 1};
  for (const bool interior : {false, true}) {
    Layer layer = raster_layer();
    layer.fill_opacity = 0.5f;
    // Decides whether the fill opacity applies to the overlay as well. Without it only the blue
    // body fades and the opaque green above it keeps alpha 1; with it overlay and body are joined
    // first and then faded together to 0.5.
    layer.advanced.blendInterior = interior;
    layer.effects->items.push_back(effects::ColorOverlay{on(), rgb(0, 1, 0)});
    const Buffer got = paint(layer, filled(w, test::solid(kBlue)), Buffer(w), maps_over(w, constant(w, 1.0f), {{}}));
    expect_px(got.pixels[0], Px{0, 1, 0, interior ? 0.5f : 1.0f}, 1e-6f,
              interior ? "blend interior" : "plain");
  }
  // At overlay opacity 0.5 the grouped interior mixes over an opaque body, then fades.
  for (const bool interior : {false, true}) {
    Layer layer = raster_layer();
    layer.fill_opacity = 0.5f;
    layer.advanced.blendInterior = interior;
    layer.effects->items.push_back(effects::ColorOverlay{on(0.5f), rgb(0, 1, 0)});
    const Buffer got = paint(layer, filled(w, test::solid(kBlue)), Buffer(w), maps_over(w, constant(w, 1.0f), {{}}));
    // Plain: green at 0.5 over blue at 0.5 gives alpha 0.75, colour (0.25 blue + 0.5 green) / 0.75.
    const Px want = interior ? Px{0, 0.5f, 0.5f, 0.5f} : Px{0, 2.0f / 3.0f, 1.0f / 3.0f, 0.75f};
    expect_px(got.pixels[0], want, 1e-6f, interior ? "blend interior 0.5" : "plain 0.5");
  }
}

TEST(EffectPaint, InteriorOverlayKindsStackInOrder) {
  const Rect w{0, 0, 8, 1};
  effects::Gradient grad;
  grad.stops = {{0.0f, rgb(0, 0, 0)}, {1.0f, rgb(1, 1, 1)}};
  const effects::GradientOverlay gradient{on(), grad, false};
  // The colour overlay lies over the gradient overlay whatever their list order; within one
  // kind the first listed lies on top.
  const std::vector<std::vector<Effect>> lists = {
      {effects::ColorOverlay{on(0.5f), rgb(1, 0, 0)}, gradient},
      {gradient, effects::ColorOverlay{on(0.5f), rgb(1, 0, 0)}},
      {effects::ColorOverlay{on(0.5f), rgb(1, 0, 0)}, gradient, effects::ColorOverlay{on(), rgb(0, 0, 1)}},
  };
  for (std::size_t li = 0; li < lists.size(); ++li) {
    Layer layer = raster_layer();
    layer.effects->items = lists[li];
    // One empty list per effect: overlays need no maps, but the lists still have to line up with
    // the items.
    const std::vector<std::vector<Map>> per(lists[li].size());
    const Buffer got = paint(layer, filled(w, test::solid(kWhite)), Buffer(w), maps_over(w, constant(w, 1.0f), per));
    for (std::int32_t x = 0; x < 8; ++x) {
      const float t = x / 8.0f;  // linear, angle 0 over the 8-pixel frame
      // The ramp is sampled at x / 8, so it starts at exactly 0 and ends at 0.875. At x = 4 the
      // gradient is grey 0.5, and half red over it gives {0.75, 0.25, 0.25}. In the third list the
      // opaque blue overlay comes last yet still hides the gradient, so the result is the same for
      // each x.
      const Px want = li == 2 ? Px{0.5f, 0.0f, 0.5f, 1.0f} : Px{0.5f + 0.5f * t, 0.5f * t, 0.5f * t, 1.0f};
      expect_px(got.pixels[static_cast<std::size_t>(x)], want, 1e-5f, "list " + std::to_string(li));
    }
  }
}

TEST(EffectPaint, GradientOverlayLaidOverLayout) {
  const Rect w{0, 0, 8, 1};
  effects::Gradient grad;
  grad.stops = {{0.0f, rgb(0, 0, 0)}, {1.0f, rgb(1, 1, 1)}};
  Layer layer = raster_layer();
  layer.effects->items.push_back(effects::GradientOverlay{on(), grad, false});
  Buffer got(w);
  // Called directly because paint() would use the content's rectangle as the layout. Here the
  // layout starts at x = 4, so pixels 0 to 4 take the first stop and x = 7 is (7 - 4) / 8 = 0.375.
  // The end of the ramp lies beyond the content.
  effects::composite_with_effects_prepared(layer, filled(w, test::solid(kWhite)), got,
                                           maps_over(w, constant(w, 1.0f), {{}}), Rect{4, 0, 12, 1},
                                           no_patterns());
  for (std::int32_t x = 0; x < 8; ++x) {
    const float t = std::clamp((x - 4) / 8.0f, 0.0f, 1.0f);
    expect_px(got.pixels[static_cast<std::size_t>(x)], Px{t, t, t, 1}, 1e-5f, std::to_string(x));
  }
}

TEST(EffectPaint, MapEffectsInsideUseTheNormalisedMap) {
  // Pixel 0 half covered (S = 0.5) with map 0.25: normalised 0.5. Pixel 1 uncovered.
  const Rect w{0, 0, 2, 1};
  Buffer content(w);
  content.pixels = {Px{0, 0, 1, 0.5f}, kClear};
  effects::Glow glow;
  glow.common = on(0.8f);
  glow.paint = effects::FxPaint(rgb(1, 0, 0));
  effects::Satin satin;
  satin.common = on(0.8f);
  satin.color = rgb(1, 0, 0);
  const std::vector<Effect> kinds = {effects::InnerShadow(shadow(rgb(1, 0, 0), 0.8f)), satin,
                                     effects::InnerGlow(glow)};
  // The map value is divided by the shape because the finished interior is multiplied by the shape
  // once more. Without the division the coverage would count twice, and red would be 0.8 * 0.25 =
  // 0.2 in place of 0.4.
  for (const Effect& e : kinds) {
    Layer layer = raster_layer();
    layer.effects->items = {e};
    const Buffer got = paint(layer, content, Buffer(w), maps_over(w, constant(w, 0.0f), {{constant(w, 0.25f)}}));
    // Red at 0.8 * 0.5 over the opaque blue body, then the body takes the shape's 0.5.
    expect_px(got.pixels[0], Px{0.4f, 0.0f, 0.6f, 0.5f}, 1e-6f, std::string(e.name()));
    // The shape is 0 here although the map is 0.25, so the division has no meaningful result. The
    // pixel must stay exactly clear; a NaN or an infinity carried through would fail this check.
    expect_px(got.pixels[1], kClear, 0.0f, std::string(e.name()) + " outside");
  }
}

TEST(EffectPaint, BevelKindsLieWhereTheirKindSays) {
  // Pixel 0 inside an opaque blue body, pixel 1 outside the shape; highlight map 1.
  const Rect w{0, 0, 2, 1};
  Buffer content(w);
  content.pixels = {kBlue, kClear};
  struct Case {
    std::uint8_t kind;
    Px inside;
    Px outside;
  };
  const Px red{1, 0, 0, 1};
  // Kind 0 paints only within the shape, 1 only outside it and 2 on both sides. The first map of a
  // bevel is its highlight and the second its shadow; the second is 0, so any green means that the
  // two were swapped.
  for (const Case c : {Case{0, red, kClear}, Case{1, kBlue, red}, Case{2, red, red}}) {
    effects::Bevel b;
    b.enabled = true;
    b.highlight = on();
    b.highlight_color = rgb(1, 0, 0);
    b.shadow = on();
    b.shadow_color = rgb(0, 1, 0);
    Layer layer = raster_layer();
    layer.effects->items = {effects::BevelEmboss(b)};
    const Buffer got = paint(layer, content, Buffer(w),
                             maps_over(w, constant(w, 0.0f), {{constant(w, 1.0f), constant(w, 0.0f)}}, {c.kind}));
    expect_px(got.pixels[0], c.inside, 1e-6f, "kind " + std::to_string(c.kind) + " inside");
    expect_px(got.pixels[1], c.outside, 1e-6f, "kind " + std::to_string(c.kind) + " outside");
  }
}

// ---- Strokes ---------------------------------------------------------------------------

// A row of 16 pixels whose shape covers x < 8: inside distances 7.5 - x, outside
// distances x - 7.5 (the edge at 0, -0.5 on the other side).
FxMaps row_stroke_maps(const Rect& w, std::size_t effects_count) {
  FxMaps m = maps_over(w, map_of(w, [](int x, int) { return x < 8 ? 1.0f : 0.0f; }),
                       std::vector<std::vector<Map>>(effects_count));
  const FloatVector inside = map_of(w, [](int x, int) { return x < 8 ? 7.5f - x : -0.5f; }).values;
  const FloatVector outside = map_of(w, [](int x, int) { return x < 8 ? -0.5f : x - 7.5f; }).values;
  // The map values sit in a FloatVector, a different type from the std::vector<float> that the
  // distances use, so they are copied element by element. The effect lists stay empty, since
  // strokes are drawn from these distances.
  m.inside = std::vector<float>(inside.begin(), inside.end());
  m.outside = std::vector<float>(outside.begin(), outside.end());
  return m;
}

TEST(EffectPaint, CenterStrokeSplitsInsideAndOutside) {
  const Rect w{0, 0, 16, 1};
  Layer layer = raster_layer();
  layer.effects->items = {stroke_fx(4.0f, effects::StrokePosition::Center, rgb(1, 0, 0))};
  const Buffer content = filled(w, [](int x, int) { return x < 8 ? kBlue : kClear; });
  const Buffer got = paint(layer, content, filled(w, test::solid(kWhite)), row_stroke_maps(w, 1));
  for (std::int32_t x = 0; x < 16; ++x) {
    // A centred stroke of size 4 reaches 2 pixels to either side, with coverage clamp(2.5 - d). At
    // x = 6 the distance is 1.5 and the coverage 1; at x = 5 it is 2.5 and the coverage 0. The
    // outer side mirrors this at x = 9 and x = 10.
    const Px want = x >= 6 && x < 10 ? Px{1, 0, 0, 1} : x < 6 ? kBlue : kWhite;
    expect_px(got.pixels[static_cast<std::size_t>(x)], want, 1e-6f, "x " + std::to_string(x));
  }
}

TEST(EffectPaint, InsideStrokeStaysInside) {
  const Rect w{0, 0, 16, 1};
  Layer layer = raster_layer();
  layer.effects->items = {stroke_fx(2.5f, effects::StrokePosition::Inside, rgb(1, 0, 0))};
  const Buffer content = filled(w, [](int x, int) { return x < 8 ? kBlue : kClear; });
  const Buffer got = paint(layer, content, filled(w, test::solid(kWhite)), row_stroke_maps(w, 1));
  // Coverage clamp(3 - d): 1 at x = 7 and 6, 0.5 at x = 5 (d = 2.5).
  expect_px(got.pixels[7], Px{1, 0, 0, 1}, 1e-6f, "x 7");
  expect_px(got.pixels[6], Px{1, 0, 0, 1}, 1e-6f, "x 6");
  expect_px(got.pixels[5], Px{0.5f, 0, 0.5f, 1}, 1e-6f, "x 5");
  // At distance 3.5 the coverage clamps from -0.5 to 0, and x = 8 lies on the far side of the
  // edge. Both must keep their colour exactly, hence the tolerance of 0.
  expect_px(got.pixels[4], kBlue, 0.0f, "x 4");
  expect_px(got.pixels[8], kWhite, 0.0f, "x 8");
}

TEST(EffectPaint, TwoOutsideStrokesFirstCoversSecond) {
  const Rect w{0, 0, 16, 1};
  Layer layer = raster_layer();
  layer.effects->items = {stroke_fx(3.0f, effects::StrokePosition::Outside, rgb(1, 0, 0)),
                         stroke_fx(6.0f, effects::StrokePosition::Outside, rgb(0, 1, 0))};
  const Buffer content = filled(w, [](int x, int) { return x < 8 ? kBlue : kClear; });
  FxMaps maps = row_stroke_maps(w, 2);
  // One pixel with a fractional distance: the first stroke covers 0.3 of it.
  (*maps.outside)[11] = 3.2f;
  const Buffer got = paint(layer, content, Buffer(w), maps);
  // The coverages are clamp(3.5 - d) for the first stroke and clamp(6.5 - d) for the second. At x
  // = 11 the changed distance 3.2 gives 0.3 and 1, so red at 0.3 over green leaves 0.7 green. The
  // second stroke ends after x = 13, where the distance is 5.5; at x = 14 it is 6.5 and the
  // coverage 0.
  for (std::int32_t x = 0; x < 16; ++x) {
    Px want = kClear;
    if (x < 8) want = kBlue;
    else if (x == 11) want = Px{0.3f, 0.7f, 0.0f, 1.0f};
    else if (x < 11) want = Px{1, 0, 0, 1};
    else if (x < 14) want = Px{0, 1, 0, 1};
    expect_px(got.pixels[static_cast<std::size_t>(x)], want, 1e-6f, "x " + std::to_string(x));
  }
}

TEST(EffectPaint, OutsideStrokeBlendsOverBackdropByCoverage) {
  const Rect w{0, 0, 16, 1};
  Layer layer = raster_layer();
  effects::Stroke s = stroke_fx(2.0f, effects::StrokePosition::Outside, rgb(1, 0, 0));
  // Pixels 8 and 9 lie at distances 0.5 and 1.5, where the coverage is already 1, so the half
  // strength seen in the result comes from this opacity alone.
  s.common.opacity = 0.5f;
  layer.effects->items = {s};
  const Buffer content = filled(w, [](int x, int) { return x < 8 ? kBlue : kClear; });
  const Buffer got = paint(layer, content, filled(w, test::solid(kWhite)), row_stroke_maps(w, 1));
  // Coverage 0.5 over white at x = 8, 9; nothing from x = 10.
  expect_px(got.pixels[8], Px{1.0f, 0.5f, 0.5f, 1}, 1e-6f, "x 8");
  expect_px(got.pixels[9], Px{1.0f, 0.5f, 0.5f, 1}, 1e-6f, "x 9");
  expect_px(got.pixels[10], kWhite, 0.0f, "x 10");
}

TEST(EffectPaint, OutsideStrokeUnderPartlyCoveredPixels) {
  // One pixel covered by half (content alpha 0.5, outside distance -0.5), an Outside
  // stroke of size 2 in red over a transparent backdrop.
  const Rect w{0, 0, 1, 1};
  const Buffer content = filled(w, test::solid(Px{0, 0, 1, 0.5f}));
  struct Case {
    const char* what;
    bool shape_layer;
    bool outline;
    float fill;
    float shape;  // the maps' shape
    Px want;
  };
  // For the pixel layer at fill 0.5 the shape S is 0.5 and the body alpha a_b is 0.25, so the
  // stroke gets 0.5 / 0.75 = 2/3. Laid under the body it adds 0.75 * 2/3 = 0.5, for a total alpha
  // of 0.75. The division makes the stroke add exactly 1 - S at whatever fill the body has.
  const Case cases[] = {
      // Under a pixel layer the stroke fills what the body leaves: (1 - S) / (1 - a_b).
      {"raster fill 1", false, false, 1.0f, 0.0f, Px{0.5f, 0, 0.5f, 1}},
      {"raster fill 0.5", false, false, 0.5f, 0.0f, Px{2.0f / 3.0f, 0, 1.0f / 3.0f, 0.75f}},
      // A shape layer without outline keeps its covered pixels free of the outer stroke.
      {"shape", true, false, 1.0f, 0.0f, Px{0, 0, 1, 0.5f}},
      // Following the outline (S = max(shape 0.75, 0.5)): the body alpha is 0.5 / 0.75 * 0.75
      // = 0.5 and the stroke covers (1 - S) / (1 - 0.5) = 0.5 under it; the blue body at 0.5
      // over red at 0.5 gives alpha 0.75, red 0.25 / 0.75, blue 0.5 / 0.75.
      {"outline", true, true, 1.0f, 0.75f, Px{0.25f / 0.75f, 0, 0.5f / 0.75f, 0.75f}},
  };
  for (const Case& c : cases) {
    Layer layer = c.shape_layer ? Layer::create("s", LayerContent(ShapeLayer{})) : raster_layer();
    layer.fill_opacity = c.fill;
    layer.effects->items = {stroke_fx(2.0f, effects::StrokePosition::Outside, rgb(1, 0, 0))};
    FxMaps maps = maps_over(w, constant(w, c.shape), {{}});
    maps.outline = c.outline;
    maps.inside = std::vector<float>{0.5f};
    // By distance alone the stroke would cover this pixel fully, as 2.5 + 0.5 clamps to 1.
    // Whatever is missing from it in the results is held back by the shape or the body.
    maps.outside = std::vector<float>{-0.5f};
    expect_px(paint(layer, content, Buffer(w), maps).pixels[0], c.want, 1e-6f, c.what);
  }
}

TEST(EffectPaint, ShapeLayerStrokesMeasureFromLocalCoverage) {
  // The outer distances of a shape layer come from outside_local when the maps hold it;
  // every other layer uses outside.
  const Rect w{0, 0, 1, 1};
  FxMaps maps = maps_over(w, constant(w, 0.0f), {{}});
  maps.inside = std::vector<float>{-0.5f};
  // Too far away for a stroke of size 2, while the 0.5 in outside_local is well within reach. The
  // result is therefore red or clear depending only on which of the two lists is read.
  maps.outside = std::vector<float>{5.0f};
  maps.outside_local = std::vector<float>{0.5f};
  for (const bool shape : {false, true}) {
    Layer layer = shape ? Layer::create("s", LayerContent(ShapeLayer{})) : raster_layer();
    layer.effects->items = {stroke_fx(2.0f, effects::StrokePosition::Outside, rgb(1, 0, 0))};
    expect_px(paint(layer, Buffer(w), Buffer(w), maps).pixels[0], shape ? Px{1, 0, 0, 1} : kClear,
              1e-6f, shape ? "shape" : "raster");
  }
}

TEST(EffectPaint, ShapeStrokePartShapesAndPaintsBody) {
  const Rect w{0, 0, 2, 1};
  Layer layer = Layer::create("s", LayerContent(ShapeLayer{}));
  // Keeps one effect enabled without adding colour, so the stroke part goes through the path that
  // composites effects.
  layer.effects->items = {effects::ColorOverlay{on(0.0f), rgb(0, 1, 0)}};
  const Buffer fill_part = filled(w, test::solid(kClear));
  const Buffer stroke_part = filled(w, test::solid(Px{1, 0, 0, 1}));
  const FxMaps maps = maps_over(w, constant(w, 0.0f), {{}});
  // Without a mask the stroke is the shape: opaque red.
  const effects::StrokePart plain{stroke_part, nullptr};
  const Buffer got = paint(layer, fill_part, Buffer(w), maps, no_patterns(), &plain);
  expect_px(got.pixels[0], Px{1, 0, 0, 1}, 1e-6f, "no mask");
  // Mask 0.5 halves the shape and the result; mask 0 removes it.
  const std::vector<float> mask{0.5f, 0.0f};
  // The mask holds one value per pixel and is passed by address, so the vector has to outlive the
  // paint call.
  const effects::StrokePart masked{stroke_part, &mask};
  const Buffer got_masked = paint(layer, fill_part, Buffer(w), maps, no_patterns(), &masked);
  expect_px(got_masked.pixels[0], Px{1, 0, 0, 0.5f}, 1e-6f, "mask 0.5");
  // With mask 0 the shape is 0 as well, and the parts are divided by the shape on the way. The
  // result has to be exactly zero and not a NaN.
  expect_px(got_masked.pixels[1], kClear, 0.0f, "mask 0");

  // Half-covered fill (blue 0.5) and stroke (red 0.5) under mask 0.5:
  // S = 0.5 (0.5 + 0.5 * 0.5) = 0.375; body alpha 0.25 / S = 2/3 blue; stroke alpha
  // min(0.5 * 0.5 / S, 1) = 2/3 red over it (alpha 8/9, red 0.75, blue 0.25); times S.
  const Buffer half_fill = filled(w, test::solid(Px{0, 0, 1, 0.5f}));
  const Buffer half_stroke = filled(w, test::solid(Px{1, 0, 0, 0.5f}));
  const std::vector<float> half{0.5f, 0.5f};
  const effects::StrokePart part{half_stroke, &half};
  const Buffer got_half = paint(layer, half_fill, Buffer(w), maps, no_patterns(), &part);
  // Multiplying by S changes only the alpha, 8/9 * 0.375 = 1/3. The colour stays at 0.75 red and
  // 0.25 blue because it is not stored multiplied by alpha.
  expect_px(got_half.pixels[0], Px{0.75f, 0, 0.25f, 8.0f / 9.0f * 0.375f}, 1e-6f, "partial parts");
}

// ---- Patterns --------------------------------------------------------------------------

// A 2 x 2 pattern with four distinct opaque colours.
const Px kPat[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}};

// No two cells of the tile are alike, so a shift by one pixel along either axis, or swapped axes,
// changes the colours that the tests compare.
PreparedPatterns checker_patterns() {
  PreparedPatterns p = no_patterns();
  Surface s = test::surface_of(test::rgba_format(), Rect{0, 0, 2, 2},
                               [](std::int32_t x, std::int32_t y) { return kPat[y * 2 + x]; });
  p.patterns.push_back(pattern::Pattern::create("checker", std::move(s), 2, 2));
  return p;
}

// The remainder of a negative number is negative or zero in C++, so 2 is added before the second
// remainder. For x = -3 this goes -1, then 1, then column 1; without it the index would fall
// before the start of kPat.
Px pattern_at(std::int64_t x, std::int64_t y) {
  return kPat[((y % 2 + 2) % 2) * 2 + ((x % 2 + 2) % 2)];
}

// With link off the tile starts at document pixel (0, 0) plus the phase, so pattern_at() can be
// used without an offset. A test that wants it tied to the reference point or the layout turns
// link on.
effects::PatternOverlay pattern_overlay(std::string name, float scale) {
  effects::PatternOverlay o;
  o.common = on();
  o.name = std::move(name);
  o.scale = scale;
  o.link = false;
  return o;
}

TEST(EffectPaint, PatternOverlayPlacedByPhaseAndReference) {
  const Rect w{-3, 1, 5, 5};
  const PreparedPatterns patterns = checker_patterns();
  const Buffer content = filled(w, test::solid(kWhite));
  struct Case {
    bool link;
    std::pair<float, float> phase;
    std::optional<std::pair<double, double>> reference;
    std::int64_t ox, oy;  // expected pattern origin
  };
  const Case cases[] = {
      {false, {0, 0}, std::nullopt, 0, 0},
      {false, {1, 0}, std::pair{5.0, 7.0}, 1, 0},
      {true, {0, 1}, std::pair{5.0, 7.0}, 5, 8},
      {true, {0, 0}, std::nullopt, -3, 1},  // linked to the layout's corner
  };
  // The reference point counts only when the overlay is linked: the second case ignores (5, 7) and
  // starts at its phase (1, 0), while the third adds its phase (0, 1) to it and starts at (5, 8).
  // The rectangle's corner (-3, 1) differs from the document origin, so the two cannot be
  // confused.
  for (const Case& c : cases) {
    Layer layer = raster_layer();
    effects::PatternOverlay o = pattern_overlay("checker", 1.0f);
    o.link = c.link;
    o.phase = c.phase;
    layer.effects->items = {o};
    layer.effects->reference = c.reference;
    const Buffer got = paint(layer, content, Buffer(w), maps_over(w, constant(w, 1.0f), {{}}), patterns);
    for (std::int32_t y = w.y0; y < w.y1; ++y)
      for (std::int32_t x = w.x0; x < w.x1; ++x)
        expect_px(got.at(x, y), pattern_at(x - c.ox, y - c.oy), 1e-6f,
                  "origin " + std::to_string(c.ox) + "," + std::to_string(c.oy));
  }
}

TEST(EffectPaint, DegeneratePatternScaleDrawsUnscaled) {
  const Rect w{0, 0, 6, 4};
  const PreparedPatterns patterns = checker_patterns();
  const Buffer content = filled(w, test::solid(kWhite));
  auto render = [&](float scale) {
    Layer layer = raster_layer();
    layer.effects->items = {pattern_overlay("checker", scale)};
    return paint(layer, content, Buffer(w), maps_over(w, constant(w, 1.0f), {{}}), patterns);
  };
  const Buffer unscaled = render(1.0f);
  for (const float s : {0.001f, 0.0f, -2.0f, std::nanf(""), std::numeric_limits<float>::infinity()})
    EXPECT_TRUE(test::same_bits(render(s), unscaled)) << "scale " << s;
  // Keeps the loop above meaningful: if the scale were ignored altogether, each of those
  // comparisons would pass too.
  EXPECT_FALSE(test::same_bits(render(2.0f), unscaled));

  // The same rule for a pattern painted through paint_fx.
  auto fx = [&](float scale) {
    // One entry for each pixel of the 6 x 4 rectangle, stored row by row, which is why entry k is
    // later checked as column k % 6 and row k / 6.
    std::vector<Px> px(24, kClear);
    const std::vector<float> cov(24, 1.0f);
    effects::paint_fx(px, cov, effects::FxPaint(effects::FxPaint::Pattern{"checker", "", scale}), w, w,
                      BlendMode::Normal, 0.0, 0.0, 1.0f, patterns);
    return px;
  };
  EXPECT_EQ(fx(std::nanf("")), fx(1.0f));
  EXPECT_EQ(fx(0.0005f), fx(1.0f));
  for (std::size_t k = 0; k < 24; ++k)
    expect_px(fx(1.0f)[k], pattern_at(static_cast<std::int64_t>(k % 6), static_cast<std::int64_t>(k / 6)), 1e-6f, "fx");
}

TEST(EffectPaint, MissingPatternPaintsNothing) {
  const Rect w{0, 0, 16, 1};
  const PreparedPatterns patterns = checker_patterns();
  const Buffer content = filled(w, [](int x, int) { return x < 8 ? kBlue : kClear; });
  const Buffer backdrop = filled(w, test::noise(8, 0.0f));
  effects::Glow glow;
  glow.common = on();
  glow.paint = effects::FxPaint(effects::FxPaint::Pattern{"nowhere", "", 1.0f});
  effects::Stroke stroke = stroke_fx(4.0f, effects::StrokePosition::Center, rgb(0, 0, 0));
  stroke.paint = effects::FxPaint(effects::FxPaint::Pattern{"nowhere", "", 1.0f});
  const std::vector<Effect> missing = {pattern_overlay("nowhere", 1.0f), effects::OuterGlow(glow),
                                       effects::InnerGlow(glow), stroke};
  Layer plain = raster_layer();
  // The reference has no effects at all and the comparison is bit for bit. An effect whose pattern
  // is not found must therefore not even alter the rounding of the body's blend.
  const Buffer want = paint(plain, content, backdrop, row_stroke_maps(w, 0));
  for (const Effect& e : missing) {
    Layer layer = raster_layer();
    layer.effects->items = {e};
    FxMaps maps = row_stroke_maps(w, 1);
    // Replaces the empty list with a full map, so the two glows have something to paint and only
    // the absent pattern can stop them. The stroke already has its distances from
    // row_stroke_maps().
    maps.maps[0] = {constant(w, 1.0f)};
    EXPECT_TRUE(test::same_bits(paint(layer, content, backdrop, maps, patterns), want)) << e.name();
  }
}

// ---- Incomplete maps -------------------------------------------------------------------

TEST(EffectPaint, MissingOrMisshapenMapsPaintNothingAndDoNotCrash) {
  const Rect w{0, 0, 16, 1};
  const Buffer content = filled(w, [](int x, int) { return x < 8 ? kBlue : kClear; });
  const Buffer backdrop = filled(w, test::solid(kWhite));
  effects::Bevel bevel;
  bevel.enabled = true;
  bevel.highlight = on();
  bevel.shadow = on();
  Layer layer = raster_layer();
  layer.effects->items = {effects::DropShadow(shadow(rgb(1, 0, 0))), effects::BevelEmboss(bevel),
                         stroke_fx(4.0f, effects::StrokePosition::Center, rgb(1, 0, 0))};
  const Buffer want = paint(raster_layer(), content, backdrop, row_stroke_maps(w, 0));
  // No lists at all, no distances; and maps of the wrong size.
  FxMaps none = maps_over(w, constant(w, 0.0f));
  EXPECT_TRUE(test::same_bits(paint(layer, content, backdrop, none), want));
  // Each effect is given something unusable: the shadow a map of 9 values for 16 pixels, the bevel
  // a single empty map where it takes two, and the stroke distances of 5 values. Reading any of
  // these by pixel index would run past its end, so each effect has to be left out while the body
  // is still drawn.
  FxMaps wrong = maps_over(w, constant(w, 0.0f), {{constant(Rect{0, 0, 3, 3}, 1.0f)}, {Map{}}, {}});
  wrong.inside = std::vector<float>(5, 0.0f);
  wrong.outside = std::vector<float>(5, 0.0f);
  EXPECT_TRUE(test::same_bits(paint(layer, content, backdrop, wrong), want));
  // A content buffer whose pixels do not match its rectangle draws nothing.
  Buffer broken(w);
  broken.pixels.resize(3);
  // The rectangle asks for 16 pixels and the buffer holds 3. The stroke's distances are complete
  // here, yet nothing of the layer may appear, neither body nor effects, and the backdrop comes
  // back bit for bit.
  EXPECT_TRUE(test::same_bits(paint(layer, broken, backdrop, row_stroke_maps(w, 3)), backdrop));
}

}  // namespace
}  // namespace brevanto
