#include "compose/core/renderer.hpp"

#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include "base/fnv1a.hpp"
#include "base/testing/scale.hpp"
#include "compose/core/multichannel.hpp"
#include "compose/core/psblend.hpp"
#include "compose/core/render_context.hpp"
#include "compose_test_util.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/effects/effect.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "mask_test_util.hpp"

namespace brevanto {
namespace renderer_test {
using test::raster;
using test::solid;
using test::surface_of;

using testing::covering_pairs;

// An adjustment that moves every colour channel toward a warm tone, so that its output
// is generally not on the document's quantisation grid: red 0.9 r + 0.0713, green
// 0.8 g + 0.0377, blue 0.7 b (clamped to 0..1, which moves nothing for colours in range).
Adjustment warm() {
  adjust::ChannelMixer m;
  m.matrix = {{{0.9f, 0.0f, 0.0f, 0.0713f}, {0.0f, 0.8f, 0.0f, 0.0377f}, {0.0f, 0.0f, 0.7f, 0.0f}}};
  return m;
}

Buffer render(const std::shared_ptr<const Document>& doc, const Rect& r, std::int32_t tile = 256) {
  auto out = render_tiled(doc, r, tile);
  EXPECT_TRUE(out.has_value());
  return out ? std::move(*out) : Buffer();
}

PixelFormat storage(const Document& d) { return PixelFormat{storage_mode(d.mode), d.depth, true}; }

// A document using every layer kind the renderer composites: raster layers in several
// modes, an adjustment layer, an isolated and a pass-through group, a clipping group,
// separate clipping, an artboard with a background, Dissolve and a hidden layer.
std::shared_ptr<const Document> busy_document(ColorMode mode, SampleType depth) {
  auto doc = std::make_shared<Document>(Document::create("busy", 600, 520, mode, depth));
  const PixelFormat f = storage(*doc);
  doc->layers.push_back(raster("Background", surface_of(f, Rect{0, 0, 600, 520}, test::noise(1, 1.0f))));
  Layer mul = raster("multiply", surface_of(f, Rect{40, 30, 420, 300}, test::noise(2, 0.2f)));
  mul.blend = BlendMode::Multiply;
  doc->layers.push_back(mul);
  Layer clip = raster("clipped", surface_of(f, Rect{0, 0, 600, 520}, test::noise(3)));
  clip.clipped = true;
  clip.blend = BlendMode::Screen;
  doc->layers.push_back(clip);
  Layer adj = Layer::create("adjust", LayerContent(warm()));
  adj.opacity = 0.7f;
  doc->layers.push_back(adj);

  Layer dis = raster("dissolve", surface_of(f, Rect{100, 200, 500, 480}, test::noise(4)));
  dis.blend = BlendMode::Dissolve;
  Layer diff = raster("difference", surface_of(f, Rect{250, 0, 600, 260}, test::noise(5)));
  diff.blend = BlendMode::Difference;
  diff.fill_opacity = 0.6f;
  Layer iso = test::group("isolated", {dis, diff}, BlendMode::Overlay);
  iso.opacity = 0.8f;
  doc->layers.push_back(iso);

  Layer soft = raster("soft", surface_of(f, Rect{0, 300, 300, 520}, test::noise(6)));
  soft.blend = BlendMode::SoftLight;
  Layer hidden = raster("hidden", surface_of(f, Rect{0, 0, 600, 520}, solid({1, 0, 0, 1})));
  hidden.visible = false;
  Layer pass = test::group("pass", {soft, hidden});
  pass.opacity = 0.6f;
  doc->layers.push_back(pass);

  Layer sep = raster("separate base", surface_of(f, Rect{300, 250, 560, 500}, test::noise(7)));
  sep.advanced.blendClipped = false;
  doc->layers.push_back(sep);
  Layer sepk = raster("separate clip", surface_of(f, Rect{0, 0, 600, 520}, test::noise(8, 1.0f)));
  sepk.clipped = true;
  sepk.blend = BlendMode::Color;
  doc->layers.push_back(sepk);

  Layer board = test::group("board", {raster("on board", surface_of(f, Rect{470, 20, 700, 200}, test::noise(9)))},
                            BlendMode::Normal);
  std::get<LayerContent::Group>(board.content.value).artboard =
      comps::Artboard{Rect{450, 10, 590, 150}, comps::ArtboardBackground{comps::ArtboardBackground::White{}}, ""};
  doc->layers.push_back(board);
  return doc;
}

// ---- Pinned renders --------------------------------------------------------------------

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Layer opacity and fill opacity pairs, in range and out of it: above 1, below 0, NaN
// and -0, so that every treatment of out-of-range strengths shows in a render.
constexpr std::pair<float, float> kStrengths[] = {
    {1.0f, 1.0f},  {0.55f, 1.0f},  {1.0f, 0.4f},  {0.7f, 0.35f}, {1.3f, 1.0f},
    {1.0f, 1.25f}, {-0.4f, 1.0f},  {1.0f, -0.3f}, {kNaN, 1.0f},  {1.0f, kNaN},
    {-0.0f, 1.0f}, {1.0f, -0.0f},  {0.8f, 0.0f},  {2.0f, 0.5f}};

Layer with_strength(Layer l, std::pair<float, float> s) {
  l.opacity = s.first;
  l.fill_opacity = s.second;
  return l;
}

// Noise whose colour runs from -0.3 to 1.5: 8- and 16-bit storage clamps it, 32-bit
// float documents keep values outside 0..1.
test::PixelFn wide_noise(std::uint32_t seed, float amin = 0.0f) {
  return [n = test::noise(seed, amin)](std::int32_t x, std::int32_t y) {
    Px p = n(x, y);
    for (int c = 0; c < 3; ++c) p[c] = p[c] * 1.8f - 0.3f;
    return p;
  };
}

Color rgb_colour(float r, float g, float b) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f}; }

