// Layer effects end to end: documents with effects rendered through flatten,
// render_tiled, render_tiled_with and render_layer, checked against the same documents
// without effects, against directly computed pixels and against each other across
// regions, tile sizes, thread counts and cache states.
#include <gtest/gtest.h>

#include <oneapi/tbb/task_arena.h>

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/block_pool.hpp"
#include "base/fnv1a.hpp"
#include "base/testing/scale.hpp"
#include "compose/effects/fx_cache.hpp"
#include "compose/effects/fx_maps.hpp"
#include "compose/content/prepared_patterns.hpp"
#include "compose/core/render_context.hpp"
#include "compose/core/renderer.hpp"
#include "compose/content/shape_split.hpp"
#include "compose_test_util.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/effects/effect.hpp"
#include "doc/text/text_layer.hpp"
#include "mask_test_util.hpp"
#include "vector/shape_render.hpp"

namespace brevanto {
namespace effects_render_test {
using test::same_bits;

constexpr std::int32_t kSize = 128;
const Rect kCanvas{0, 0, kSize, kSize};
const Rect kSquare{48, 48, 80, 80};  // the layer's pixels in every document here
const Px kPaper{0.9f, 0.9f, 0.85f, 1.0f};
const Px kBody{0.2f, 0.4f, 0.8f, 1.0f};
const Px kWhite{1, 1, 1, 1};
const Px kBlack{0, 0, 0, 1};
const Px kRed{1, 0, 0, 1};
const Px kGreen{0, 1, 0, 1};

Color rgb(float r, float g, float b) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f}; }

effects::FxCommon on(BlendMode mode = BlendMode::Normal, float opacity = 1.0f) {
  return effects::FxCommon{true, mode, opacity};
}

PixelFormat format_of(ColorMode mode, SampleType depth = SampleType::U8) {
  return PixelFormat{mode, depth, true};
}

// Angle 135 degrees at this distance moves a shadow by whole pixels (+8, +8).
constexpr float kDiag8 = 11.3137085f;

effects::DropShadow hard_shadow(Color c = rgb(0, 0, 0)) {
  effects::Shadow s;
  s.common = on();
  s.color = c;
  s.angle = 135.0f;
  s.distance = kDiag8;
  s.size = 0.0f;
  return effects::DropShadow(s);
}

effects::ColorOverlay overlay(Color c) { return effects::ColorOverlay{on(), c}; }

effects::BevelEmboss bevel(effects::BevelStyle style, float size = 6.0f) {
  effects::Bevel b;
  b.enabled = true;
  b.style = style;
  b.size = size;
  b.depth = 1.0f;
  b.angle = 120.0f;
  b.altitude = 30.0f;
  b.highlight = on();
  b.highlight_color = rgb(1, 1, 1);
  b.shadow = on();
  b.shadow_color = rgb(0, 0, 0);
  return effects::BevelEmboss(b);
}

// ---- Documents -------------------------------------------------------------------------

enum class Kind { Raster, Shape, Text, Group };

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::Raster: return "raster";
    case Kind::Shape: return "shape";
    case Kind::Text: return "text";
    case Kind::Group: return "group";
  }
  return "?";
}

Surface square_surface(PixelFormat f, const Rect& r, Px colour) {
  return test::surface_of(f, r, test::solid(colour));
}

Layer raster_square(PixelFormat f, Px colour, const Rect& r = kSquare) {
  return test::raster("square", square_surface(f, r, colour));
}

// A layer of the kind whose pixels are `colour` over kSquare.
Layer body_layer(Kind kind, PixelFormat f, Px colour) {
  switch (kind) {
    case Kind::Raster:
      return raster_square(f, colour);
    case Kind::Shape: {
      ShapeLayer shape;
      shape.path = test::box_path(kSquare.x0, kSquare.y0, kSquare.x1, kSquare.y1);
      shape.fill = Fill(Fill::Solid{rgb(colour[0], colour[1], colour[2])});
      shape.cache = render_shape(shape, f, kCanvas);
      return Layer::create("shape", LayerContent(std::move(shape)));
    }
    case Kind::Text: {
      TextLayer text;
      text.text = "T";
      text.cache = square_surface(f, kSquare, colour);
      return Layer::create("text", LayerContent(std::move(text)));
    }
    case Kind::Group:
      return test::group("group", {raster_square(f, colour)});
  }
  return raster_square(f, colour);
}

// A 2 x 2 pattern of red and white.
pattern::Pattern checker() {
  Surface s = test::surface_of(test::rgba_format(SampleType::U8), Rect{0, 0, 2, 2},
                               [](std::int32_t x, std::int32_t y) { return (x + y) % 2 ? kWhite : kRed; });
  return pattern::Pattern::create("checker", std::move(s), 2, 2);
}

// A document of the mode whose layers are `background` (when given, opaque over the
// canvas) and then `layers`, with the checker pattern.
std::shared_ptr<const Document> document(ColorMode mode, std::optional<Px> background,
                                         LayerList layers,
                                         SampleType depth = SampleType::U8) {
  auto d = std::make_shared<Document>(Document::create("fx", kSize, kSize, mode, depth));
  d->patterns.push_back(checker());
  d->layers.clear();
  if (background)
    d->layers.push_back(test::raster("Background", square_surface(format_of(mode, depth), kCanvas, *background)));
  for (Layer& l : layers) d->layers.push_back(std::move(l));
  return d;
}

