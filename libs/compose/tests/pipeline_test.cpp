#include "compose/core/pipeline.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "compose/core/psblend.hpp"
#include "color/blend_names.hpp"
#include "compose/core/render_context.hpp"
#include "compose/core/renderer.hpp"
#include "compose_test_util.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"

namespace brevanto {
namespace pipeline_test {
using test::raster;
using test::solid;
using test::surface_of;

const Rect kR{0, 0, 32, 16};


Buffer filled(const Rect& r, const test::PixelFn& f) {
  Buffer b(r);
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) b.at(x, y) = f(x, y);
  return b;
}

std::unique_ptr<Ctx> rgb_ctx(SampleType depth = SampleType::U8, ColorMode mode = ColorMode::Rgb) {
  auto doc = std::make_shared<const Document>(Document::create("d", 32, 16, mode, depth));
  return Ctx::for_doc(doc, std::make_shared<const PreparedPatterns>());
}

void composite(const Layer& l, LayerSpan clipped, Buffer& buf, const Ctx& ctx) {
  composite_layer(l, clipped, buf, ctx, nullptr, true, false);
}

TEST(Pipeline, ExcludedGreenKeepsTheBackdrop) {
  const auto ctx = rgb_ctx();
  const Buffer backdrop = filled(kR, test::noise(1, 0.5f));
  Layer l = raster("l", surface_of(test::rgba_format(), kR, test::noise(2)));
  Buffer plain = backdrop;
  composite(l, {}, plain, *ctx);
  l.excluded_channels = 2;
  Buffer restricted = backdrop;
  composite(l, {}, restricted, *ctx);
  for (std::size_t i = 0; i < plain.pixels.size(); ++i) {
    const Px& b = backdrop.pixels[i];
    const Px& p = plain.pixels[i];
    EXPECT_EQ(restricted.pixels[i][0], b[0] + (p[0] - b[0]));
    EXPECT_EQ(restricted.pixels[i][1], b[1]);
    EXPECT_EQ(restricted.pixels[i][2], b[2] + (p[2] - b[2]));
    EXPECT_EQ(restricted.pixels[i][3], plain.pixels[i][3]);
  }
}

TEST(Pipeline, DissolveTurnsAboutHalfTheHalfTransparentPixelsFullyOn) {
  const auto ctx = rgb_ctx();
  const Rect r{0, 0, 256, 256};
  Layer l = raster("d", surface_of(test::rgba_format(), r, solid({1, 0, 0, 0.5f})));
  l.blend = BlendMode::Dissolve;
  Buffer buf(r);
  composite(l, {}, buf, *ctx);
  std::size_t on = 0;
  for (const Px& p : buf.pixels) {
    ASSERT_TRUE(p[3] == 0.0f || p[3] == 1.0f);
    on += p[3] == 1.0f;
  }
  EXPECT_GT(on, buf.pixels.size() * 45 / 100);
  EXPECT_LT(on, buf.pixels.size() * 55 / 100);
  // The decision belongs to the document pixel, not to the tile.
  Buffer part(Rect{100, 37, 140, 60});
  composite(l, {}, part, *ctx);
  EXPECT_TRUE(test::same_bits(part, test::crop(buf, part.rect)));
  // The hash is the documented one.
  std::uint32_t h = (7u * 0x8DA6B343u) ^ (9u * 0xD8163841u) ^ 0x9E3779B9u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  EXPECT_EQ(dissolve_noise(7, 9), static_cast<float>(h & 0xFFFF) / 65536.0f);
}

TEST(Pipeline, ClippedLayersStayInsideTheBaseAndSkipDissolveNoise) {
  const auto ctx = rgb_ctx();
  // Base: opaque in the left half, transparent in the right half.
  Layer base = raster("base", surface_of(test::rgba_format(), Rect{0, 0, 16, 16}, solid({0.2f, 0.4f, 0.6f, 1})));
  Layer top = raster("clip", surface_of(test::rgba_format(), kR, solid({1, 1, 0, 1})));
  top.clipped = true;
  top.blend = BlendMode::Dissolve;
  top.opacity = 0.5f;
  const Buffer backdrop = filled(kR, solid({0, 0, 0, 0}));
  Buffer buf = backdrop;
  const LayerList clipped{top};
  composite(base, clipped, buf, *ctx);
  for (std::int32_t y = 0; y < 16; ++y)
    for (std::int32_t x = 0; x < 32; ++x) {
      const Px& p = buf.at(x, y);
      if (x >= 16) {
        EXPECT_EQ(p, (Px{0, 0, 0, 0}));  // never raised above the base's alpha
      } else {
        EXPECT_EQ(p[3], 1.0f);
        EXPECT_NEAR(p[0], 0.6f, 1e-6f);  // an even mix everywhere: no dissolve noise
        EXPECT_NEAR(p[2], 0.3f, 1e-6f);
      }
    }
}

TEST(Pipeline, SeparateClippingBlendsEachClippedLayerIntoTheBackdrop) {
  const auto ctx = rgb_ctx();
  const Buffer backdrop = filled(kR, test::noise(3, 1.0f));
  Layer base = raster("base", surface_of(test::rgba_format(), kR, solid({1, 0, 0, 0.5f})));
  base.advanced.blendClipped = false;
  Layer k = raster("k", surface_of(test::rgba_format(), kR, solid({0.2f, 0.5f, 1.0f, 1.0f})));
  k.clipped = true;
  k.blend = BlendMode::Multiply;

  // All clipped layers invisible: the ordinary path.
  k.visible = false;
  Buffer a = backdrop, b = backdrop;
  composite(base, LayerList{k}, a, *ctx);
  composite(base, {}, b, *ctx);
  EXPECT_TRUE(test::same_bits(a, b));

  k.visible = true;
  Buffer buf = backdrop;
  composite(base, LayerList{k}, buf, *ctx);
  for (std::size_t i = 0; i < buf.pixels.size(); ++i) {
    const Px below = psblend::composite(BlendMode::Normal, backdrop.pixels[i], {1, 0, 0, 0.5f}, 1.0f);
    const Px over = psblend::composite(BlendMode::Multiply, below, {0.2f, 0.5f, 1.0f, 1.0f}, 1.0f);
    // Limited to the base's coverage 0.5 by a premultiplied mix.
    const Px want = premul_mix_clamped(below, over, 0.5f);
    for (int c = 0; c < 4; ++c) ASSERT_EQ(buf.pixels[i][c], want[c]) << i;
  }
}

TEST(Pipeline, PassThroughGroupActsLikeItsChildren) {
  const auto ctx = rgb_ctx();
  const Buffer backdrop = filled(kR, test::noise(4, 0.3f));
  LayerList kids{raster("a", surface_of(test::rgba_format(), kR, test::noise(5))),
                          raster("b", surface_of(test::rgba_format(), kR, test::noise(6)))};
  kids[1].blend = BlendMode::Screen;
  Buffer alone = backdrop;
  composite_stack_at(kids, alone, *ctx, false, false);
  Layer g = test::group("g", kids);
  Buffer grouped = backdrop;
  composite(g, {}, grouped, *ctx);
  EXPECT_TRUE(test::same_bits(alone, grouped));

  g.opacity = 0.5f;
  Buffer half = backdrop;
  composite(g, {}, half, *ctx);
  for (std::size_t i = 0; i < half.pixels.size(); ++i) {
    const Px& b = backdrop.pixels[i];
    const Px& f = alone.pixels[i];
    const float wa = b[3] * 0.5f, wb = f[3] * 0.5f, a = wa + wb;
    for (int c = 0; c < 3; ++c) ASSERT_NEAR(half.pixels[i][c], (b[c] * wa + f[c] * wb) / a, 1e-6f);
    ASSERT_NEAR(half.pixels[i][3], a, 1e-7f);
  }

  // Below full fill opacity the group is isolated: it blends as one layer.
  g.opacity = 1.0f;
  g.fill_opacity = 0.5f;
  Buffer isolated = backdrop;
  composite(g, {}, isolated, *ctx);
  Buffer content(kR);
  composite_stack_at(kids, content, *ctx, false, true);
  Buffer want = backdrop;
  blend_into_fill(want, content, BlendMode::PassThrough, 1.0f, 0.5f, 1.0f);
  EXPECT_TRUE(test::same_bits(isolated, want));
}

TEST(Pipeline, TextLayersBlendInTheTextGamma) {
  const auto ctx = rgb_ctx();
  const Buffer backdrop = filled(kR, solid({0.1f, 0.8f, 0.3f, 1}));
  const Surface edge = surface_of(test::rgba_format(), kR, solid({0.9f, 0.1f, 0.6f, 0.5f}));
  TextLayer t;
  t.cache = edge;
  const Layer text = Layer::create("t", LayerContent(t));
  const Layer plain = raster("r", edge);
  Buffer a = backdrop, b = backdrop;
  composite(text, {}, a, *ctx);
  composite(plain, {}, b, *ctx);
  EXPECT_GT(std::fabs(a.pixels[0][0] - b.pixels[0][0]), 1e-3f);
  psblend::set_text_gamma(1.0f);
  Buffer c = backdrop;
  composite(text, {}, c, *ctx);
  psblend::set_text_gamma(psblend::kDefaultTextGamma);
  EXPECT_TRUE(test::same_bits(c, b));
}

TEST(Pipeline, AdjustmentLayersChangeTheBackdropThroughOpacity) {
  const auto ctx = rgb_ctx(SampleType::F32);
  const Buffer backdrop = filled(kR, test::noise(8, 0.2f));
  Layer adj = Layer::create("adj", LayerContent(Adjustment{adjust::Unsupported{}}));
  adj.opacity = 0.5f;
  {
    // An adjustment kept without being applied changes nothing in Normal mode.
    Buffer buf = backdrop;
    composite(adj, {}, buf, *ctx);
    EXPECT_TRUE(test::same_bits(buf, backdrop));
  }
  // Invert: every colour channel v becomes 1 - v (the backdrop is visible everywhere).
  adj.content = LayerContent(Adjustment{adjust::Invert{}});
  Buffer buf = backdrop;
  composite(adj, {}, buf, *ctx);
  for (std::size_t i = 0; i < buf.pixels.size(); ++i) {
    const Px& b = backdrop.pixels[i];
    for (int c = 0; c < 3; ++c) ASSERT_FLOAT_EQ(buf.pixels[i][c], b[c] + ((1.0f - b[c]) - b[c]) * 0.5f);
    ASSERT_EQ(buf.pixels[i][3], b[3]);
  }
}

TEST(Pipeline, KnockoutAtQuarterOpacityGivesBackThreeQuarters) {
  const auto ctx = rgb_ctx();
  const Buffer backdrop = filled(kR, solid({0.2f, 0.6f, 0.4f, 1}));
  const Buffer target(kR);  // transparent
  Layer l = raster("k", surface_of(test::rgba_format(), kR, solid({1, 1, 1, 0.0f})));
  l.opacity = 0.25f;
  // Without transparency shapes the knockout shape is 1 everywhere, whatever the pixels.
  l.advanced.transparencyShapes = false;
  Buffer buf = backdrop;
  composite_layer(l, {}, buf, *ctx, &target, true, false);
  // The layer draws nothing itself: 75 % of the knocked-out backdrop comes back.
  for (const Px& p : buf.pixels) {
    EXPECT_FLOAT_EQ(p[3], 0.75f);
    EXPECT_FLOAT_EQ(p[0], 0.2f);
    EXPECT_FLOAT_EQ(p[1], 0.6f);
  }
  // A target of another rectangle: composited without knockout.
  const Buffer other(Rect{1, 0, 33, 16});
  Buffer untouched = backdrop;
  composite_layer(l, {}, untouched, *ctx, &other, true, false);
  EXPECT_TRUE(test::same_bits(untouched, backdrop));
}

TEST(Pipeline, PremultipliedMix) {
  const Px a{1, 0, 0, 1}, b{0, 0, 1, 0.5f};
  const Px m = premul_mix(a, b, 0.5f);
  EXPECT_FLOAT_EQ(m[3], 0.75f);
  EXPECT_FLOAT_EQ(m[0], 0.5f / 0.75f);
  EXPECT_FLOAT_EQ(m[2], 0.25f / 0.75f);
  EXPECT_EQ(premul_mix(Px{1, 1, 1, 0}, Px{1, 1, 1, 0}, 0.5f), (Px{0, 0, 0, 0}));
  const Px c = premul_mix_clamped(Px{2, 0, 0, 1}, Px{2, 0, 0, 1.5f}, 1.0f);
  EXPECT_EQ(c[0], 1.0f);
  EXPECT_EQ(c[3], 1.0f);
}

// The row form against premul_mix pixel by pixel: the same bits (a NaN for a NaN) over
// edge values in every channel and both alphas, for mixes 0, partial, 1, above 1 and NaN,
// on runs of every length from 1 to 9 at odd and even starts (two pixels a step, the last
// of an odd run alone) and on a long run.
TEST(Pipeline, PremultipliedMixRowGivesTheBitsOfEachPixel) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> values = {0.0f, -0.0f, 1.0f, 0.5f, 1e-39f, 2.5f, -0.3f, inf, -inf, nan, 0.75f};
  const std::vector<float> alphas = {1.0f, 0.5f, 0.0f, -0.0f, 1e-39f, 1.5f, -0.25f, nan, inf, 0.2f};
  std::vector<Px> as, bs;
  for (std::size_t i = 0; i < values.size(); ++i)
    for (std::size_t j = 0; j < alphas.size(); ++j) {
      as.push_back(Px{values[i], values[(i + j) % values.size()], values[(2 * i + 1) % values.size()], alphas[j]});
      bs.push_back(Px{values[(i + 3) % values.size()], values[j % values.size()], values[i], alphas[(j * 3 + i) % alphas.size()]});
    }
  std::vector<std::pair<std::size_t, std::size_t>> runs = {{0, as.size()}};
  for (std::size_t start : {0u, 1u})
    for (std::size_t len = 1; len <= 9; ++len) runs.emplace_back(start, len);
  for (const float k : {0.0f, 0.35f, 1.0f, 1.5f, nan})
    for (const auto& [start, len] : runs) {
      std::vector<Px> got = as;
      premul_mix_row(std::span<Px>(got).subspan(start, len), std::span<const Px>(bs).subspan(start, len), k);
      for (std::size_t i = 0; i < as.size(); ++i) {
        const Px want = i >= start && i < start + len ? premul_mix(as[i], bs[i], k) : as[i];
        for (int c = 0; c < 4; ++c)
          ASSERT_TRUE(std::bit_cast<std::uint32_t>(got[i][c]) == std::bit_cast<std::uint32_t>(want[c]) ||
                      (std::isnan(got[i][c]) && std::isnan(want[c])))
              << "mix " << k << " run " << start << "+" << len << " pixel " << i << " channel " << c;
      }
    }
  // Spans of different lengths: the shorter.
  std::vector<Px> got(as.begin(), as.begin() + 4);
  premul_mix_row(got, std::span<const Px>(bs).first(3), 0.5f);
  EXPECT_EQ(got[3], as[3]);
}