// A layer with a drop shadow and a colour overlay.
Layer with_effects(Layer l, bool knocks_out) {
  effects::Shadow s;
  s.common = effects::FxCommon{true, BlendMode::Multiply, 0.8f};
  s.color = rgb_colour(0.1f, 0.0f, 0.3f);
  s.angle = 135.0f;
  s.distance = 6.0f;
  s.size = 3.0f;
  effects::DropShadow shadow(s);
  shadow.knocks_out = knocks_out;
  l.effects->items = {shadow, effects::ColorOverlay{effects::FxCommon{true, BlendMode::Screen, 0.6f},
                                                   rgb_colour(0.2f, 0.7f, 0.4f)}};
  return l;
}

// Every blend mode twice, at the opacity and fill pairs above, over HDR-range content;
// pass-through groups, adjustment layers, clipping groups (clipped rasters, adjustments,
// effect layers and knockout), separate clipping, knockout, layer effects, text layers and
// Dissolve, all at out-of-range strengths as well.
std::shared_ptr<const Document> strength_document(ColorMode mode, SampleType depth) {
  constexpr std::int32_t W = 280, H = 200;
  auto doc = std::make_shared<Document>(Document::create("strengths", W, H, mode, depth));
  const PixelFormat f = storage(*doc);
  // A NaN strength clears what the layer covers, so such layers get a small patch only.
  auto raster_at = [&](const char* name, const Rect& r, std::uint32_t seed, BlendMode m,
                       std::pair<float, float> s, float amin = 0.3f) {
    const bool nan = std::isnan(s.first) || std::isnan(s.second);
    const Rect at = nan ? Rect{r.x0, r.y0, r.x0 + 18, r.y0 + 14} : r;
    Layer l = raster(name, surface_of(f, at, wide_noise(seed, amin)));
    l.blend = m;
    return with_strength(std::move(l), s);
  };
  doc->layers.push_back(raster("Background", surface_of(f, Rect{0, 0, W, H}, wide_noise(1, 1.0f))));
  std::uint32_t seed = 10;
  for (std::size_t m = 0; m < kBlendModeCount; ++m)
    for (std::int32_t j = 0; j < 2; ++j) {
      const std::int32_t x0 = static_cast<std::int32_t>(m % 6) * 38 + j * 17;
      const std::int32_t y0 = static_cast<std::int32_t>(m / 6) * 28 + j * 9;
      doc->layers.push_back(raster_at("mode", Rect{x0, y0, x0 + 70, y0 + 50}, seed++,
                                      static_cast<BlendMode>(m), kStrengths[(m + 5 * j) % 14]));
    }

  // Pass-through groups: NaN, above 1, below 0 with a mask, and a fill below 1 (isolated).
  const std::pair<float, float> pass_strengths[] = {{kNaN, 1.0f}, {1.4f, 1.0f}, {-0.2f, 1.0f}, {1.2f, 0.5f}};
  for (std::int32_t i = 0; i < 4; ++i) {
    const Rect r{10 + 60 * i, 20, 80 + 60 * i, 120};
    Layer g = test::group("pass", {raster_at("a", r, seed++, BlendMode::Overlay, {1.0f, 1.0f}),
                                   raster_at("b", r, seed++, BlendMode::ColorBurn, {0.9f, 0.6f})});
    g = with_strength(std::move(g), pass_strengths[i]);
    if (i == 2) g.mask = test::pmask(0.3f, Rect{r.x0 + 10, r.y0 + 10, r.x1 - 10, r.y1 - 30}, 1.0f);
    doc->layers.push_back(std::move(g));
    if (i == 1) {  // visible clipped layers over a pass-through group
      Layer k = raster_at("k", Rect{0, 0, W, H}, seed++, BlendMode::Multiply, {0.9f, 1.0f});
      k.clipped = true;
      doc->layers.push_back(std::move(k));
    }
  }

  // Adjustment layers at out-of-range strengths, one masked.
  const std::pair<float, float> adjust_strengths[] = {{1.3f, 1.0f}, {kNaN, 1.0f}, {-0.5f, 1.0f}, {0.6f, 1.5f}};
  for (std::int32_t i = 0; i < 4; ++i) {
    Layer a = with_strength(Layer::create("adjust", LayerContent(warm())), adjust_strengths[i]);
    a.blend = i % 2 ? BlendMode::Normal : BlendMode::Overlay;
    if (i == 3) a.mask = test::pmask(0.0f, Rect{100, 40, 200, 160}, 0.8f);
    doc->layers.push_back(std::move(a));
  }

  // A clipping group: clipped rasters, effect layer and adjustments at odd strengths.
  doc->layers.push_back(raster_at("base", Rect{20, 130, 150, 195}, seed++, BlendMode::Normal, {1.0f, 1.0f}));
  for (const auto& [m, s] : {std::pair{BlendMode::Multiply, std::pair{kNaN, 1.0f}},
                             std::pair{BlendMode::ColorDodge, std::pair{1.2f, 0.5f}},
                             std::pair{BlendMode::LinearDodge, std::pair{0.5f, 2.0f}},
                             std::pair{BlendMode::VividLight, std::pair{1.0f, -0.5f}}}) {
    Layer k = raster_at("clipped", Rect{0, 120, W, H}, seed++, m, s);
    k.clipped = true;
    doc->layers.push_back(std::move(k));
  }
  {
    Layer k = with_effects(raster_at("clipped fx", Rect{30, 140, 120, 190}, seed++, BlendMode::Overlay,
                                     {1.2f, 0.4f}),
                           false);
    k.clipped = true;
    doc->layers.push_back(std::move(k));
  }
  for (const auto& [ko, s] : {std::pair{advanced::Knockout::shallow, std::pair{kNaN, 0.5f}},
                              std::pair{advanced::Knockout::deep, std::pair{-0.3f, 0.4f}}}) {
    Layer k = raster_at("clipped knockout", Rect{60, 135, 130, 185}, seed++, BlendMode::Screen, s);
    k.clipped = true;
    k.advanced.knockout = ko;
    doc->layers.push_back(std::move(k));
  }
  for (const auto& s : {std::pair{1.5f, 0.7f}, std::pair{-1.0f, 1.0f}}) {
    Layer a = with_strength(Layer::create("clipped adjust", LayerContent(warm())), s);
    a.blend = BlendMode::HardLight;
    a.clipped = true;
    doc->layers.push_back(std::move(a));
  }

  // Separate clipping under out-of-range base opacities.
  for (const auto& [x0, s] : {std::pair{160, std::pair{1.6f, 1.0f}}, std::pair{215, std::pair{kNaN, 0.5f}}}) {
    Layer base = raster_at("separate", Rect{x0, 120, x0 + 60, 190}, seed++, BlendMode::Normal, s);
    base.advanced.blendClipped = false;
    doc->layers.push_back(std::move(base));
    Layer k = raster_at("separate clip", Rect{0, 100, W, H}, seed++, BlendMode::Difference, {0.7f, 1.3f});
    k.clipped = true;
    doc->layers.push_back(std::move(k));
  }

  // Knockout at out-of-range opacities.
  const std::pair<float, float> ko_strengths[] = {{kNaN, 0.0f}, {1.4f, 0.0f}, {-0.3f, 0.5f}, {0.6f, 0.2f}};
  for (std::int32_t i = 0; i < 4; ++i) {
    Layer k = raster_at("knockout", Rect{15 + 65 * i, 60, 70 + 65 * i, 110}, seed++, BlendMode::Normal,
                        ko_strengths[i]);
    k.advanced.knockout = i % 2 ? advanced::Knockout::deep : advanced::Knockout::shallow;
    doc->layers.push_back(std::move(k));
  }

  // Layer effects: fill and opacity out of range, interior blending, a pass-through layer.
  const std::pair<float, float> fx_strengths[] = {{1.3f, kNaN}, {kNaN, 0.5f}, {0.6f, 1.5f}, {1.0f, -0.5f}, {0.8f, 0.4f}};
  for (std::int32_t i = 0; i < 5; ++i) {
    const BlendMode m = i == 4 ? BlendMode::PassThrough : i == 2 ? BlendMode::ColorDodge : BlendMode::Normal;
    Layer l = with_effects(raster_at("fx", Rect{20 + 50 * i, 10 + 30 * (i % 2), 60 + 50 * i, 60 + 30 * (i % 2)},
                                     seed++, m, fx_strengths[i]),
                           i % 2 == 0);
    l.advanced.blendInterior = i == 1 || i == 3;
    // A NaN opacity clears the painter's whole working area: inside an isolated group it
    // clears only the group's own pixels.
    if (std::isnan(l.opacity)) l = test::group("fx group", {std::move(l)}, BlendMode::Normal);
    doc->layers.push_back(std::move(l));
  }

  // Text layers blend in the text gamma.
  const std::pair<BlendMode, std::pair<float, float>> text_cases[] = {
      {BlendMode::ColorDodge, {1.2f, 0.5f}}, {BlendMode::Multiply, {0.7f, 1.0f}}, {BlendMode::HardMix, {1.0f, kNaN}}};
  for (std::int32_t i = 0; i < 3; ++i) {
    TextLayer text;
    text.text = "T";
    const std::int32_t x0 = 40 + 70 * i, size = std::isnan(text_cases[i].second.second) ? 18 : 60;
    text.cache = surface_of(f, Rect{x0, 150, x0 + size, 150 + size * 3 / 4}, wide_noise(seed++, 0.2f));
    Layer l = Layer::create("text", LayerContent(std::move(text)));
    l.blend = text_cases[i].first;
    doc->layers.push_back(with_strength(std::move(l), text_cases[i].second));
  }

  // Dissolve above 1, NaN and with fill above 1.
  const std::pair<float, float> dissolve_strengths[] = {{1.5f, 1.0f}, {kNaN, 1.0f}, {0.6f, 1.2f}};
  for (std::int32_t i = 0; i < 3; ++i)
    doc->layers.push_back(raster_at("dissolve", Rect{5 + 90 * i, 0, 95 + 90 * i, 70}, seed++,
                                    BlendMode::Dissolve, dissolve_strengths[i]));
  return doc;
}