Buffer render(const std::shared_ptr<const Document>& doc) {
  auto r = flatten(doc);
  EXPECT_TRUE(r.has_value());
  return r ? std::move(*r) : Buffer(kCanvas);
}

Buffer render_region(const std::shared_ptr<const Document>& doc, const Rect& region, std::int32_t tile) {
  auto r = render_tiled(doc, region, tile);
  EXPECT_TRUE(r.has_value());
  return r ? std::move(*r) : Buffer(region);
}

bool bits_equal(const Px& a, const Px& b) { return std::memcmp(a.data(), b.data(), sizeof(Px)) == 0; }

std::string px_str(const Px& p) {
  return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) +
         ", " + std::to_string(p[3]) + ")";
}

void expect_px(const Buffer& b, std::int32_t x, std::int32_t y, const Px& want, const std::string& what) {
  const Px& got = b.at(x, y);
  EXPECT_TRUE(bits_equal(got, want)) << what << " at (" << x << ", " << y << "): got " << px_str(got)
                                     << ", want " << px_str(want);
}

// Every pixel of `b` inside `area` holds want(x, y) exactly; reports the first that does not.
template <class Want>
void expect_pixels(const Buffer& b, const Rect& area, const Want& want, const std::string& what) {
  for (std::int32_t y = area.y0; y < area.y1; ++y)
    for (std::int32_t x = area.x0; x < area.x1; ++x)
      if (!bits_equal(b.at(x, y), want(x, y))) return expect_px(b, x, y, want(x, y), what);
}

// ---- 1. Every effect on every kind of layer ---------------------------------------------

struct FxCase {
  const char* name;
  effects::Effect effect;
  bool outside;  // draws around the layer (else inside it)
};

std::vector<FxCase> every_effect() {
  std::vector<FxCase> out;
  {
    effects::Shadow s;
    s.common = on();
    s.color = rgb(0, 0, 0);
    s.angle = 135.0f;
    s.distance = 6.0f;
    s.size = 3.0f;
    out.push_back({"DropShadow", effects::DropShadow(s), true});
    s.distance = 4.0f;
    s.size = 2.0f;
    out.push_back({"InnerShadow", effects::InnerShadow(s), false});
  }
  {
    effects::Glow g;
    g.common = on();
    g.paint = effects::FxPaint(rgb(1, 1, 0));
    g.size = 6.0f;
    out.push_back({"OuterGlow", effects::OuterGlow(g), true});
    out.push_back({"InnerGlow", effects::InnerGlow(g), false});
  }
  {
    effects::StrokeFx st;
    st.common = on();
    st.size = 3.0f;
    st.position = effects::StrokePosition::Outside;
    st.paint = effects::FxPaint(rgb(1, 0, 0));
    out.push_back({"Stroke", effects::Stroke(st), true});
  }
  out.push_back({"ColorOverlay", overlay(rgb(0, 1, 0)), false});
  {
    effects::Gradient grad;
    grad.stops = {{0.0f, rgb(0, 0, 0)}, {1.0f, rgb(1, 1, 1)}};
    grad.opacity_stops = {{0.0f, 1.0f}, {1.0f, 1.0f}};
    grad.angle = 90.0f;
    out.push_back({"GradientOverlay", effects::GradientOverlay{on(), grad, false}, false});
  }
  {
    effects::PatternOverlay p;
    p.common = on();
    p.name = "checker";
    p.id = checker().id;
    out.push_back({"PatternOverlay", p, false});
  }
  {
    effects::Satin s;
    s.common = on();
    s.color = rgb(0, 0, 0);
    s.angle = 19.0f;
    s.distance = 5.0f;
    s.size = 4.0f;
    out.push_back({"Satin", s, false});
  }
  out.push_back({"BevelEmboss", bevel(effects::BevelStyle::InnerBevel), false});
  return out;
}

