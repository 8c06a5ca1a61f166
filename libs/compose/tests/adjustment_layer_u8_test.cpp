// The one-pass route of Levels and Curves adjustment layers in 8-bit documents against the
// general route it stands in for: composite_layer on the float pixels, then the renderer's
// quantisation floor(v * 255 + 0.5) / 255 of every channel, compared bit for bit.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "compose/core/pipeline.hpp"
#include "compose/core/psblend.hpp"
#include "compose/core/render_context.hpp"
#include "compose/core/renderer.hpp"
#include "adjustment_pair_fixture.hpp"
#include "compose_test_util.hpp"
#include "doc/model/layer.hpp"

namespace brevanto {
namespace adjustment_layer_u8_test {

using namespace test;

constexpr std::int32_t kWidth = 256;

// Every 8-bit code in each colour channel (red rising, green falling, blue stepping by 37)
// at every alpha of kAlphas, one row per alpha, then one row per value of kOdd in all
// three channels (values that are not codes, and specials), each at opaque and at zero
// alpha.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const std::vector<float> kAlphas{1.0f, 0.0f, 128.0f / 255.0f, -0.0f, 0.3f, kNaN, 1.5f};
const std::vector<float> kOdd{0.3f, 0.5f, -0.2f, 1.5f, -0.0f, kNaN, kInf, -kInf, 1e-9f, 0.99999f};

Buffer picture() {
  const auto rows = static_cast<std::int32_t>(kAlphas.size() + 2 * kOdd.size());
  Buffer b(Rect{0, 0, kWidth, rows});
  std::int32_t y = 0;
  for (const float a : kAlphas) {
    for (std::int32_t x = 0; x < kWidth; ++x)
      b.at(x, y) = {static_cast<float>(x) / 255.0f, static_cast<float>(255 - x) / 255.0f,
                    static_cast<float>((x * 37) % 256) / 255.0f, a};
    ++y;
  }
  for (const float v : kOdd)
    for (const float a : {1.0f, 0.0f}) {
      for (std::int32_t x = 0; x < kWidth; ++x) {
        const float code = static_cast<float>(x) / 255.0f;
        // The odd value in one channel at a time, codes in the others.
        const int ch = x % 3;
        Px p{code, code, code, a};
        p[static_cast<std::size_t>(ch)] = v;
        b.at(x, y) = p;
      }
      ++y;
    }
  return b;
}

float quantised(float v) { return std::floor(v * 255.0f + 0.5f) / 255.0f; }

const AdjCase kLayerCases[] = {
    {"opaque", 1.0f, 1.0f, false},      {"half opacity", 0.5f, 1.0f, false},
    {"fill 0.3", 1.0f, 0.3f, false},    {"none", 0.0f, 1.0f, false},
    {"mask", 1.0f, 1.0f, true},         {"mask at 0.6", 0.6f, 1.0f, true},
};

// The adjustment layer, not clipped, its mask soft over part of the rows and columns.
Layer adjustment_layer(const Adjustment& a, const AdjCase& c) {
  return test::adjustment_layer(a, c, Rect{40, 2, 200, 20}, /*clipped=*/false);
}

std::unique_ptr<Ctx> context(SampleType depth) {
  auto doc = std::make_shared<Document>(Document::create("d", kWidth, 40, ColorMode::Rgb, depth));
  return render_context_for(doc);
}

TEST(AdjustmentLayerU8, GivesTheBitsOfTheFloatRouteAndItsQuantisation) {
  const std::pair<const char*, Adjustment> kinds[] = {
      {"levels", levels()}, {"curves", curves()}, {"red curve", red_curve()}};
  const auto ctx = context(SampleType::U8);
  for (const auto& [kind, a] : kinds)
    for (const AdjCase& c : kLayerCases) {
      const Layer layer = adjustment_layer(a, c);
      Buffer want = picture();
      composite_layer(layer, {}, want, *ctx, nullptr, /*top=*/true, /*isolated=*/false);
      for (Px& p : want.pixels)
        for (float& v : p) v = quantised(v);
      Buffer got = picture();
      ASSERT_TRUE(adjustment_layer_u8(layer, {}, got, *ctx, nullptr)) << kind << ", " << c.name;
      expect_same_bits(want, got, std::string(kind) + ", " + c.name);
    }
}

TEST(AdjustmentLayerU8, LeavesEveryOtherLayerToTheGeneralRoute) {
  const auto u8 = context(SampleType::U8);
  const auto u16 = context(SampleType::U16);
  const AdjCase plain{"opaque", 1.0f, 1.0f, false};
  Layer multiply = adjustment_layer(levels(), plain);
  multiply.blend = BlendMode::Multiply;
  Layer restricted = adjustment_layer(levels(), plain);
  restricted.excluded_channels = 2u;
  adjust::Levels lab;
  lab.space = adjust::ToneSpace::Lab;
  lab.master.gamma = 1.4f;
  const Layer other_space = adjustment_layer(Adjustment{lab}, plain);
  const Layer invert = adjustment_layer(Adjustment{adjust::Invert{}}, plain);
  const Layer pixels = Layer::raster("px", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  const Layer clip = Layer::create("clip", LayerContent(curves()));
  const Layer levels_layer = adjustment_layer(levels(), plain);
  const Buffer before = picture();
  const Buffer target = picture();

  struct Refused {
    const char* name;
    const Layer* layer;
    const Ctx* ctx;
    LayerSpan clipped;
    const Buffer* target;
  };
  const Refused cases[] = {
      {"Multiply", &multiply, u8.get(), {}, nullptr},
      {"channels excluded", &restricted, u8.get(), {}, nullptr},
      {"Lab space", &other_space, u8.get(), {}, nullptr},
      {"not a table kind", &invert, u8.get(), {}, nullptr},
      {"pixel layer", &pixels, u8.get(), {}, nullptr},
      {"16-bit document", &levels_layer, u16.get(), {}, nullptr},
      {"clipped layer above", &levels_layer, u8.get(), LayerSpan(&clip, 1), nullptr},
      {"knockout target", &levels_layer, u8.get(), {}, &target},
  };
  for (const Refused& r : cases) {
    Buffer buf = picture();
    EXPECT_FALSE(adjustment_layer_u8(*r.layer, r.clipped, buf, *r.ctx, r.target)) << r.name;
    expect_same_bits(before, buf, r.name);
  }
}

// Through the renderer, tile by tile: a pixel layer at partial opacity lies under the
// adjustment, so the values below are not all codes; the render must equal the general
// route applied to the render of the layers below, then quantised.
TEST(AdjustmentLayerU8, RendersTheDocumentAsTheFloatRouteOverTheLayersBelow) {
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  auto below = std::make_shared<Document>(Document::create("d", 300, 280, ColorMode::Rgb, SampleType::U8));
  below->layers.push_back(test::raster("bg", test::surface_of(f, Rect{0, 0, 300, 280}, test::noise(3, 1.0f))));
  Layer top = test::raster("top", test::surface_of(f, Rect{20, 30, 290, 260}, test::noise(4, 0.6f)));
  top.opacity = 0.45f;
  below->layers.push_back(std::move(top));
  for (const AdjCase& c : kLayerCases) {
    auto with = std::make_shared<Document>(*below);
    with->layers.push_back(adjustment_layer(curves(), c));
    const auto flat = flatten(below);
    const auto got = flatten(with);
    ASSERT_TRUE(flat.has_value() && got.has_value());
    Buffer want = *flat;
    const auto ctx = render_context_for(with);
    composite_layer(with->layers.back(), {}, want, *ctx, nullptr, /*top=*/true, /*isolated=*/false);
    for (Px& p : want.pixels)
      for (float& v : p) v = quantised(v);
    expect_same_bits(want, *got, c.name);
  }
}

// ---- The bottom pixel layer and the adjustment above it in one pass ---------------------

// The bottom layer of 8-bit alphas.
Layer bottom_layer(PixelFormat format, float opacity, float fill, bool grey_default) {
  return test::bottom_layer(format, opacity, fill, grey_default, SampleType::U8);
}

const PairCase kPairCases[] = {
    {"levels over opaque runs", kRgba8, 1.0f, 1.0f, false, "levels", kOpaque, BlendMode::Normal,
     false, SampleType::U8, true},
    {"curves over opaque runs", kRgba8, 1.0f, 1.0f, false, "curves", kOpaque, BlendMode::Normal,
     false, SampleType::U8, true},
    {"red curve, passing channels", kRgba8, 1.0f, 1.0f, false, "red curve", kOpaque,
     BlendMode::Normal, false, SampleType::U8, true},
    {"adjustment at half opacity", kRgba8, 1.0f, 1.0f, false, "curves", kHalf, BlendMode::Normal,
     false, SampleType::U8, true},
    {"adjustment at opacity 0", kRgba8, 1.0f, 1.0f, false, "levels", kNone, BlendMode::Normal,
     false, SampleType::U8, true},
    {"adjustment with a mask", kRgba8, 1.0f, 1.0f, false, "curves", kMaskedHalf, BlendMode::Normal,
     false, SampleType::U8, true},
    {"bottom at opacity 0.6", kRgba8, 0.6f, 1.0f, false, "levels", kOpaque, BlendMode::Normal,
     false, SampleType::U8, true},
    {"bottom at fill 0.5", kRgba8, 1.0f, 0.5f, false, "curves", kHalf, BlendMode::Normal, false,
     SampleType::U8, true},
    {"grey default past the stored tiles", kRgba8, 1.0f, 1.0f, true, "curves", kOpaque,
     BlendMode::Normal, false, SampleType::U8, true},
    {"Lab mixing", kRgba8, 1.0f, 1.0f, false, "levels", kOpaque, BlendMode::Normal, true,
     SampleType::U8, true},
    {"RGB pixels without alpha", PixelFormat{ColorMode::Rgb, SampleType::U8, false}, 1.0f, 1.0f,
     false, "curves", kOpaque, BlendMode::Normal, false, SampleType::U8, false},
    {"16-bit pixels", PixelFormat{ColorMode::Rgb, SampleType::U16, true}, 1.0f, 1.0f, false,
     "curves", kOpaque, BlendMode::Normal, false, SampleType::U8, false},
    {"Multiply adjustment", kRgba8, 1.0f, 1.0f, false, "curves", kOpaque, BlendMode::Multiply,
     false, SampleType::U8, false},
    {"not a table kind", kRgba8, 1.0f, 1.0f, false, "invert", kOpaque, BlendMode::Normal, false,
     SampleType::U8, false},
    {"16-bit document", kRgba8, 1.0f, 1.0f, false, "curves", kOpaque, BlendMode::Normal, false,
     SampleType::U16, false},
};

TEST(BottomAdjustedU8, GivesTheBitsOfTheTwoLayersThroughTheGeneralRoute) {
  // The general route: the bottom layer over transparency, then the adjustment, then the
  // renderer's quantisation after an adjustment layer in an 8-bit document.
  const auto general = [](const Layer& bottom, const Layer& adj, const Rect& r, const Ctx& ctx,
                          SampleType depth) {
    Buffer want(r);
    composite_layer(bottom, {}, want, ctx, nullptr, /*top=*/true, /*isolated=*/false);
    composite_layer(adj, {}, want, ctx, nullptr, /*top=*/true, /*isolated=*/false);
    if (depth == SampleType::U8)
      for (Px& p : want.pixels)
        for (float& v : p) v = quantised(v);
    return want;
  };
  expect_pair_cases(kPairCases, composite_bottom_adjusted_u8, general, bottom_layer,
                    adjustment_layer);
}

TEST(BottomAdjustedU8, LeavesPairsTheStackTakesOtherwiseToIt) {
  auto doc =
      std::make_shared<Document>(Document::create("d", 600, 400, ColorMode::Rgb, SampleType::U8));
  const auto ctx = render_context_for(doc);
  const Layer bottom = bottom_layer(kRgba8, 1.0f, 1.0f, false);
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
      {"a layer clipped to the adjustment", &bottom, &adj, LayerSpan(&v.clipped_above, 1), r},
      {"bottom empty in the region", &bottom, &adj, {}, Rect{-300, -300, -10, -10}},
  };
  expect_refused(composite_bottom_adjusted_u8, cases, *ctx);
  // A layer above that is not clipped leaves the pair to the one pass.
  Buffer got = unwritten(r);
  EXPECT_TRUE(composite_bottom_adjusted_u8(bottom, adj, LayerSpan(&v.plain_above, 1), got, *ctx));
}

// Through the renderer: the bottom layer and the adjustment take the one pass in every
// tile, a pixel layer at partial opacity above them the general route; the render must
// equal the layers composited one by one with the quantisation after the adjustment.
TEST(BottomAdjustedU8, RendersTheDocumentAsTheLayersOneByOne) {
  auto doc =
      std::make_shared<Document>(Document::create("d", 600, 400, ColorMode::Rgb, SampleType::U8));
  doc->layers.push_back(bottom_layer(kRgba8, 1.0f, 1.0f, false));
  doc->layers.push_back(adjustment_layer(levels(), kHalf));
  Layer top =
      test::raster("top", test::surface_of(kRgba8, Rect{20, 30, 290, 260}, test::noise(4, 0.6f)));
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

}  // namespace adjustment_layer_u8_test
}  // namespace brevanto