// FNV-1a of a render's pixel bits, with every NaN hashed as one canonical NaN: the sign
// and payload of a NaN depend on operand order, which the compiler is free to choose.
std::uint64_t render_hash(const Buffer& b) {
  fnv1a::Hasher64 h;
  for (const Px& p : b.pixels)
    for (float v : p) h.update_u32_le(std::isnan(v) ? 0x7fc00000u : std::bit_cast<std::uint32_t>(v));
  return h.value();
}

std::string hex(std::uint64_t v) {
  char s[32];
  std::snprintf(s, sizeof s, "0x%016" PRIx64, v);
  return s;
}

constexpr ColorMode kModes[] = {ColorMode::Bitmap, ColorMode::Grayscale, ColorMode::Indexed,
                                ColorMode::Rgb,    ColorMode::Cmyk,      ColorMode::Lab,
                                ColorMode::Multichannel, ColorMode::Duotone};
constexpr SampleType kDepths[] = {SampleType::U8, SampleType::U16, SampleType::F32};

TEST(Renderer, SingleOpaqueNormalLayerRendersItsOwnPixels) {
  for (const auto& [mi, di] : covering_pairs(std::size(kModes), std::size(kDepths))) {
    const ColorMode m = kModes[mi];
    const SampleType d = kDepths[di];
    auto doc = std::make_shared<Document>(Document::create("one", 300, 270, m, d));
    const Surface s = surface_of(storage(*doc), Rect{0, 0, 300, 270}, test::noise(11, 1.0f));
    doc->layers.push_back(raster("only", s));
    const Buffer out = render(doc, Rect{0, 0, 300, 270});
    Buffer want(Rect{0, 0, 300, 270});
    s.read_rgba_into(want.rect, want.pixels);
    ASSERT_TRUE(test::same_bits(out, want)) << static_cast<int>(m) << " " << static_cast<int>(d);
  }
}