TEST(EffectsRender, EveryEffectDrawsOnEveryLayerKindAndNothingBeyondItsMargin) {
  struct Doc {
    ColorMode mode;
    SampleType depth;
    const char* name;
  };
  struct Target {
    Doc doc;
    Kind kind;
  };
  // Every layer kind in RGB and CMYK documents, raster layers in the others.
  std::vector<Target> targets;
  for (const Doc doc : {Doc{ColorMode::Rgb, SampleType::U8, "RGB 8"}, Doc{ColorMode::Cmyk, SampleType::U8, "CMYK 8"},
                        Doc{ColorMode::Rgb, SampleType::F32, "RGB 32"}, Doc{ColorMode::Lab, SampleType::U16, "Lab 16"}})
    for (const Kind kind : {Kind::Raster, Kind::Shape, Kind::Text, Kind::Group}) {
      if (doc.mode != ColorMode::Rgb && doc.mode != ColorMode::Cmyk && kind != Kind::Raster) continue;
      targets.push_back({doc, kind});
    }
  const std::vector<FxCase> fx_cases = every_effect();
  // Every effect on every target; at a reduced scale fewer pairs, still each of both.
  for (const auto& [ti, ei] : testing::covering_pairs(targets.size(), fx_cases.size())) {
    const auto [doc, kind] = targets[ti];
    const FxCase& fx = fx_cases[ei];
    const ColorMode mode = doc.mode;
    const std::string what = std::string(fx.name) + " on " + kind_name(kind) + " (" + doc.name + ")";
    Layer with = body_layer(kind, format_of(mode, doc.depth), kBody);
    with.effects->items = {fx.effect};
    Layer without = with;
    without.effects->enabled = false;
    const std::int32_t m = effects::margin(*with.effects);
    const Buffer a = render(document(mode, kPaper, {with}, doc.depth));
    const Buffer b = render(document(mode, kPaper, {without}, doc.depth));

    const Rect reach{kSquare.x0 - m, kSquare.y0 - m, kSquare.x1 + m, kSquare.y1 + m};
    std::int32_t changed_inside = 0, changed_outside = 0, changed_far = 0;
    for (std::int32_t y = 0; y < kSize; ++y)
      for (std::int32_t x = 0; x < kSize; ++x) {
        if (bits_equal(a.at(x, y), b.at(x, y))) continue;
        if (!reach.contains(x, y)) ++changed_far;
        else if (kSquare.contains(x, y)) ++changed_inside;
        else ++changed_outside;
      }
    EXPECT_GT(fx.outside ? changed_outside : changed_inside, 0) << what;
    EXPECT_EQ(changed_far, 0) << what << " (margin " << m << ")";
  }
}

// render_layer draws a layer's effects over transparency too; beyond the margin nothing.
TEST(EffectsRender, RenderLayerDrawsTheEffects) {
  Layer l = raster_square(test::rgba_format(SampleType::U8), kRed);
  l.effects->items = {hard_shadow()};
  auto r = render_layer(l, kCanvas);
  ASSERT_TRUE(r.has_value());
  expect_px(*r, 84, 84, kBlack, "shadow");
  expect_px(*r, 60, 60, kRed, "body");
  expect_px(*r, 52, 84, Px{0, 0, 0, 0}, "clear");
  for (const Rect region : {Rect{82, 82, 90, 90}, Rect{70, 70, 100, 100}, Rect{60, 0, 128, 128}}) {
    auto part = render_layer(l, region);
    ASSERT_TRUE(part.has_value());
    EXPECT_TRUE(same_bits(*part, test::crop(*r, region)))
        << region.x0 << "," << region.y0 << "," << region.x1 << "," << region.y1;
  }
}

// ---- 2. Stacking order ------------------------------------------------------------------

TEST(EffectsRender, DropShadowLiesUnderTheBodyAndColourOverlayCoversOnlyTheBody) {
  struct Case {
    const char* name;
    std::vector<effects::Effect> fx;
    Px body;  // what a pixel of the layer shows
  };
  const Case cases[] = {
      {"shadow", {hard_shadow()}, kRed},
      {"shadow + overlay", {hard_shadow(), overlay(rgb(0, 1, 0))}, kGreen},
      {"overlay + shadow", {overlay(rgb(0, 1, 0)), hard_shadow()}, kGreen},
  };
  const PixelFormat f = format_of(ColorMode::Rgb);
  for (const Case& c : cases) {
    for (const Kind kind : {Kind::Raster, Kind::Shape, Kind::Group}) {
      const std::string what = std::string(c.name) + " on " + kind_name(kind);
      Layer l = body_layer(kind, f, kRed);
      l.effects->items = c.fx;
      const Buffer out = render(document(ColorMode::Rgb, kWhite, {l}));
      // The shadow is the square moved by (+8, +8): black exactly where the body is not.
      expect_pixels(out, kCanvas, [&](std::int32_t x, std::int32_t y) {
        return kSquare.contains(x, y) ? c.body : Rect{56, 56, 88, 88}.contains(x, y) ? kBlack : kWhite;
      }, what);
    }
  }
}

// Fill opacity fades the body but not the effects; a knocking-out drop shadow is
// removed under the fully covered shape; a colour overlay keeps its strength unless the
// interior effects blend as a group.
TEST(EffectsRender, FillOpacityKnockoutAndInteriorBlending) {
  const PixelFormat f = format_of(ColorMode::Rgb);
  struct Case {
    const char* name;
    float fill;
    bool knocks_out;
    bool overlay;
    bool interior;
    Px overlap;  // a pixel of the body over the shadow
    Px body;     // a pixel of the body alone
    float opacity = 1.0f;
    Px shadow = kBlack;  // a pixel of the shadow alone
  };
  const Case cases[] = {
      {"fill 0", 0.0f, false, false, false, kBlack, kWhite},
      {"fill 0, knockout", 0.0f, true, false, false, kWhite, kWhite},
      {"fill 1, knockout", 1.0f, true, false, false, kRed, kRed},
      {"fill 0.5, overlay", 0.5f, false, true, false, kGreen, kGreen},
      // The knocked-out shadow keeps half its strength (grey 0.5) under the half-opaque
      // green: 0.5 · 0.5 and 0.5 + 0.5 · 0.5.
      {"fill 0.5, overlay, interior, knockout", 0.5f, true, true, true, Px{0.25f, 0.75f, 0.25f, 1.0f},
       Px{0.5f, 1.0f, 0.5f, 1.0f}},
      // Opacity mixes layer and effects together back toward the backdrop.
      {"opacity 0.5", 1.0f, false, false, false, Px{1.0f, 0.5f, 0.5f, 1.0f}, Px{1.0f, 0.5f, 0.5f, 1.0f}, 0.5f,
       Px{0.5f, 0.5f, 0.5f, 1.0f}},
  };
  for (const Case& c : cases) {
    Layer l = raster_square(f, kRed);
    l.fill_opacity = c.fill;
    l.opacity = c.opacity;
    l.advanced.blendInterior = c.interior;
    effects::DropShadow shadow = hard_shadow();
    shadow.knocks_out = c.knocks_out;
    l.effects->items = {shadow};
    if (c.overlay) l.effects->items.push_back(overlay(rgb(0, 1, 0)));
    const Buffer out = render(document(ColorMode::Rgb, kWhite, {l}, SampleType::F32));
    expect_px(out, 70, 70, c.overlap, std::string(c.name) + ": over the shadow");
    expect_px(out, 50, 50, c.body, std::string(c.name) + ": body");
    expect_px(out, 84, 84, c.shadow, std::string(c.name) + ": shadow");
  }
}

