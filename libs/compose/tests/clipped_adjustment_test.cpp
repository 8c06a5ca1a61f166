// The one-pass route of a Levels or Curves layer clipped to the bottom pixel layer (as an
// adjustment dialog's live preview builds its document) against the general route it
// stands in for: the pair through composite_stack_at over a cleared buffer, the bottom
// layer as the clipping base and the adjustment taken atop its content, compared bit for
// bit, for 8-bit and 16-bit documents.
#include <gtest/gtest.h>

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
namespace clipped_adjustment_test {

using namespace test;

// The adjustment layer clipped to the bottom layer, its mask soft over a rectangle that
// crosses the regions' tile edges.
Layer adjustment_layer(const Adjustment& a, const AdjCase& c) {
  return test::adjustment_layer(a, c, Rect{40, 2, 300, 220}, /*clipped=*/true);
}

// The bottom layer of 16-bit alphas and colours partly on 8-bit codes, in 8-bit documents
// as in 16-bit ones.
Layer bottom_layer(PixelFormat format, float opacity, float fill, bool grey_default) {
  return test::bottom_layer(format, opacity, fill, grey_default, SampleType::U16);
}

const PairCase kPairCases[] = {
    {"8-bit levels", kRgba8, 1.0f, 1.0f, false, "levels", kOpaque, BlendMode::Normal, false,
     SampleType::U8, true},
    {"8-bit curves", kRgba8, 1.0f, 1.0f, false, "curves", kOpaque, BlendMode::Normal, false,
     SampleType::U8, true},
    {"8-bit red curve", kRgba8, 1.0f, 1.0f, false, "red curve", kOpaque, BlendMode::Normal, false,
     SampleType::U8, true},
    {"8-bit, adjustment at half opacity", kRgba8, 1.0f, 1.0f, false, "curves", kHalf,
     BlendMode::Normal, false, SampleType::U8, true},
    {"8-bit, adjustment at fill 0.3", kRgba8, 1.0f, 1.0f, false, "levels", kFill, BlendMode::Normal,
     false, SampleType::U8, true},
    {"8-bit, adjustment at opacity 0", kRgba8, 1.0f, 1.0f, false, "levels", kNone,
     BlendMode::Normal, false, SampleType::U8, true},
    {"8-bit, adjustment at opacity 1.5", kRgba8, 1.0f, 1.0f, false, "curves", kAbove,
     BlendMode::Normal, false, SampleType::U8, true},
    {"8-bit, masked", kRgba8, 1.0f, 1.0f, false, "levels", kMasked, BlendMode::Normal, false,
     SampleType::U8, true},
    {"8-bit, masked at 0.6", kRgba8, 1.0f, 1.0f, false, "curves", kMaskedHalf, BlendMode::Normal,
     false, SampleType::U8, true},
    {"8-bit, bottom at opacity 0.6", kRgba8, 0.6f, 1.0f, false, "levels", kOpaque,
     BlendMode::Normal, false, SampleType::U8, true},
    {"8-bit, bottom at fill 0.5, masked", kRgba8, 1.0f, 0.5f, false, "curves", kMasked,
     BlendMode::Normal, false, SampleType::U8, true},
    {"8-bit, grey default", kRgba8, 1.0f, 1.0f, true, "curves", kMaskedHalf, BlendMode::Normal,
     false, SampleType::U8, true},
    {"8-bit, Lab mixing", kRgba8, 1.0f, 1.0f, false, "levels", kMasked, BlendMode::Normal, true,
     SampleType::U8, true},
    {"16-bit levels", kRgba16, 1.0f, 1.0f, false, "levels", kOpaque, BlendMode::Normal, false,
     SampleType::U16, true},
    {"16-bit curves", kRgba16, 1.0f, 1.0f, false, "curves", kOpaque, BlendMode::Normal, false,
     SampleType::U16, true},
    {"16-bit red curve", kRgba16, 1.0f, 1.0f, false, "red curve", kHalf, BlendMode::Normal, false,
     SampleType::U16, true},
    {"16-bit without alpha", kRgb16, 1.0f, 1.0f, false, "curves", kOpaque, BlendMode::Normal, false,
     SampleType::U16, true},
    {"16-bit without alpha, bottom at 0.7, masked", kRgb16, 0.7f, 1.0f, false, "levels", kMasked,
     BlendMode::Normal, false, SampleType::U16, true},
    {"16-bit, adjustment at fill 0.3", kRgba16, 1.0f, 1.0f, false, "levels", kFill,
     BlendMode::Normal, false, SampleType::U16, true},
    {"16-bit, adjustment at opacity 1.5", kRgba16, 1.0f, 1.0f, false, "curves", kAbove,
     BlendMode::Normal, false, SampleType::U16, true},
    {"16-bit, masked", kRgba16, 1.0f, 1.0f, false, "curves", kMasked, BlendMode::Normal, false,
     SampleType::U16, true},
    {"16-bit, masked at 0.6, bottom at fill 0.5", kRgba16, 1.0f, 0.5f, false, "levels", kMaskedHalf,
     BlendMode::Normal, false, SampleType::U16, true},
    {"16-bit, grey default", kRgba16, 1.0f, 1.0f, true, "levels", kOpaque, BlendMode::Normal, false,
     SampleType::U16, true},
    {"16-bit, Lab mixing", kRgba16, 1.0f, 1.0f, false, "curves", kMasked, BlendMode::Normal, true,
     SampleType::U16, true},
    // Refused: the general route does more than the one pass.
    {"Multiply adjustment", kRgba8, 1.0f, 1.0f, false, "curves", kOpaque, BlendMode::Multiply,
     false, SampleType::U8, false},
    {"Lab space", kRgba8, 1.0f, 1.0f, false, "lab levels", kOpaque, BlendMode::Normal, false,
     SampleType::U8, false},
    {"not a table kind", kRgba16, 1.0f, 1.0f, false, "invert", kOpaque, BlendMode::Normal, false,
     SampleType::U16, false},
    {"8-bit pixels in a 16-bit document", kRgba8, 1.0f, 1.0f, false, "curves", kOpaque,
     BlendMode::Normal, false, SampleType::U16, false},
    {"16-bit pixels in an 8-bit document", kRgba16, 1.0f, 1.0f, false, "curves", kOpaque,
     BlendMode::Normal, false, SampleType::U8, false},
    {"float document", kRgba16, 1.0f, 1.0f, false, "curves", kOpaque, BlendMode::Normal, false,
     SampleType::F32, false},
};

// The general route: the two layers as a stack over a cleared buffer.
Buffer general(const Layer& bottom, const Layer& adj, const Rect& r, const Ctx& ctx) {
  const LayerList pair{bottom, adj};
  Buffer want(r);
  composite_stack_at(LayerSpan(pair), want, ctx, /*top=*/true, /*isolated=*/false);
  return want;
}

TEST(ClippedAdjustment, GivesTheBitsOfThePairThroughTheGeneralRoute) {
  expect_pair_cases(
      kPairCases, composite_bottom_clipped_adjusted,
      [](const Layer& bottom, const Layer& adj, const Rect& r, const Ctx& ctx, SampleType) {
        return general(bottom, adj, r, ctx);
      },
      bottom_layer, adjustment_layer);
}

// Settings in turn on the same thread: the kept results of one are not read for the next,
// nor for the same adjustment at another strength or depth.
TEST(ClippedAdjustment, BuildsTheResultsAnewForOtherSettings) {
  const Rect r{100, 37, 300, 290};
  struct Turn {
    const char* kind;
    AdjCase adjustment;
    SampleType depth;
  };
  for (const Turn& t : {Turn{"levels", kOpaque, SampleType::U8}, Turn{"curves", kOpaque, SampleType::U8},
                        Turn{"curves", kHalf, SampleType::U8}, Turn{"curves", kHalf, SampleType::U16},
                        Turn{"curves", kMasked, SampleType::U16}, Turn{"levels", kOpaque, SampleType::U8}}) {
    auto doc = std::make_shared<Document>(Document::create("d", 600, 400, ColorMode::Rgb, t.depth));
    const auto ctx = render_context_for(doc);
    const Layer bottom = bottom_layer(t.depth == SampleType::U8 ? kRgba8 : kRgba16, 1.0f, 1.0f, false);
    const Layer adj = adjustment_layer(adjustment_of(t.kind), t.adjustment);
    Buffer got = unwritten(r);
    ASSERT_TRUE(composite_bottom_clipped_adjusted(bottom, adj, {}, got, *ctx));
    expect_same_bits(general(bottom, adj, r, *ctx), got, std::string(t.kind) + ", " + t.adjustment.name);
  }
}

TEST(ClippedAdjustment, LeavesPairsTheStackTakesOtherwiseToIt) {
  auto doc = std::make_shared<Document>(Document::create("d", 600, 400, ColorMode::Rgb, SampleType::U8));
  const auto ctx = render_context_for(doc);
  const Layer bottom = bottom_layer(kRgba8, 1.0f, 1.0f, false);
  const Layer adj = adjustment_layer(adjustment_of("curves"), kOpaque);
  const RefusalLayers v = refusal_layers(bottom, adj);
  Layer separate_bottom = bottom;
  separate_bottom.advanced.blendClipped = false;
  Layer knockout_bottom = bottom;
  knockout_bottom.advanced.knockout = advanced::Knockout::shallow;
  Layer restricted_bottom = bottom;
  restricted_bottom.excluded_channels = 2u;
  Layer unclipped_adj = adj;
  unclipped_adj.clipped = false;
  const Rect r{100, 37, 300, 290};
  const Refused cases[] = {
      {"hidden bottom", &v.hidden_bottom, &adj, {}, r},
      {"Multiply bottom", &v.multiply_bottom, &adj, {}, r},
      {"masked bottom", &v.masked_bottom, &adj, {}, r},
      {"bottom blending clipped layers separately", &separate_bottom, &adj, {}, r},
      {"knockout bottom", &knockout_bottom, &adj, {}, r},
      {"bottom with channels excluded", &restricted_bottom, &adj, {}, r},
      {"hidden adjustment", &bottom, &v.hidden_adj, {}, r},
      {"adjustment not clipped", &bottom, &unclipped_adj, {}, r},
      {"knockout adjustment", &bottom, &v.knockout_adj, {}, r},
      {"adjustment with channels excluded", &bottom, &v.restricted_adj, {}, r},
      {"a second layer in the clipping group", &bottom, &adj, LayerSpan(&v.clipped_above, 1), r},
      {"bottom empty in the region", &bottom, &adj, {}, Rect{-300, -300, -10, -10}},
  };
  expect_refused(composite_bottom_clipped_adjusted, cases, *ctx);
  // A layer above that is not clipped leaves the pair to the one pass.
  Buffer got = unwritten(r);
  EXPECT_TRUE(
      composite_bottom_clipped_adjusted(bottom, adj, LayerSpan(&v.plain_above, 1), got, *ctx));
}

// Through the renderer, as the live preview's document: the pixel layer, a masked Levels
// layer clipped to it, and a pixel layer at partial opacity above; the render equals the
// whole stack composited through the general route.
TEST(ClippedAdjustment, RendersThePreviewDocumentAsTheGeneralRoute) {
  for (const SampleType depth : {SampleType::U8, SampleType::U16}) {
    auto doc = std::make_shared<Document>(Document::create("d", 600, 400, ColorMode::Rgb, depth));
    const PixelFormat format = depth == SampleType::U8 ? kRgba8 : kRgba16;
    doc->layers.push_back(bottom_layer(format, 1.0f, 1.0f, false));
    doc->layers.push_back(adjustment_layer(adjustment_of("levels"), kMasked));
    Layer top = test::raster("top", test::surface_of(format, Rect{20, 30, 290, 260}, test::noise(4, 0.6f)));
    top.opacity = 0.45f;
    doc->layers.push_back(std::move(top));
    const auto got = flatten(doc);
    ASSERT_TRUE(got.has_value());
    const auto ctx = render_context_for(doc);
    Buffer want(Rect{0, 0, 600, 400});
    composite_stack_at(LayerSpan(doc->layers), want, *ctx, /*top=*/true, /*isolated=*/false);
    expect_same_bits(want, *got, depth == SampleType::U8 ? "8-bit render" : "16-bit render");
  }
}

}  // namespace clipped_adjustment_test
}  // namespace brevanto