TEST(Renderer, NormalGroupsEqualTheUngroupedStack) {
  auto flat = std::make_shared<Document>(Document::create("flat", 300, 300, ColorMode::Rgb, SampleType::U8));
  const PixelFormat f = storage(*flat);
  LayerList stack{raster("a", surface_of(f, Rect{0, 0, 300, 300}, test::noise(21, 0.5f))),
                           raster("b", surface_of(f, Rect{20, 20, 280, 280}, test::noise(22))),
                           raster("c", surface_of(f, Rect{50, 0, 300, 200}, test::noise(23)))};
  flat->layers = stack;
  const Buffer want = render(flat, Rect{0, 0, 300, 300});

  auto pass = std::make_shared<Document>(*flat);
  pass->layers = {test::group("g", stack, BlendMode::PassThrough)};
  EXPECT_TRUE(test::same_bits(render(pass, Rect{0, 0, 300, 300}), want));

  auto iso = std::make_shared<Document>(*flat);
  iso->layers = {stack[0], test::group("g", {stack[1], stack[2]}, BlendMode::Normal)};
  const Buffer got = render(iso, Rect{0, 0, 300, 300});
  // Source-over is associative, so the isolated group agrees up to rounding.
  for (std::size_t i = 0; i < got.pixels.size(); ++i)
    for (int c = 0; c < 4; ++c) ASSERT_NEAR(got.pixels[i][c], want.pixels[i][c], 2e-6f) << i;
}