// Over a black backdrop a Multiply layer leaves black whatever its body holds, so an inner
// bevel (painted inside the body) vanishes while an emboss (painted over the blended
// layer) shows its highlight.
TEST(EffectsRender, EmbossLiesOverTheBlendedBodyInnerBevelInsideIt) {
  const PixelFormat f = format_of(ColorMode::Rgb);
  struct Case {
    effects::BevelStyle style;
    bool lit;
  };
  for (const Case c : {Case{effects::BevelStyle::InnerBevel, false}, Case{effects::BevelStyle::Emboss, true},
                       Case{effects::BevelStyle::PillowEmboss, true}}) {
    Layer l = raster_square(f, kRed);
    l.blend = BlendMode::Multiply;
    l.effects->items = {bevel(c.style)};
    const Buffer out = render(document(ColorMode::Rgb, kBlack, {l}));
    std::int32_t lit = 0;
    for (const Px& p : out.pixels) {
      EXPECT_EQ(p[3], 1.0f);
      if (p[0] > 0.0f || p[1] > 0.0f || p[2] > 0.0f) ++lit;
    }
    if (c.lit) EXPECT_GT(lit, 0) << static_cast<int>(c.style);
    else EXPECT_EQ(lit, 0) << static_cast<int>(c.style);
  }
}

// ---- 3. Effects beyond the layer's pixels ------------------------------------------------

TEST(EffectsRender, RegionsAwayFromTheLayerShowItsEffects) {
  const PixelFormat f = format_of(ColorMode::Rgb);
  Layer l = raster_square(f, kRed);
  l.effects->items = {hard_shadow()};
  const auto doc = document(ColorMode::Rgb, kWhite, {l});
  const Buffer full = render(doc);
  struct Case {
    Rect region;
    std::int32_t tile;
  };
  // Regions that miss the layer's pixels but not its shadow: one tile, and several.
  for (const Case c : {Case{Rect{82, 82, 90, 90}, 256}, Case{Rect{81, 60, 121, 100}, 16},
                       Case{Rect{50, 80, 100, 100}, 8}}) {
    const Buffer part = render_region(doc, c.region, c.tile);
    EXPECT_TRUE(same_bits(part, test::crop(full, c.region)));
    expect_px(part, 84, 84, kBlack, "shadow away from the layer");
  }
}

// Pixels of the layer beyond the canvas cast their shadow into it.
TEST(EffectsRender, PixelsBeyondTheCanvasCastTheirShadowIntoIt) {
  const PixelFormat f = format_of(ColorMode::Rgb);
  Layer l = raster_square(f, kRed, Rect{-20, 40, 10, 70});
  l.effects->items = {hard_shadow()};
  const auto doc = document(ColorMode::Rgb, kWhite, {l});
  const Buffer out = render(doc);
  expect_pixels(out, Rect{0, 30, 30, 90}, [](std::int32_t x, std::int32_t y) {
    return Rect{-20, 40, 10, 70}.contains(x, y) ? kRed : Rect{-12, 48, 18, 78}.contains(x, y) ? kBlack : kWhite;
  }, "off-canvas layer");
  EXPECT_TRUE(same_bits(render_region(doc, Rect{0, 60, 20, 80}, 8), test::crop(out, Rect{0, 60, 20, 80})));
}