// One row per treatment of a strength: as stored (out-of-range values and NaN pass
// through, the product unclamped) or clamped to 0..1 with NaN and -0 giving +0; fill
// below 1 selects the fill rule only in the fill-special modes.
TEST(Pipeline, BlendParamsTakeStrengthsAsStoredOrClamped) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  using enum StrengthRange;
  struct Row {
    BlendMode mode;
    float opacity, fill;
    StrengthRange range;
    float want_opacity, want_fill, want_of;
    bool want_fill_special;
  };
  const Row rows[] = {
      {BlendMode::Normal, 0.5f, 0.25f, AsStored, 0.5f, 0.25f, 0.125f, false},
      {BlendMode::ColorDodge, 0.5f, 0.25f, AsStored, 0.5f, 0.25f, 0.125f, true},
      {BlendMode::ColorDodge, 0.5f, 1.0f, AsStored, 0.5f, 1.0f, 0.5f, false},
      {BlendMode::Multiply, 0.5f, 0.25f, AsStored, 0.5f, 0.25f, 0.125f, false},
      {BlendMode::Multiply, 1.5f, -0.25f, AsStored, 1.5f, -0.25f, -0.375f, false},
      {BlendMode::Multiply, 1.5f, -0.25f, Clamped, 1.0f, 0.0f, 0.0f, false},
      {BlendMode::HardMix, 2.0f, 1.25f, AsStored, 2.0f, 1.25f, 2.5f, false},
      {BlendMode::HardMix, 2.0f, 1.25f, Clamped, 1.0f, 1.0f, 1.0f, false},
      {BlendMode::HardMix, 1.0f, -0.5f, Clamped, 1.0f, 0.0f, 0.0f, true},
      {BlendMode::LinearDodge, 1.0f, nan, AsStored, 1.0f, nan, nan, false},
      {BlendMode::LinearDodge, 1.0f, nan, Clamped, 1.0f, 0.0f, 0.0f, true},
      {BlendMode::Normal, nan, 0.5f, AsStored, nan, 0.5f, nan, false},
      {BlendMode::Normal, -0.0f, -0.0f, Clamped, 0.0f, 0.0f, 0.0f, false},
  };
  const auto same = [](float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
           (std::isnan(a) && std::isnan(b));
  };
  for (const Row& r : rows) {
    Layer l = Layer::create("l", LayerContent(Adjustment{}));
    l.blend = r.mode;
    l.opacity = r.opacity;
    l.fill_opacity = r.fill;
    for (const LayerBlend& got : {blend_params(l, r.range), blend_params(r.mode, r.opacity, r.fill, r.range)}) {
      const std::string row = std::string(record::name_of(r.mode)) + " " + std::to_string(r.opacity) + " " +
                              std::to_string(r.fill) + (r.range == Clamped ? " clamped" : " as stored");
      EXPECT_EQ(got.mode, r.mode) << row;
      EXPECT_TRUE(same(got.opacity, r.want_opacity)) << row << ": opacity " << got.opacity;
      EXPECT_TRUE(same(got.fill, r.want_fill)) << row << ": fill " << got.fill;
      EXPECT_TRUE(same(got.of, r.want_of)) << row << ": of " << got.of;
      EXPECT_EQ(got.fill_special, r.want_fill_special) << row;
    }
  }
}