TEST(Renderer, EverySubRectangleIsACropOfTheFullRender) {
  // Every mode with every depth; at a reduced scale fewer pairs, still every mode and depth.
  for (const auto& [mi, di] : covering_pairs(std::size(kModes), std::size(kDepths))) {
    const ColorMode m = kModes[mi];
    const SampleType d = kDepths[di];
    const auto doc = busy_document(m, d);
    const Rect canvas{0, 0, 600, 520};
    const Buffer full = render(doc, canvas);
    for (const Rect& r : {Rect{37, 91, 413, 300}, Rect{255, 255, 257, 257}, Rect{440, 0, 600, 170}}) {
      ASSERT_TRUE(test::same_bits(render(doc, r), test::crop(full, r)))
          << static_cast<int>(m) << " " << static_cast<int>(d) << " " << r;
    }
    // Other tile sizes cut the same image.
    ASSERT_TRUE(test::same_bits(render(doc, canvas, 100), full));
  }
}

// An output of 64 MiB or more (here 2050 x 2048 pixels) goes out of the tiles with
// streaming stores; every pixel must be what two renders of its halves, each too small for
// that, give, in tiles of 256 and of 100 pixels (rows that start between tile columns).
TEST(Renderer, ALargeOutputHasThePixelsOfItsSmallerParts) {
  constexpr std::int32_t kW = 2050, kH = 2048;
  auto doc =
      std::make_shared<Document>(Document::create("large", kW, kH, ColorMode::Rgb, SampleType::U8));
  const PixelFormat f = storage(*doc);
  doc->layers.push_back(raster("a", surface_of(f, Rect{0, 0, kW, kH}, test::noise(31, 0.5f))));
  Layer top = raster("b", surface_of(f, Rect{300, 170, 1900, 2048}, test::noise(32)));
  top.blend = BlendMode::Screen;
  doc->layers.push_back(std::move(top));
  for (std::int32_t tile : {256, 100}) {
    const Buffer whole = render(doc, Rect{0, 0, kW, kH}, tile);
    ASSERT_GE(whole.pixels.size() * sizeof(Px), std::size_t{64} << 20);
    for (const Rect& half : {Rect{0, 0, 1025, kH}, Rect{1025, 0, kW, kH}}) {
      const Buffer part = render(doc, half, tile);
      ASSERT_LT(part.pixels.size() * sizeof(Px), std::size_t{64} << 20);
      ASSERT_TRUE(test::same_bits(test::crop(whole, half), part)) << half << " tile " << tile;
    }
  }
}

TEST(Renderer, OneThreadAndManyThreadsGiveTheSameBits) {
  const auto doc = busy_document(ColorMode::Rgb, SampleType::U16);
  // The whole canvas at full scale, a band through its middle at a reduced one (at 0.25
  // rows 195..325: across a row boundary of 256-pixel tiles, through every layer but
  // the artboard).
  const auto rows = static_cast<std::int32_t>(testing::scaled(520));
  const Rect canvas{0, (520 - rows) / 2, 600, (520 - rows) / 2 + rows};
  for (std::int32_t tile : {256, 16}) {  // few rows of tiles, then many rows
    Buffer one;
    tbb::task_arena single(1);
    single.execute([&] { one = render(doc, canvas, tile); });
    const Buffer many = render(doc, canvas, tile);
    EXPECT_TRUE(test::same_bits(one, many)) << tile;
  }
}

