// The one-pass route of a Levels or Curves adjustment layer over the bottom pixel layer of
// a 16-bit document against the general route it stands in for: the bottom layer through
// composite_layer, the adjustment through composite_layer, then the renderer's quantisation
// floor(v * 32768 + 0.5) / 32768 of every channel, compared bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "color/pixel.hpp"
#include "compose/core/pipeline.hpp"
#include "compose/core/psblend.hpp"
#include "compose/core/render_context.hpp"
#include "compose/core/renderer.hpp"
#include "adjustment_pair_fixture.hpp"
#include "compose_test_util.hpp"
#include "doc/model/layer.hpp"

namespace brevanto {
namespace adjustment_layer_u16_test {

using namespace test;

// The adjustment layer above the bottom layer, not clipped, its mask soft over part of the
// rows and columns.
Layer adjustment_layer(const Adjustment& a, const AdjCase& c) {
  return test::adjustment_layer(a, c, Rect{40, 2, 200, 20}, /*clipped=*/false);
}

// The bottom layer of 16-bit alphas and colours mostly off the 8-bit codes.
Layer bottom_layer(PixelFormat format, float opacity, float fill, bool grey_default) {
  return test::bottom_layer(format, opacity, fill, grey_default, SampleType::U16);
}

float quantised(float v) { return std::floor(v * 32768.0f + 0.5f) / 32768.0f; }

const PairCase kPairCases[] = {
    {"levels over opaque runs", kRgba16, 1.0f, 1.0f, false, "levels", kOpaque, BlendMode::Normal,
     false, SampleType::U16, true},
    {"curves over opaque runs", kRgba16, 1.0f, 1.0f, false, "curves", kOpaque, BlendMode::Normal,
     false, SampleType::U16, true},
    {"red curve, passing channels", kRgba16, 1.0f, 1.0f, false, "red curve", kOpaque,
     BlendMode::Normal, false, SampleType::U16, true},
    {"RGB pixels without alpha", kRgb16, 1.0f, 1.0f, false, "curves", kOpaque, BlendMode::Normal,
     false, SampleType::U16, true},
    {"RGB pixels without alpha, bottom at 0.7", kRgb16, 0.7f, 1.0f, false, "levels", kHalf,
     BlendMode::Normal, false, SampleType::U16, true},
    {"adjustment at half opacity", kRgba16, 1.0f, 1.0f, false, "curves", kHalf, BlendMode::Normal,
     false, SampleType::U16, true},
    {"adjustment at fill 0.3", kRgba16, 1.0f, 1.0f, false, "levels", kFill, BlendMode::Normal,
     false, SampleType::U16, true},
    {"adjustment at opacity 0", kRgba16, 1.0f, 1.0f, false, "levels", kNone, BlendMode::Normal,
     false, SampleType::U16, true},
    {"adjustment at opacity 1.5", kRgba16, 1.0f, 1.0f, false, "curves", kAbove, BlendMode::Normal,
     false, SampleType::U16, true},
    {"adjustment with a mask", kRgba16, 1.0f, 1.0f, false, "curves", kMaskedHalf, BlendMode::Normal,
     false, SampleType::U16, true},
    {"bottom at opacity 0.6", kRgba16, 0.6f, 1.0f, false, "levels", kOpaque, BlendMode::Normal,
     false, SampleType::U16, true},
    {"bottom at fill 0.5", kRgba16, 1.0f, 0.5f, false, "curves", kHalf, BlendMode::Normal, false,
     SampleType::U16, true},
    {"grey default past the stored tiles", kRgba16, 1.0f, 1.0f, true, "curves", kOpaque,
     BlendMode::Normal, false, SampleType::U16, true},
    {"Lab mixing", kRgba16, 1.0f, 1.0f, false, "levels", kOpaque, BlendMode::Normal, true,
     SampleType::U16, true},
    {"8-bit pixels", kRgba8, 1.0f, 1.0f, false, "curves", kOpaque, BlendMode::Normal, false,
     SampleType::U16, false},
    {"grey 16-bit pixels", PixelFormat{ColorMode::Grayscale, SampleType::U16, true}, 1.0f, 1.0f,
     false, "curves", kOpaque, BlendMode::Normal, false, SampleType::U16, false},
    {"Multiply adjustment", kRgba16, 1.0f, 1.0f, false, "curves", kOpaque, BlendMode::Multiply,
     false, SampleType::U16, false},
    {"Screen adjustment", kRgba16, 1.0f, 1.0f, false, "levels", kHalf, BlendMode::Screen, false,
     SampleType::U16, false},
    {"Lab space", kRgba16, 1.0f, 1.0f, false, "lab levels", kOpaque, BlendMode::Normal, false,
     SampleType::U16, false},
    {"not a table kind", kRgba16, 1.0f, 1.0f, false, "invert", kOpaque, BlendMode::Normal, false,
     SampleType::U16, false},
    {"8-bit document", kRgba16, 1.0f, 1.0f, false, "curves", kOpaque, BlendMode::Normal, false,
     SampleType::U8, false},
    {"float document", kRgba16, 1.0f, 1.0f, false, "curves", kOpaque, BlendMode::Normal, false,
     SampleType::F32, false},
};

TEST(BottomAdjustedU16, GivesTheBitsOfTheTwoLayersThroughTheGeneralRoute) {
  const auto general = [](const Layer& bottom, const Layer& adj, const Rect& r, const Ctx& ctx,
                          SampleType) {
    Buffer want(r);
    composite_layer(bottom, {}, want, ctx, nullptr, /*top=*/true, /*isolated=*/false);
    composite_layer(adj, {}, want, ctx, nullptr, /*top=*/true, /*isolated=*/false);
    for (Px& p : want.pixels)
      for (float& v : p) v = quantised(v);
    return want;
  };
  expect_pair_cases(kPairCases, composite_bottom_adjusted_u16, general, bottom_layer,
                    adjustment_layer);
}

// Two adjustments in turn on the same thread: the kept sample results of the first are
// not read for the second, nor for the same adjustment at another opacity.
TEST(BottomAdjustedU16, BuildsTheSampleResultsAnewForOtherSettings) {
  auto doc =
      std::make_shared<Document>(Document::create("d", 600, 400, ColorMode::Rgb, SampleType::U16));
  const auto ctx = render_context_for(doc);
  const Layer bottom = bottom_layer(kRgba16, 1.0f, 1.0f, false);
  const Rect r{100, 37, 300, 290};
  for (const auto& [kind, layer_case] :
       {std::pair{"levels", kOpaque}, std::pair{"curves", kOpaque}, std::pair{"curves", kHalf},
        std::pair{"levels", kOpaque}}) {
    const Layer adj = adjustment_layer(adjustment_of(kind), layer_case);
    Buffer want(r);
    composite_layer(bottom, {}, want, *ctx, nullptr, /*top=*/true, /*isolated=*/false);
    composite_layer(adj, {}, want, *ctx, nullptr, /*top=*/true, /*isolated=*/false);
    for (Px& p : want.pixels)
      for (float& v : p) v = quantised(v);
    Buffer got = unwritten(r);
    ASSERT_TRUE(composite_bottom_adjusted_u16(bottom, adj, {}, got, *ctx));
    expect_same_bits(want, got, std::string(kind) + ", " + layer_case.name);
  }
}

TEST(BottomAdjustedU16, LeavesPairsTheStackTakesOtherwiseToIt) {
  auto doc =
      std::make_shared<Document>(Document::create("d", 600, 400, ColorMode::Rgb, SampleType::U16));
  const auto ctx = render_context_for(doc);
  const Layer bottom = bottom_layer(kRgba16, 1.0f, 1.0f, false);
  const Layer adj = adjustment_layer(curves(), kOpaque);
  const RefusalLayers v = refusal_layers(bottom, adj);
  Layer clipped_adj = adj;
  clipped_adj.clipped = true;
  const Rect r{100, 37, 300, 290};
  const Refused cases[] = {
      {"hidden bottom", &v.hidden_bottom, &adj, {}, r},
      {"Multiply bottom", &v.multiply_bottom, &adj, {}, r},
      {"masked bottom", &v.masked_bottom, &adj, {}, r},
      {"hidden adjustment", &bottom, &v.hidden_adj, {}, r},
      {"adjustment clipped to the bottom", &bottom, &clipped_adj, {}, r},
      {"knockout adjustment", &bottom, &v.knockout_adj, {}, r},
      {"channels excluded", &bottom, &v.restricted_adj, {}, r},
      {"a layer clipped to the adjustment", &bottom, &adj, LayerSpan(&v.clipped_above, 1), r},
      {"bottom empty in the region", &bottom, &adj, {}, Rect{-300, -300, -10, -10}},
  };
  expect_refused(composite_bottom_adjusted_u16, cases, *ctx);
  // A layer above that is not clipped leaves the pair to the one pass.
  Buffer got = unwritten(r);
  EXPECT_TRUE(composite_bottom_adjusted_u16(bottom, adj, LayerSpan(&v.plain_above, 1), got, *ctx));
}

// Through the renderer: the bottom layer and the adjustment take the one pass in every
// tile, a pixel layer at partial opacity above them the general route; the render must
// equal the layers composited one by one with the quantisation after the adjustment.
TEST(BottomAdjustedU16, RendersTheDocumentAsTheLayersOneByOne) {
  auto doc =
      std::make_shared<Document>(Document::create("d", 600, 400, ColorMode::Rgb, SampleType::U16));
  doc->layers.push_back(bottom_layer(kRgba16, 1.0f, 1.0f, false));
  doc->layers.push_back(adjustment_layer(levels(), kHalf));
  Layer top =
      test::raster("top", test::surface_of(kRgba16, Rect{20, 30, 290, 260}, test::noise(4, 0.6f)));
  top.opacity = 0.45f;
  doc->layers.push_back(std::move(top));
  const auto got = flatten(doc);
  ASSERT_TRUE(got.has_value());
  const auto ctx = render_context_for(doc);
  Buffer want(Rect{0, 0, 600, 400});
  composite_layer(doc->layers[0], {}, want, *ctx, nullptr, /*top=*/true, /*isolated=*/false);
  composite_layer(doc->layers[1], {}, want, *ctx, nullptr, /*top=*/true, /*isolated=*/false);
  for (Px& p : want.pixels)
    for (float& v : p) v = quantised(v);
  composite_layer(doc->layers[2], {}, want, *ctx, nullptr, /*top=*/true, /*isolated=*/false);
  expect_same_bits(want, *got, "render");
}

}  // namespace adjustment_layer_u16_test
}  // namespace brevanto