// A layer whose effect shape is its mask (transparency shapes off) has maps cut to the
// prepared region; a context reused over several smaller regions gives the full render's
// pixels in each.
TEST(EffectsRender, TrimmedMapsGiveTheFullRendersPixels) {
  const PixelFormat f = format_of(ColorMode::Rgb);
  Layer l = test::raster("noise", test::surface_of(f, Rect{20, 20, 108, 108}, test::noise(7, 0.3f)));
  l.mask = test::pmask(0.0f, kSquare, 1.0f);
  l.advanced.transparencyShapes = false;
  effects::StrokeFx st;
  st.common = on();
  st.size = 3.0f;
  st.position = effects::StrokePosition::Center;
  st.paint = effects::FxPaint(rgb(1, 0, 0));
  effects::Shadow s;
  s.common = on(BlendMode::Multiply, 0.7f);
  s.color = rgb(0, 0, 0.5f);
  s.angle = 30.0f;
  s.distance = 5.0f;
  s.size = 4.0f;
  l.effects->items = {effects::DropShadow(s), effects::Stroke(st), effects::Effect(overlay(rgb(0, 1, 0)))};
  const auto doc = document(ColorMode::Rgb, kPaper, {l});
  const Buffer full = render(doc);

  auto patterns = std::make_shared<const PreparedPatterns>(
      PreparedPatterns{doc->patterns, 67'108'864, ColorMode::Rgb});
  const auto ctx = Ctx::for_doc(doc, patterns);
  for (const Rect r : {Rect{40, 40, 100, 100}, Rect{0, 0, 64, 64}, Rect{70, 10, 128, 128},
                       Rect{40, 40, 100, 100}, Rect{45, 45, 50, 50}}) {
    auto part = render_tiled_with(*doc, r, 32, *ctx);
    ASSERT_TRUE(part.has_value());
    EXPECT_TRUE(same_bits(*part, test::crop(full, r))) << r.x0 << "," << r.y0 << "," << r.x1 << "," << r.y1;
  }
}

// ---- 4. Render invariants ----------------------------------------------------------------

std::shared_ptr<const Document> rich_document(ColorMode mode = ColorMode::Rgb) {
  const PixelFormat f = format_of(mode);
  auto fx = every_effect();
  Layer a = test::raster("noise", test::surface_of(f, Rect{10, 14, 60, 70}, test::noise(3, 0.0f)));
  a.effects->items = {fx[0].effect, fx[2].effect, fx[4].effect};  // shadow, outer glow, stroke
  Layer b = body_layer(Kind::Shape, f, kBody);
  b.effects->items = {fx[1].effect, fx[6].effect, bevel(effects::BevelStyle::Emboss, 5.0f)};
  b.opacity = 0.8f;
  // A group with effects holding a child with effects of its own.
  Layer child = raster_square(f, kRed, Rect{70, 20, 110, 60});
  child.effects->items = {fx[5].effect, hard_shadow(rgb(0, 0, 1))};
  Layer c = test::group("g", {raster_square(f, kBody, Rect{90, 5, 125, 30}), child});
  c.effects->items = {fx[8].effect, fx[7].effect, fx[3].effect};
  c.fill_opacity = 0.5f;
  // A shape with a stroke of its own (drawn apart from its fill) and a stroke effect.
  ShapeLayer shape;
  shape.path = test::box_path(20, 85, 60, 120);
  shape.fill = Fill(Fill::Solid{rgb(0.1f, 0.7f, 0.3f)});
  shape.stroke = ShapeStroke{};
  shape.stroke->width = 4.0f;
  shape.cache = render_shape(shape, f, kCanvas);
  Layer d = Layer::create("stroked", LayerContent(std::move(shape)));
  d.effects->items = {fx[4].effect, fx[0].effect};
  return document(mode, kPaper, {a, b, c, d});
}

TEST(EffectsRender, AnyRegionAndTileSizeGivesTheCropOfTheFullRender) {
  const ColorMode modes[] = {ColorMode::Rgb, ColorMode::Cmyk};
  std::vector<std::shared_ptr<const Document>> docs;
  std::vector<Buffer> fulls;
  for (const ColorMode mode : modes) {
    docs.push_back(rich_document(mode));
    fulls.push_back(render(docs.back()));
  }
  struct Case {
    Rect region;
    std::int32_t tile;
  };
  const Case cases[] = {Case{kCanvas, 7}, Case{kCanvas, 33}, Case{kCanvas, 64}, Case{Rect{30, 30, 70, 70}, 1},
                        Case{Rect{5, 17, 123, 101}, 64}, Case{Rect{90, 90, 128, 128}, 256},
                        Case{Rect{0, 63, 128, 64}, 256}, Case{Rect{47, 0, 49, 128}, 3}};
  // Every case in both modes; at a reduced scale each case in one of them.
  for (const auto& [mi, ci] : testing::covering_pairs(std::size(modes), std::size(cases))) {
    SCOPED_TRACE(modes[mi] == ColorMode::Rgb ? "RGB" : "CMYK");
    const Case c = cases[ci];
    const Buffer part = render_region(docs[mi], c.region, c.tile);
    EXPECT_TRUE(same_bits(part, test::crop(fulls[mi], c.region)))
        << c.region.x0 << "," << c.region.y0 << "," << c.region.x1 << "," << c.region.y1 << " tile " << c.tile;
  }
}

TEST(EffectsRender, OneThreadAndEightThreadsGiveTheSameBits) {
  for (const ColorMode mode : {ColorMode::Rgb, ColorMode::Cmyk}) {
    const auto doc = rich_document(mode);
    std::optional<Buffer> one, eight;
    tbb::task_arena a1(1), a8(8);
    purge_effect_cache();
    a1.execute([&] { one = render_region(doc, kCanvas, 16); });
    purge_effect_cache();
    a8.execute([&] { eight = render_region(doc, kCanvas, 16); });
    EXPECT_TRUE(same_bits(*one, *eight)) << (mode == ColorMode::Rgb ? "RGB" : "CMYK");
  }
}