TEST(Renderer, RegionEdgeCases) {
  const auto doc = busy_document(ColorMode::Rgb, SampleType::U8);
  const auto empty = render_tiled(doc, Rect{5, 5, 5, 40}, 256);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->rect, (Rect{5, 5, 5, 40}));
  EXPECT_TRUE(empty->pixels.empty());
  const Rect r{430, 100, 470, 131};
  const Buffer want = render(doc, r, 256);
  EXPECT_TRUE(test::same_bits(render(doc, r, 0), want));  // 1 x 1 tiles
  EXPECT_TRUE(test::same_bits(render(doc, r, 1), want));
  // Outside the canvas everything is transparent but the layers' content.
  const Buffer outside = render(doc, Rect{-40, -30, -10, -5});
  for (const Px& p : outside.pixels) EXPECT_EQ(p, (Px{0, 0, 0, 0}));
  const auto flat = flatten(doc);
  ASSERT_TRUE(flat.has_value());
  EXPECT_EQ(flat->rect, (Rect{0, 0, 600, 520}));
}

TEST(Renderer, HiddenBaseHidesItsClippingGroup) {
  auto doc = std::make_shared<Document>(Document::create("d", 40, 40, ColorMode::Rgb, SampleType::U8));
  const PixelFormat f = storage(*doc);
  Layer base = raster("base", surface_of(f, Rect{0, 0, 40, 40}, solid({1, 1, 1, 1})));
  base.visible = false;
  Layer k = raster("k", surface_of(f, Rect{0, 0, 40, 40}, solid({1, 0, 0, 1})));
  k.clipped = true;
  doc->layers = {base, k};
  for (const Px& p : render(doc, Rect{0, 0, 40, 40}).pixels) EXPECT_EQ(p, (Px{0, 0, 0, 0}));
}

TEST(Renderer, AdjustmentLayersQuantiseToTheDocumentDepth) {
  for (auto [depth, levels] : {std::pair{SampleType::U8, 255.0f}, std::pair{SampleType::U16, 32768.0f}}) {
    auto doc = std::make_shared<Document>(Document::create("q", 64, 64, ColorMode::Rgb, depth));
    doc->layers = {raster("r", surface_of(PixelFormat{ColorMode::Rgb, SampleType::F32, true},
                                          Rect{0, 0, 32, 64}, test::noise(31))),
                   Layer::create("adj", LayerContent(warm()))};
    for (const Px& p : render(doc, Rect{0, 0, 64, 64}).pixels)
      for (float v : p) ASSERT_EQ(std::floor(v * levels + 0.5f) / levels, v) << levels;
  }
  auto doc = std::make_shared<Document>(Document::create("q", 64, 64, ColorMode::Rgb, SampleType::F32));
  doc->layers = {raster("r", surface_of(PixelFormat{ColorMode::Rgb, SampleType::F32, true},
                                        Rect{0, 0, 64, 64}, solid({0.5f, 0.5f, 0.5f, 1}))),
                 Layer::create("adj", LayerContent(warm()))};
  EXPECT_EQ(render(doc, Rect{0, 0, 4, 4}).pixels[0][0], 0.5f * 0.9f + 0.0713f);
}

TEST(Renderer, MultichannelDocumentsStartFromTheirInks) {
  auto doc = std::make_shared<Document>(Document::create("m", 8, 8, ColorMode::Multichannel, SampleType::U8));
  for (const Px& p : render(doc, Rect{0, 0, 8, 8}).pixels) EXPECT_EQ(p, (Px{1, 1, 1, 1}));
  struct Case {
    float solidity;
    float coverage;
  };
  for (const Case c : {Case{0.0f, 1.0f}, Case{1.0f, 1.0f}, Case{0.4f, 0.6f}}) {
    auto d = std::make_shared<Document>(*doc);
    AlphaChannel ch;
    Color ink;
    ink.c = {0.9f, 0.3f, 0.1f, 0.0f};
    ch.spot = std::make_pair(ink, c.solidity);
    const float cov[] = {c.coverage};
    ch.surface = Surface(PixelFormat{ColorMode::Grayscale, SampleType::F32, false});
    ch.surface.fill_rect(Rect{0, 0, 4, 8}, cov);
    d->channels.push_back(ch);
    const Buffer out = render(d, Rect{0, 0, 8, 8});
    for (int k = 0; k < 3; ++k) {
      // Print over white: the ink multiplies by (1 - C + I C) and the solidity blends
      // toward the flat ink.
      const float i = ink.c[k], cv = c.coverage, dd = c.solidity * cv;
      EXPECT_NEAR(out.at(1, 1)[k], i * dd + (1 - cv + i * cv) * (1 - dd), 1e-6f);
      EXPECT_EQ(out.at(6, 1)[k], 1.0f);
    }
    if (c.solidity == 1.0f) {
      EXPECT_NEAR(out.at(1, 1)[0], 0.9f, 1e-6f);
    }
  }
}

