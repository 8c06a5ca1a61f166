// The one-pass route of a Levels or Curves layer clipped to the bottom pixel layer (as an
// adjustment dialog's live preview builds its document) against the general route it
// stands in for: the pair through composite_stack_at over a cleared buffer, the bottom
// layer as the clipping base and the adjustment taken atop its content, compared bit for
// bit, for 8-bit and 16-bit documents.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "color/pixel.hpp"
#include "compose/core/pipeline.hpp"
#include "compose/core/psblend.hpp"
#include "compose/core/render_context.hpp"
#include "compose/core/renderer.hpp"
#include "compose_test_util.hpp"
#include "doc/model/layer.hpp"
#include "mask_test_util.hpp"

namespace brevanto {
namespace clipped_adjustment_test {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

Adjustment adjustment_of(const std::string& kind) {
  if (kind == "levels") {
    adjust::Levels lv;
    lv.master = {0.05f, 0.9f, 1.3f, 0.02f, 0.97f};
    lv.per_channel[0] = {0.1f, 1.0f, 0.8f, 0.0f, 1.0f};
    return Adjustment{lv};
  }
  if (kind == "curves") {
    adjust::Curves cv;
    cv.master = {{0.0f, 0.1f}, {0.4f, 0.6f}, {1.0f, 0.9f}};
    return Adjustment{cv};
  }
  if (kind == "red curve") {  // green and blue pass unchanged
    adjust::Curves cv;
    cv.per_channel[0] = {{0.0f, 0.0f}, {0.5f, 0.8f}, {1.0f, 1.0f}};
    return Adjustment{cv};
  }
  if (kind == "lab levels") {
    adjust::Levels lab;
    lab.space = adjust::ToneSpace::Lab;
    lab.master.gamma = 1.4f;
    return Adjustment{lab};
  }
  return Adjustment{adjust::Invert{}};
}

// The adjustment layer's own settings.
struct AdjCase {
  const char* name;
  float opacity;
  float fill;
  bool mask;  // a feathered mask: partial values, 0.25 outside its rectangle, 0.7 inside
};

constexpr AdjCase kOpaque{"opaque", 1.0f, 1.0f, false};
constexpr AdjCase kHalf{"half opacity", 0.5f, 1.0f, false};
constexpr AdjCase kFill{"fill 0.3", 1.0f, 0.3f, false};
constexpr AdjCase kNone{"opacity 0", 0.0f, 1.0f, false};
constexpr AdjCase kAbove{"opacity 1.5", 1.5f, 1.0f, false};
constexpr AdjCase kMasked{"mask", 1.0f, 1.0f, true};
constexpr AdjCase kMaskedHalf{"mask at 0.6", 0.6f, 1.0f, true};

Layer adjustment_layer(const Adjustment& a, const AdjCase& c) {
  Layer layer = Layer::create("adj", LayerContent(a));
  layer.opacity = c.opacity;
  layer.fill_opacity = c.fill;
  layer.clipped = true;
  if (c.mask) layer.mask = test::pmask(0.25f, Rect{40, 2, 300, 220}, 0.7f, 3.0f);
  return layer;
}

// Colours of test::noise, every third pixel's moved to the 8-bit code nearest it; alpha
// opaque on most pixels, in runs broken by partial alphas (among them the 16-bit samples 1
// and 65534) and by transparent pixels.
Px bottom_pixel(std::int32_t x, std::int32_t y) {
  Px p = test::noise(11)(x, y);
  if ((x + y) % 3 == 0)
    for (int c = 0; c < 3; ++c) p[c] = std::round(p[c] * 255.0f) / 255.0f;
  const std::int32_t band = (x / 5 + 3 * y) % 7;
  if (band == 0) {
    const std::int32_t k = (x * 3121 + y * 1777) % 65536;
    p[3] = decode_sample_u16(static_cast<std::uint16_t>(k == 0 ? 1 : k));
  } else if (band == 3 && x % 4 == 1) {
    p[3] = 0.0f;
  } else if (band == 5 && y % 3 == 0) {
    p[3] = decode_sample_u16(x % 2 == 0 ? 65534 : 1);
  } else {
    p[3] = 1.0f;
  }
  return p;
}

// The bottom layer's pixels over kStored; elsewhere the default pixel, transparent or (with
// `grey_default`) an opaque grey, so that regions reaching past the stored tiles read it.
const Rect kStored{30, 20, 560, 300};

Layer bottom_layer(PixelFormat format, float opacity, float fill, bool grey_default) {
  Surface s(format);
  if (grey_default) {
    const std::vector<float> grey{0.4f, 0.4f, 0.4f, 1.0f};
    s = Surface::with_default(format, std::span<const float>(grey.data(), format.channels()));
  }
  const Surface stored = test::surface_of(format, kStored, bottom_pixel);
  s.write_region(kStored, stored.read_region(kStored));
  Layer layer = test::raster("bottom", std::move(s));
  layer.opacity = opacity;
  layer.fill_opacity = fill;
  return layer;
}

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr PixelFormat kRgba16{ColorMode::Rgb, SampleType::U16, true};
constexpr PixelFormat kRgb16{ColorMode::Rgb, SampleType::U16, false};

struct PairCase {
  const char* name;
  SampleType depth;
  PixelFormat format;
  float bottom_opacity;
  float bottom_fill;
  bool grey_default;
  const char* kind;
  AdjCase adjustment;
  BlendMode mode;
  bool lab_mixing;
  bool taken;  // composite_bottom_clipped_adjusted takes the pair
};

const PairCase kPairCases[] = {
    {"8-bit levels", SampleType::U8, kRgba8, 1.0f, 1.0f, false, "levels", kOpaque, BlendMode::Normal, false, true},
    {"8-bit curves", SampleType::U8, kRgba8, 1.0f, 1.0f, false, "curves", kOpaque, BlendMode::Normal, false, true},
    {"8-bit red curve", SampleType::U8, kRgba8, 1.0f, 1.0f, false, "red curve", kOpaque, BlendMode::Normal, false,
     true},
    {"8-bit, adjustment at half opacity", SampleType::U8, kRgba8, 1.0f, 1.0f, false, "curves", kHalf,
     BlendMode::Normal, false, true},
    {"8-bit, adjustment at fill 0.3", SampleType::U8, kRgba8, 1.0f, 1.0f, false, "levels", kFill, BlendMode::Normal,
     false, true},
    {"8-bit, adjustment at opacity 0", SampleType::U8, kRgba8, 1.0f, 1.0f, false, "levels", kNone,
     BlendMode::Normal, false, true},
    {"8-bit, adjustment at opacity 1.5", SampleType::U8, kRgba8, 1.0f, 1.0f, false, "curves", kAbove,
     BlendMode::Normal, false, true},
    {"8-bit, masked", SampleType::U8, kRgba8, 1.0f, 1.0f, false, "levels", kMasked, BlendMode::Normal, false, true},
    {"8-bit, masked at 0.6", SampleType::U8, kRgba8, 1.0f, 1.0f, false, "curves", kMaskedHalf, BlendMode::Normal,
     false, true},
    {"8-bit, bottom at opacity 0.6", SampleType::U8, kRgba8, 0.6f, 1.0f, false, "levels", kOpaque,
     BlendMode::Normal, false, true},
    {"8-bit, bottom at fill 0.5, masked", SampleType::U8, kRgba8, 1.0f, 0.5f, false, "curves", kMasked,
     BlendMode::Normal, false, true},
    {"8-bit, grey default", SampleType::U8, kRgba8, 1.0f, 1.0f, true, "curves", kMaskedHalf, BlendMode::Normal,
     false, true},
    {"8-bit, Lab mixing", SampleType::U8, kRgba8, 1.0f, 1.0f, false, "levels", kMasked, BlendMode::Normal, true,
     true},
    {"16-bit levels", SampleType::U16, kRgba16, 1.0f, 1.0f, false, "levels", kOpaque, BlendMode::Normal, false,
     true},
    {"16-bit curves", SampleType::U16, kRgba16, 1.0f, 1.0f, false, "curves", kOpaque, BlendMode::Normal, false,
     true},
    {"16-bit red curve", SampleType::U16, kRgba16, 1.0f, 1.0f, false, "red curve", kHalf, BlendMode::Normal, false,
     true},
    {"16-bit without alpha", SampleType::U16, kRgb16, 1.0f, 1.0f, false, "curves", kOpaque, BlendMode::Normal,
     false, true},
    {"16-bit without alpha, bottom at 0.7, masked", SampleType::U16, kRgb16, 0.7f, 1.0f, false, "levels", kMasked,
     BlendMode::Normal, false, true},
    {"16-bit, adjustment at fill 0.3", SampleType::U16, kRgba16, 1.0f, 1.0f, false, "levels", kFill,
     BlendMode::Normal, false, true},
    {"16-bit, adjustment at opacity 1.5", SampleType::U16, kRgba16, 1.0f, 1.0f, false, "curves", kAbove,
     BlendMode::Normal, false, true},
    {"16-bit, masked", SampleType::U16, kRgba16, 1.0f, 1.0f, false, "curves", kMasked, BlendMode::Normal, false,
     true},
    {"16-bit, masked at 0.6, bottom at fill 0.5", SampleType::U16, kRgba16, 1.0f, 0.5f, false, "levels",
     kMaskedHalf, BlendMode::Normal, false, true},
    {"16-bit, grey default", SampleType::U16, kRgba16, 1.0f, 1.0f, true, "levels", kOpaque, BlendMode::Normal,
     false, true},
    {"16-bit, Lab mixing", SampleType::U16, kRgba16, 1.0f, 1.0f, false, "curves", kMasked, BlendMode::Normal, true,
     true},
    // Refused: the general route does more than the one pass.
    {"Multiply adjustment", SampleType::U8, kRgba8, 1.0f, 1.0f, false, "curves", kOpaque, BlendMode::Multiply,
     false, false},
    {"Lab space", SampleType::U8, kRgba8, 1.0f, 1.0f, false, "lab levels", kOpaque, BlendMode::Normal, false,
     false},
    {"not a table kind", SampleType::U16, kRgba16, 1.0f, 1.0f, false, "invert", kOpaque, BlendMode::Normal, false,
     false},
    {"8-bit pixels in a 16-bit document", SampleType::U16, kRgba8, 1.0f, 1.0f, false, "curves", kOpaque,
     BlendMode::Normal, false, false},
    {"16-bit pixels in an 8-bit document", SampleType::U8, kRgba16, 1.0f, 1.0f, false, "curves", kOpaque,
     BlendMode::Normal, false, false},
    {"float document", SampleType::F32, kRgba16, 1.0f, 1.0f, false, "curves", kOpaque, BlendMode::Normal, false,
     false},
};

// Tile-aligned, crossing tile edges of the layer, of its stored area and of the mask,
// reaching into tiles that are not stored, and a few pixels at a corner.
const Rect kRegions[] = {{256, 0, 512, 256}, {100, 37, 300, 290}, {400, 200, 600, 400},
                         {700, 450, 900, 600}, {29, 19, 31, 21}};

void expect_same_bits(const Buffer& want, const Buffer& got, const std::string& what) {
  ASSERT_EQ(want.pixels.size(), got.pixels.size());
  for (std::size_t i = 0; i < want.pixels.size(); ++i)
    for (int c = 0; c < 4; ++c)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(want.pixels[i][c]), std::bit_cast<std::uint32_t>(got.pixels[i][c]))
          << what << ": pixel " << i << " channel " << c << " want " << want.pixels[i][c] << " got "
          << got.pixels[i][c];
}

// A buffer whose pixels are all NaN, as a buffer not yet written may hold anything.
Buffer unwritten(const Rect& r) {
  Buffer b(r);
  std::fill(b.pixels.begin(), b.pixels.end(), Px{kNaN, kNaN, kNaN, kNaN});
  return b;
}

// The general route: the two layers as a stack over a cleared buffer.
Buffer general(const Layer& bottom, const Layer& adj, const Rect& r, const Ctx& ctx) {
  const LayerList pair{bottom, adj};
  Buffer want(r);
  composite_stack_at(LayerSpan(pair), want, ctx, /*top=*/true, /*isolated=*/false);
  return want;
}

TEST(ClippedAdjustment, GivesTheBitsOfThePairThroughTheGeneralRoute) {
  for (const PairCase& c : kPairCases) {
    auto doc = std::make_shared<Document>(Document::create("d", 600, 400, ColorMode::Rgb, c.depth));
    const auto ctx = render_context_for(doc);
    const psblend::ScopedFlags flags(c.lab_mixing, false);
    const Layer bottom = bottom_layer(c.format, c.bottom_opacity, c.bottom_fill, c.grey_default);
    Layer adj = adjustment_layer(adjustment_of(c.kind), c.adjustment);
    adj.blend = c.mode;
    for (const Rect& r : kRegions) {
      const std::string what =
          std::string(c.name) + ", region at " + std::to_string(r.x0) + "," + std::to_string(r.y0);
      const Buffer want = general(bottom, adj, r, *ctx);
      Buffer got = unwritten(r);
      const bool taken = composite_bottom_clipped_adjusted(bottom, adj, {}, got, *ctx);
      ASSERT_EQ(taken, c.taken) << what;
      if (taken)
        expect_same_bits(want, got, what);
      else
        expect_same_bits(unwritten(r), got, what + " (refused)");
    }
  }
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
  Layer hidden_bottom = bottom;
  hidden_bottom.visible = false;
  Layer multiply_bottom = bottom;
  multiply_bottom.blend = BlendMode::Multiply;
  Layer masked_bottom = bottom;
  masked_bottom.mask = test::pmask(0.25f, Rect{40, 2, 200, 20}, 0.7f);
  Layer separate_bottom = bottom;
  separate_bottom.advanced.blendClipped = false;
  Layer knockout_bottom = bottom;
  knockout_bottom.advanced.knockout = advanced::Knockout::shallow;
  Layer restricted_bottom = bottom;
  restricted_bottom.excluded_channels = 2u;
  Layer hidden_adj = adj;
  hidden_adj.visible = false;
  Layer unclipped_adj = adj;
  unclipped_adj.clipped = false;
  Layer knockout_adj = adj;
  knockout_adj.advanced.knockout = advanced::Knockout::deep;
  Layer restricted_adj = adj;
  restricted_adj.excluded_channels = 2u;
  Layer second_clip = Layer::create("clip", LayerContent(adjustment_of("levels")));
  second_clip.clipped = true;
  const Layer plain_above = Layer::create("above", LayerContent(adjustment_of("levels")));
  struct Refused {
    const char* name;
    const Layer* bottom;
    const Layer* adjustment;
    LayerSpan above;
    Rect region;
  };
  const Rect r{100, 37, 300, 290};
  const Refused cases[] = {
      {"hidden bottom", &hidden_bottom, &adj, {}, r},
      {"Multiply bottom", &multiply_bottom, &adj, {}, r},
      {"masked bottom", &masked_bottom, &adj, {}, r},
      {"bottom blending clipped layers separately", &separate_bottom, &adj, {}, r},
      {"knockout bottom", &knockout_bottom, &adj, {}, r},
      {"bottom with channels excluded", &restricted_bottom, &adj, {}, r},
      {"hidden adjustment", &bottom, &hidden_adj, {}, r},
      {"adjustment not clipped", &bottom, &unclipped_adj, {}, r},
      {"knockout adjustment", &bottom, &knockout_adj, {}, r},
      {"adjustment with channels excluded", &bottom, &restricted_adj, {}, r},
      {"a second layer in the clipping group", &bottom, &adj, LayerSpan(&second_clip, 1), r},
      {"bottom empty in the region", &bottom, &adj, {}, Rect{-300, -300, -10, -10}},
  };
  for (const Refused& c : cases) {
    Buffer got = unwritten(c.region);
    EXPECT_FALSE(composite_bottom_clipped_adjusted(*c.bottom, *c.adjustment, c.above, got, *ctx)) << c.name;
    expect_same_bits(unwritten(c.region), got, c.name);
  }
  // A layer above that is not clipped leaves the pair to the one pass.
  Buffer got = unwritten(r);
  EXPECT_TRUE(composite_bottom_clipped_adjusted(bottom, adj, LayerSpan(&plain_above, 1), got, *ctx));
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