// ---- 5. Caches ---------------------------------------------------------------------------

struct NoCache {
  explicit NoCache(bool on) { set_fx_nocache_for_testing(on); }
  ~NoCache() { set_fx_nocache_for_testing(std::nullopt); }
};

TEST(EffectsRender, CachedAndUncachedRendersAgree) {
  const auto doc = rich_document();
  NoCache cached(false);
  purge_effect_cache();
  shape_split::purge_cache();
  const Buffer cold = render(doc);
  const std::uint64_t bytes = effect_cache_bytes();
  EXPECT_GT(bytes, 0u);
  const Buffer warm = render(doc);
  EXPECT_EQ(effect_cache_bytes(), bytes);  // the warm render found every map
  EXPECT_TRUE(same_bits(cold, warm));

  // The stroked shape's fill and stroke parts are split by the pipeline itself, cached or
  // not; the effect maps add nothing to that cache.
  const std::uint64_t split_bytes = shape_split::cache_bytes();
  EXPECT_GT(split_bytes, 0u);

  EXPECT_EQ(purge_effect_cache(), bytes);
  EXPECT_EQ(effect_cache_bytes(), 0u);
  shape_split::purge_cache();
  {
    NoCache off(true);
    const Buffer uncached = render(doc);
    EXPECT_TRUE(same_bits(cold, uncached));
    EXPECT_EQ(effect_cache_bytes(), 0u);
    EXPECT_EQ(shape_split::cache_bytes(), split_bytes);
    // A render of the document without its stroked shape splits nothing.
    auto no_split = std::make_shared<Document>(*doc);
    no_split->layers.pop_back();
    shape_split::purge_cache();
    EXPECT_EQ(render(no_split).rect, kCanvas);
    EXPECT_EQ(effect_cache_bytes(), 0u);
    EXPECT_EQ(shape_split::cache_bytes(), 0u);
  }
}

// Maps made in the kept blocks of maps of another size: a drop shadow whose size changed
// takes the blocks its earlier maps (a few pixels larger or smaller, the same size class)
// left in the pool, and the render shows none of what those blocks held.
struct KeptBlocks {
  explicit KeptBlocks(std::uint64_t bytes) {
    (void)block_pool::purge();
    block_pool::set_budget(bytes);
  }
  ~KeptBlocks() { block_pool::set_budget(0); }
};

TEST(EffectsRender, MapsInKeptBlocksOfAnotherSizeShowNoneOfTheirOldBytes) {
  // Maps of 2048 x 2100 and more reach the pool's least block size.
  constexpr std::int32_t kW = 2048, kH = 2100;
  const Rect canvas{0, 0, kW, kH};
  const PixelFormat f = format_of(ColorMode::Rgb);
  auto doc_with = [&](float size) {
    auto d = std::make_shared<Document>(Document::create("fx", kW, kH, ColorMode::Rgb, SampleType::U8));
    d->layers.clear();
    d->layers.push_back(test::raster("Background", square_surface(f, canvas, kPaper)));
    // Opaque and clear squares of 64 pixels over the whole canvas: the layer's maps cover
    // the canvas grown by the shadow's reach, and the shadow shows in every clear square.
    Layer l = test::raster("checks", test::surface_of(f, canvas, [](std::int32_t x, std::int32_t y) {
                             return (x / 64 + y / 64) % 2 ? kBody : Px{0, 0, 0, 0};
                           }));
    effects::Shadow s;
    s.common = on();
    s.color = rgb(0, 0, 0);
    s.angle = 135.0f;
    s.distance = kDiag8;
    s.size = size;
    s.spread = 0.25f;
    l.effects->items.push_back(effects::DropShadow(s));
    d->layers.push_back(std::move(l));
    return std::shared_ptr<const Document>(std::move(d));
  };
  const auto first = doc_with(5.0f), second = doc_with(11.0f);
  NoCache cached(false);

  // The second document's pixels made in fresh blocks.
  Buffer fresh(canvas);
  {
    const KeptBlocks none(0);
    purge_effect_cache();
    fresh = render(second);
    purge_effect_cache();
  }
  const KeptBlocks kept(std::uint64_t{1} << 30);
  (void)render(first);
  purge_effect_cache();  // the first document's maps go back to the pool
  ASSERT_GT(block_pool::held_blocks(), 0u);
  const std::uint64_t held = block_pool::held_bytes();
  block_pool::detail::fill_held(0x5A);  // what a kept block held before, in every byte
  const Buffer reused = render(second);
  // The second document's maps, still held by the effect cache, took kept blocks.
  EXPECT_LT(block_pool::held_bytes(), held);
  EXPECT_GT(effect_cache_bytes(), 0u);
  EXPECT_TRUE(same_bits(reused, fresh));
  purge_effect_cache();
}

// ---- 6. Clipping and masks that hide effects --------------------------------------------