TEST(Renderer, Artboards) {
  auto doc = std::make_shared<Document>(Document::create("a", 64, 64, ColorMode::Rgb, SampleType::F32));
  const PixelFormat f = storage(*doc);
  doc->layers = {raster("bg", surface_of(f, Rect{0, 0, 64, 64}, solid({0, 0, 1, 1})))};
  Layer board = test::group("board", {raster("x", surface_of(f, Rect{0, 0, 64, 64}, solid({1, 0, 0, 0.5f})))},
                            BlendMode::Normal);
  auto& g = std::get<LayerContent::Group>(board.content.value);
  g.artboard = comps::Artboard{Rect{10, 10, 30, 30}, comps::ArtboardBackground{comps::ArtboardBackground::Transparent{}}, ""};
  doc->layers.push_back(board);
  Buffer out = render(doc, Rect{0, 0, 64, 64});
  EXPECT_EQ(out.at(5, 5), (Px{0, 0, 1, 1}));
  EXPECT_EQ(out.at(40, 40), (Px{0, 0, 1, 1}));
  EXPECT_EQ(out.at(15, 15), psblend::composite(BlendMode::Normal, {0, 0, 1, 1}, {1, 0, 0, 0.5f}, 1.0f));
  // Outside the rendered region the artboard leaves the buffer alone.
  const Buffer beside = render(doc, Rect{40, 40, 64, 64});
  for (const Px& p : beside.pixels) EXPECT_EQ(p, (Px{0, 0, 1, 1}));
  // A white background is laid under the content, inside the artboard only.
  std::get<LayerContent::Group>(doc->layers[1].content.value).artboard->background =
      comps::ArtboardBackground{comps::ArtboardBackground::White{}};
  out = render(doc, Rect{0, 0, 64, 64});
  EXPECT_EQ(out.at(15, 15), psblend::composite(BlendMode::Normal, {1, 1, 1, 1}, {1, 0, 0, 0.5f}, 1.0f));
  EXPECT_EQ(out.at(35, 15), (Px{0, 0, 1, 1}));
}

TEST(Renderer, LabAndFloatDocumentsSetTheBlendFlags) {
  auto lab = std::make_shared<Document>(Document::create("lab", 300, 8, ColorMode::Lab, SampleType::F32));
  const PixelFormat f{ColorMode::Rgb, SampleType::F32, true};
  Layer top = raster("top", surface_of(f, Rect{0, 0, 300, 8}, solid({0, 0, 1, 1})));
  top.opacity = 0.5f;
  lab->layers = {raster("bottom", surface_of(f, Rect{0, 0, 300, 8}, solid({1, 0, 0, 1}))), top};
  const Buffer out = render(lab, Rect{0, 0, 300, 8}, 64);
  Px want;
  {
    const psblend::ScopedFlags flags(true, true);
    want = psblend::composite(BlendMode::Normal, {1, 0, 0, 1}, {0, 0, 1, 1}, 0.5f);
  }
  EXPECT_EQ(out.at(200, 3), want);
  EXPECT_FALSE(psblend::LAB_MIX);

  auto hdr = std::make_shared<Document>(Document::create("hdr", 4, 4, ColorMode::Rgb, SampleType::F32));
  Layer add = raster("add", surface_of(f, Rect{0, 0, 4, 4}, solid({0.8f, 0.8f, 0.8f, 1})));
  add.blend = BlendMode::LinearDodge;
  hdr->layers = {raster("base", surface_of(f, Rect{0, 0, 4, 4}, solid({0.7f, 0.7f, 0.7f, 1}))), add};
  EXPECT_FLOAT_EQ(render(hdr, Rect{0, 0, 4, 4}).pixels[0][0], 1.5f);
  auto eight = std::make_shared<Document>(*hdr);
  eight->depth = SampleType::U8;
  EXPECT_FLOAT_EQ(render(eight, Rect{0, 0, 4, 4}).pixels[0][0], 1.0f);
}

Layer nested(std::size_t depth, const Layer& leaf) {
  Layer l = leaf;
  for (std::size_t i = 0; i < depth; ++i) l = test::group("g", {std::move(l)});
  return l;
}

TEST(Renderer, DeeplyNestedGroupsAreRefused) {
  const Layer leaf = raster("leaf", surface_of(test::rgba_format(), Rect{0, 0, 4, 4}, solid({1, 0, 0, 1})));
  auto ok = std::make_shared<Document>(Document::create("ok", 4, 4, ColorMode::Rgb, SampleType::U8));
  ok->layers = {nested(kMaxGroupDepth, leaf)};
  const auto fine = flatten(ok);
  ASSERT_TRUE(fine.has_value());
  EXPECT_EQ(fine->pixels[0], (Px{1, 0, 0, 1}));
  EXPECT_TRUE(render_layer(ok->layers[0], Rect{0, 0, 4, 4}).has_value());

  auto deep = std::make_shared<Document>(*ok);
  deep->layers = {nested(kMaxGroupDepth + 1, leaf)};
  const auto refused = flatten(deep);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, RenderError::Kind::TooDeep);
  EXPECT_EQ(refused.error().message(), "layer groups are nested more than 100 deep");
  EXPECT_FALSE(render_layer(deep->layers[0], Rect{0, 0, 4, 4}).has_value());
}

