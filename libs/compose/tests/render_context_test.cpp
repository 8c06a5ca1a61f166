/*
 * Checks the pixel buffer that renders are written to and the context that carries document
 * settings and cached effect maps through a render. The buffer tests cover sizing from half-open
 * rectangles, conversion to 8 bits, compositing over an opaque colour and refusal of impossible
 * sizes. The context tests build one from a document or for a lone layer, then move it between
 * regions to see which cached maps survive.
 */
#include "compose/core/render_context.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "doc/model/document.hpp"

namespace brevanto {
namespace render_context_test {
TEST(Buffer, NewBufferIsTransparentBlack) {
  // Edges x1 and y1 are exclusive, so this is 2 - (-3) = 5 wide and 1 - (-2) = 3 high: 15 pixels.
  const Buffer b(Rect{-3, -2, 2, 1});
  ASSERT_EQ(b.pixels.size(), 15u);
  for (const Px& p : b.pixels) EXPECT_EQ(p, (Px{0, 0, 0, 0}));
  EXPECT_EQ(Buffer(Rect{5, 5, 5, 9}).pixels.size(), 0u);
  EXPECT_EQ(Buffer(Rect{5, 5, 2, 9}).pixels.size(), 0u);  // inverted: empty, not negative
}

TEST(Buffer, ToRgba8RoundsClampsAndZeroesNan) {
  Buffer b(Rect{0, 0, 1, 1});
  // 0.5 * 255 = 127.5 rounds up to 128; the other three values take the high clamp, the low clamp
  // and the NaN case.
  b.pixels[0] = {0.5f, 1.5f, -0.2f, NAN};
  const auto r = b.to_rgba8();
  EXPECT_EQ(r.width, 1u);
  EXPECT_EQ(r.height, 1u);
  EXPECT_EQ(r.bytes, (std::vector<std::uint8_t>{128, 255, 0, 0}));
  const auto e = Buffer(Rect{3, 3, 3, 7}).to_rgba8();
  EXPECT_TRUE(e.bytes.empty());
  EXPECT_EQ(e.width, 0u);
}

TEST(Buffer, OverBackground) {
  Buffer b(Rect{0, 0, 3, 1});
  // Alpha 0 must give exactly the background and alpha 1 exactly the pixel; alpha 0.25 mixes, with
  // red 0.25 * 1 + 0.75 * 0.2 = 0.4.
  b.pixels = {{0.9f, 0.8f, 0.7f, 0.0f}, {0.1f, 0.2f, 0.3f, 1.0f}, {1.0f, 0.0f, 0.0f, 0.25f}};
  const Buffer o = b.over_background({0.2f, 0.4f, 0.6f});
  EXPECT_EQ(o.rect, b.rect);
  EXPECT_EQ(o.pixels[0], (Px{0.2f, 0.4f, 0.6f, 1.0f}));
  EXPECT_EQ(o.pixels[1], (Px{0.1f, 0.2f, 0.3f, 1.0f}));
  EXPECT_FLOAT_EQ(o.pixels[2][0], 0.25f + 0.75f * 0.2f);
  EXPECT_EQ(b.pixels[0][3], 0.0f);  // input unchanged
}

TEST(Buffer, TryTransparentRefusesOverflowingSizes) {
  // Each side spans 2^32 - 1, which does not fit in a signed 32-bit integer.
  const auto r = Buffer::try_transparent(Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, AllocationError::Kind::TooLarge);
  EXPECT_TRUE(Buffer::try_transparent(Rect{0, 0, 4, 4}).has_value());
}

TEST(Ctx, GammaByModeAndDepth) {
  struct Case {
    ColorMode mode;
    SampleType depth;
    std::optional<float> gamma;
  };
  // F32 gives gamma 1 whatever the mode; at 8 or 16 bits Grayscale, Duotone and Bitmap give 1.732
  // and the other modes listed give none.
  const Case cases[] = {
      {ColorMode::Grayscale, SampleType::U8, 1.732f}, {ColorMode::Rgb, SampleType::U16, std::nullopt},
      {ColorMode::Lab, SampleType::F32, 1.0f},        {ColorMode::Duotone, SampleType::U8, 1.732f},
      {ColorMode::Bitmap, SampleType::U8, 1.732f},    {ColorMode::Cmyk, SampleType::U8, std::nullopt},
      {ColorMode::Indexed, SampleType::U8, std::nullopt},
      {ColorMode::Multichannel, SampleType::U16, std::nullopt},
      {ColorMode::Rgb, SampleType::F32, 1.0f},
  };
  for (const Case& c : cases) {
    auto doc = std::make_shared<Document>(Document::create("d", 30, 20, c.mode, c.depth));
    // Differs from the 120 and 30 of a single-layer context, so those values cannot pass for the
    // document's.
    doc->global_light = {90.0f, 45.0f};
    const auto ctx = Ctx::for_doc(doc, std::make_shared<const PreparedPatterns>());
    EXPECT_EQ(ctx->gamma, c.gamma) << static_cast<int>(c.mode);
    EXPECT_EQ(ctx->canvas, (Rect{0, 0, 30, 20}));
    EXPECT_EQ(ctx->depth, c.depth);
    EXPECT_EQ(ctx->mode, c.mode);
    EXPECT_EQ(ctx->light_angle, 90.0f);
    EXPECT_EQ(ctx->light_altitude, 45.0f);
    EXPECT_EQ(ctx->doc.get(), doc.get());
    EXPECT_TRUE(ctx->fx_maps.empty());
    EXPECT_FALSE(ctx->fx_region.has_value());
  }
}

TEST(Ctx, SingleLayerContext) {
  const auto ctx = Ctx::single_layer(Rect{4, 5, 9, 7});
  EXPECT_FALSE(ctx->gamma.has_value());
  EXPECT_EQ(ctx->canvas, (Rect{4, 5, 9, 7}));
  EXPECT_EQ(ctx->doc, nullptr);
  EXPECT_EQ(ctx->depth, SampleType::F32);
  EXPECT_EQ(ctx->mode, ColorMode::Rgb);
  EXPECT_EQ(ctx->light_angle, 120.0f);
  EXPECT_EQ(ctx->light_altitude, 30.0f);
  ASSERT_NE(ctx->patterns, nullptr);
  EXPECT_TRUE(ctx->patterns->patterns.empty());
  EXPECT_EQ(ctx->patterns->mode, ColorMode::Rgb);
}

TEST(Ctx, NewRegionDropsOnlyTrimmedEffectMaps) {
  const auto ctx = Ctx::single_layer(Rect{0, 0, 8, 8});
  // Sets the current region first, so that the next call with the same rectangle counts as no
  // change and keeps both entries.
  ctx->enter_region(Rect{0, 0, 8, 8});
  ctx->fx_maps[1] = FxEntry{nullptr, true};
  ctx->fx_maps[2] = FxEntry{nullptr, false};
  ctx->enter_region(Rect{0, 0, 8, 8});
  EXPECT_EQ(ctx->fx_maps.size(), 2u);
  // A different region drops entry 1, whose flag is true, and keeps entry 2.
  ctx->enter_region(Rect{8, 0, 16, 8});
  EXPECT_EQ(ctx->fx_maps.size(), 1u);
  EXPECT_EQ(ctx->fx_maps.count(2), 1u);
  EXPECT_EQ(ctx->fx_region, (Rect{8, 0, 16, 8}));
}

}  // namespace
}  // namespace brevanto