TEST(EffectsRender, ClippedLayerWithEffectsKeepsTheBasesAlpha) {
  const PixelFormat f = format_of(ColorMode::Rgb);
  const Px half_red{1, 0, 0, 0.5f};
  Layer base = raster_square(f, half_red);
  Layer clip = test::raster("clip", square_surface(f, Rect{0, 0, 64, 128}, Px{0, 0, 1, 1}));
  clip.clipped = true;
  clip.effects->items = {overlay(rgb(0, 1, 0)), hard_shadow(rgb(1, 1, 0))};
  const Buffer alone = render(document(ColorMode::Rgb, std::nullopt, {base}));
  const Buffer out = render(document(ColorMode::Rgb, std::nullopt, {base, clip}));
  for (std::int32_t y = 0; y < kSize; ++y)
    for (std::int32_t x = 0; x < kSize; ++x) {
      const Px& p = out.at(x, y);
      ASSERT_EQ(p[3], alone.at(x, y)[3]) << x << "," << y;
      if (!kSquare.contains(x, y)) {
        ASSERT_TRUE(bits_equal(p, Px{0, 0, 0, 0})) << x << "," << y;
        continue;
      }
      // The overlay covers the clipped layer; right of it its shadow (yellow, moved by
      // +8 in x) reaches x < 72; beyond that the base shows.
      const Px want = x < 64 ? Px{0, 1, 0, p[3]} : x < 72 ? Px{1, 1, 0, p[3]} : Px{1, 0, 0, p[3]};
      if (!bits_equal(p, want)) {
        expect_px(out, x, y, want, "clipped");
        return;
      }
    }
}

// A hidden layer draws no effects, nor does a visible layer clipped to a hidden base.
TEST(EffectsRender, HiddenLayersDrawNoEffects) {
  const PixelFormat f = format_of(ColorMode::Rgb);
  Layer hidden = raster_square(f, kRed);
  hidden.visible = false;
  hidden.effects->items = {hard_shadow()};
  Layer clip = raster_square(f, kGreen);
  clip.clipped = true;
  clip.effects->items = {hard_shadow(), bevel(effects::BevelStyle::Emboss)};
  const Buffer out = render(document(ColorMode::Rgb, kPaper, {hidden, clip}));
  const Buffer paper = render(document(ColorMode::Rgb, kPaper, {}));
  EXPECT_TRUE(same_bits(out, paper));
}

// A base with a drop shadow and a clipped layer with a colour overlay: the overlay
// colours the base's pixels only, the base's shadow stays black beneath.
TEST(EffectsRender, ClippedLayerOverABaseWithEffects) {
  const PixelFormat f = format_of(ColorMode::Rgb);
  for (const bool blend_clipped : {true, false}) {
    Layer base = raster_square(f, kRed);
    base.effects->items = {hard_shadow()};
    base.advanced.blendClipped = blend_clipped;
    Layer clip = test::raster("clip", square_surface(f, kCanvas, Px{0, 0, 1, 1}));
    clip.clipped = true;
    clip.effects->items = {overlay(rgb(0, 1, 0))};
    const Buffer out = render(document(ColorMode::Rgb, kWhite, {base, clip}));
    const std::string what = blend_clipped ? "clipped as a group" : "clipped one by one";
    expect_px(out, 60, 60, kGreen, what + ": base");
    expect_px(out, 84, 84, kBlack, what + ": shadow");
    expect_px(out, 20, 20, kWhite, what + ": outside");
  }
}

TEST(EffectsRender, MaskThatHidesEffectsCutsTheUnmaskedShadow) {
  const PixelFormat f = format_of(ColorMode::Rgb);
  for (const bool vector_mask : {false, true})
  for (const bool hides : {false, true}) {
    Layer l = raster_square(f, kRed);
    // Both masks reveal x >= 64 only.
    if (vector_mask) {
      l.vector_mask = test::vmask(test::box_path(64, -10, 140, 140));
      l.advanced.vectorMaskHidesEffects = hides;
    } else {
      l.mask = test::pmask(0.0f, Rect{64, 0, 128, 128}, 1.0f);
      l.advanced.layerMaskHidesEffects = hides;
    }
    l.effects->items = {hard_shadow()};
    const Buffer out = render(document(ColorMode::Rgb, kWhite, {l}));
    const std::string what = std::string(vector_mask ? "vector mask " : "layer mask ") +
                             (hides ? "hiding" : "not hiding");
    expect_px(out, 70, 60, kRed, what + ": body");
    expect_px(out, 56, 60, kWhite, what + ": masked body");
    expect_px(out, 84, 84, kBlack, what + ": shadow");
    // Shadow of the masked-off half of the square: only when the effects see the whole
    // square, and only where the mask reveals.
    expect_px(out, 66, 84, hides ? kBlack : kWhite, what + ": shadow of the hidden half");
    expect_px(out, 60, 84, kWhite, what + ": shadow under the mask");
  }
}

// ---- Pinned renders of every blend mode ----------------------------------------------