TEST(Renderer, HugeRegionsAreRefusedNotAllocated) {
  auto doc = std::make_shared<Document>(Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8));
  const auto r = render_tiled(doc, Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 256);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "requested size overflowed");
  const Layer l = raster("l", Surface(test::rgba_format()));
  EXPECT_FALSE(render_layer(l, Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}).has_value());
}

TEST(Renderer, RenderLayerAloneOverTransparency) {
  const Rect r{-3, 2, 20, 9};
  const Surface s = surface_of(test::rgba_format(), Rect{0, 0, 16, 16}, test::noise(41, 1.0f));
  Layer l = raster("l", s);
  l.blend = BlendMode::Multiply;  // nothing below: the layer's own pixels
  const auto out = render_layer(l, r);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->rect, r);
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      const Px want = x < 0 || x >= 16 ? Px{0, 0, 0, 0} : s.rgba(x, y);
      for (int c = 0; c < 4; ++c) ASSERT_NEAR(out->at(x, y)[c], want[c], 1e-6f) << x << "," << y;
    }
}

TEST(Renderer, ContextIsReusedAcrossRegions) {
  const auto doc = busy_document(ColorMode::Rgb, SampleType::U8);
  const auto ctx = Ctx::for_doc(doc, std::make_shared<const PreparedPatterns>());
  ctx->fx_maps[1] = FxEntry{nullptr, true};
  ctx->fx_maps[2] = FxEntry{nullptr, false};
  const auto rows = static_cast<std::int32_t>(testing::scaled(300));
  const Rect a{0, 0, 300, rows}, b{300, 0, 600, rows};
  const auto first = render_tiled_with(*doc, a, 256, *ctx);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(ctx->fx_maps.size(), 1u);  // the trimmed maps of the previous region went
  ctx->fx_maps[3] = FxEntry{nullptr, true};
  ASSERT_TRUE(render_tiled_with(*doc, a, 256, *ctx).has_value());
  EXPECT_EQ(ctx->fx_maps.size(), 2u);  // same region: nothing dropped
  const auto second = render_tiled_with(*doc, b, 256, *ctx);
  EXPECT_EQ(ctx->fx_maps.size(), 1u);
  EXPECT_TRUE(test::same_bits(*second, render(doc, b)));
}

// Renders of the busy document and of a document of out-of-range layer strengths hash
// to the values recorded when the blend arithmetic and the layer strengths were given
// their present form, so a change of either that moves a single bit shows here. The
// strengths document's adjustment layers see colours outside 0..1, which the warm
// channel mixer clamps: its values were recorded with the clamping mixer.
TEST(Renderer, PinnedRendersKeepTheirBits) {
  struct Case {
    const char* document;
    ColorMode mode;
    SampleType depth;
    std::uint64_t want;
  };
  const Case cases[] = {
      {"busy", ColorMode::Rgb, SampleType::U8, 0xe301db7b6fac35bbu},
      {"busy", ColorMode::Rgb, SampleType::U16, 0x2997a210757d2908u},
      {"busy", ColorMode::Rgb, SampleType::F32, 0xfa07b9f91a8cd396u},
      {"busy", ColorMode::Lab, SampleType::F32, 0x9eed28329deb2b97u},
      {"strengths", ColorMode::Rgb, SampleType::U8, 0xbed32cbd3a8dc378u},
      {"strengths", ColorMode::Rgb, SampleType::U16, 0xe6dd3a08b1be6d1fu},
      {"strengths", ColorMode::Rgb, SampleType::F32, 0x80af7cb5a7b9ddb2u},
      {"strengths", ColorMode::Lab, SampleType::F32, 0x86416886987b8f9fu},
  };
  for (const Case& c : cases) {
    const bool busy = std::string(c.document) == "busy";
    const auto doc = busy ? busy_document(c.mode, c.depth) : strength_document(c.mode, c.depth);
    const Rect canvas{0, 0, static_cast<std::int32_t>(doc->width), static_cast<std::int32_t>(doc->height)};
    EXPECT_EQ(hex(render_hash(render(doc, canvas))), hex(c.want))
        << c.document << " " << static_cast<int>(c.mode) << " " << static_cast<int>(c.depth);
  }
}

}  // namespace
}  // namespace brevanto