// An 8-bit RGBA layer is composited from its tiles' bytes; the same layer stored as 32-bit
// floats (the bytes decoded by the surface's own conversion) goes through the float
// reader. Both must give the same bits in every mode, over a region that starts left of
// 0, cuts tiles on every side, and meets stored tiles, tiles that are not stored (an
// opaque default pixel) and the edge of the content.
TEST(Pipeline, EightBitLayerBlendsAsItsFloatPixels) {
  const auto ctx = rgb_ctx();
  const PixelFormat rgba8 = test::rgba_format(SampleType::U8);
  const float fallback[] = {0.2f, 0.6f, 0.9f, 0.7f};
  Surface bytes = Surface::with_default(rgba8, fallback);
  const Rect content{-280, 150, 120, 290};
  bytes.write_region(content, surface_of(rgba8, content, test::noise(5)).read_region(content));
  const Surface floats = bytes.convert(test::rgba_format(SampleType::F32));
  const Rect region{-300, 200, 300, 300};
  const Buffer backdrop = filled(region, test::noise(6, 0.3f));
  for (std::size_t m = 0; m < kBlendModeCount; ++m) {
    const auto mode = static_cast<BlendMode>(m);
    SCOPED_TRACE(record::name_of(mode));
    for (float opacity : {1.0f, 0.55f}) {
      Layer from_bytes = raster("b", bytes), from_floats = raster("f", floats);
      from_bytes.blend = from_floats.blend = mode;
      from_bytes.opacity = from_floats.opacity = opacity;
      Buffer got = backdrop, want = backdrop;
      composite(from_bytes, {}, got, *ctx);
      composite(from_floats, {}, want, *ctx);
      ASSERT_TRUE(test::same_bits(got, want)) << "opacity " << opacity;
    }
  }
}

}  // namespace
}  // namespace brevanto