// Every effect that colours pixels (shadows, glows with a colour and with a gradient, a
// gradient stroke, the overlays, satin, two bevels), each in the same blend mode, with
// opacities 0, partial and 1 across the modes, on a layer of partly transparent noise in
// that blend mode over a noise backdrop.
Layer styled_noise(PixelFormat f, BlendMode mode, int m) {
  const float opacities[] = {0.0f, 0.55f, 1.0f};
  const float op = opacities[m % 3];
  const float op2 = opacities[(m + 1) % 3];
  // Noise over a rectangle, with a clear hole: covered, partly covered and clear pixels.
  Layer l = test::raster("noise", test::surface_of(f, Rect{20, 24, 100, 96}, [](std::int32_t x, std::int32_t y) {
    if (x >= 50 && x < 62 && y >= 40 && y < 70) return Px{0, 0, 0, 0};
    return test::noise(17)(x, y);
  }));
  l.blend = mode;
  l.opacity = 0.8f;
  l.fill_opacity = m % 2 == 0 ? 1.0f : 0.6f;
  effects::Shadow drop;
  drop.common = on(mode, op);
  drop.color = rgb(0.1f, 0.2f, 0.05f);
  drop.angle = 120.0f;
  drop.distance = 5.0f;
  drop.size = 4.0f;
  drop.knocks_out = m % 2 == 1;
  effects::Shadow inner = drop;
  inner.common = on(mode, op2);
  inner.color = rgb(0.9f, 0.3f, 0.0f);
  inner.size = 3.0f;
  effects::Glow colour_glow;
  colour_glow.common = on(mode, op2);
  colour_glow.paint = effects::FxPaint(rgb(1.0f, 0.9f, 0.2f));
  colour_glow.size = 5.0f;
  effects::Gradient grad;
  grad.stops = {{0.0f, rgb(0.0f, 0.3f, 1.0f)}, {1.0f, rgb(1.0f, 1.0f, 0.0f)}};
  grad.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.4f}};
  grad.angle = 30.0f;
  effects::Glow gradient_glow = colour_glow;
  gradient_glow.common = on(mode, op);
  gradient_glow.paint = effects::FxPaint(grad);
  gradient_glow.size = 4.0f;
  effects::StrokeFx stroke;
  stroke.common = on(mode, op2);
  stroke.size = 3.0f;
  stroke.position = effects::StrokePosition::Center;
  stroke.paint = effects::FxPaint(grad);
  effects::Satin satin;
  satin.common = on(mode, op);
  satin.color = rgb(0.2f, 0.0f, 0.4f);
  satin.angle = 19.0f;
  satin.distance = 4.0f;
  satin.size = 3.0f;
  effects::PatternOverlay pattern;
  pattern.common = on(mode, op2);
  pattern.name = "checker";
  pattern.id = checker().id;
  effects::BevelEmboss emboss = bevel(effects::BevelStyle::Emboss, 4.0f);
  emboss.highlight = on(mode, op);
  emboss.shadow = on(mode, op2);
  l.effects->items = {effects::DropShadow(drop),
                      effects::InnerShadow(inner),
                      effects::OuterGlow(colour_glow),
                      effects::InnerGlow(gradient_glow),
                      effects::Stroke(stroke),
                      effects::ColorOverlay{on(mode, op), rgb(0.3f, 0.8f, 0.6f)},
                      effects::GradientOverlay{on(mode, op2), grad, false},
                      pattern,
                      effects::Satin(satin),
                      emboss,
                      bevel(effects::BevelStyle::InnerBevel, 3.0f)};
  return l;
}

void hash_pixels(const Buffer& b, fnv1a::Hasher64& h) {
  for (const Px& p : b.pixels)
    for (float v : p) h.update_u32_le(std::isnan(v) ? 0x7fc00000u : std::bit_cast<std::uint32_t>(v));
}

std::string hex(std::uint64_t v) {
  char s[32];
  std::snprintf(s, sizeof s, "0x%016" PRIx64, v);
  return s;
}

// The renders of every blend mode's styled layer hash to the values recorded when the
// effect painter blended pixel by pixel, in 8-bit, 16-bit and float RGB documents and a
// float Lab one: a faster route through the painter that moves a single bit shows here.
TEST(EffectsRender, PinnedStyledRendersOfEveryBlendModeKeepTheirBits) {
  struct Case {
    const char* name;
    ColorMode mode;
    SampleType depth;
    std::uint64_t want;
  };
  const Case cases[] = {
      {"RGB 8", ColorMode::Rgb, SampleType::U8, 0x25c824cdd300c10cu},
      {"RGB 16", ColorMode::Rgb, SampleType::U16, 0xa98cfc701d565419u},
      {"RGB 32", ColorMode::Rgb, SampleType::F32, 0x49db5ac465da1d2du},
      {"Lab 32", ColorMode::Lab, SampleType::F32, 0x56ef476d0083c9fdu},
  };
  for (const Case& c : cases) {
    const PixelFormat f = format_of(c.mode, c.depth);
    fnv1a::Hasher64 h;
    for (int m = 0; m < 34; ++m) {
      auto d = std::make_shared<Document>(Document::create("fx", kSize, kSize, c.mode, c.depth));
      d->patterns.push_back(checker());
      d->layers.clear();
      d->layers.push_back(test::raster("Background", test::surface_of(f, kCanvas, test::noise(5, 1.0f))));
      d->layers.push_back(styled_noise(f, static_cast<BlendMode>(m), m));
      hash_pixels(render(d), h);
    }
    EXPECT_EQ(hex(h.value()), hex(c.want)) << c.name;
  }
}

}  // namespace
}  // namespace brevanto
