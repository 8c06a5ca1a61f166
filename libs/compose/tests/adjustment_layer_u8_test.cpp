// The one-pass route of Levels and Curves adjustment layers in 8-bit documents against the
// general route it stands in for: composite_layer on the float pixels, then the renderer's
// quantisation floor(v * 255 + 0.5) / 255 of every channel, compared bit for bit.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "compose/core/pipeline.hpp"
#include "compose/core/render_context.hpp"
#include "compose/core/renderer.hpp"
#include "compose_test_util.hpp"
#include "doc/model/layer.hpp"
#include "mask_test_util.hpp"

namespace brevanto {
namespace adjustment_layer_u8_test {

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

Adjustment levels() {
  adjust::Levels lv;
  lv.master = {0.05f, 0.9f, 1.3f, 0.02f, 0.97f};
  lv.per_channel[0] = {0.1f, 1.0f, 0.8f, 0.0f, 1.0f};  // green and blue pass the channel step
  return Adjustment{lv};
}

Adjustment curves() {
  adjust::Curves cv;
  cv.master = {{0.0f, 0.1f}, {0.4f, 0.6f}, {1.0f, 0.9f}};
  return Adjustment{cv};
}

// Red alone: green and blue pass unchanged.
Adjustment red_curve() {
  adjust::Curves cv;
  cv.per_channel[0] = {{0.0f, 0.0f}, {0.5f, 0.8f}, {1.0f, 1.0f}};
  return Adjustment{cv};
}

float quantised(float v) { return std::floor(v * 255.0f + 0.5f) / 255.0f; }

struct LayerCase {
  const char* name;
  float opacity;
  float fill;
  bool mask;
};

const LayerCase kLayerCases[] = {
    {"opaque", 1.0f, 1.0f, false},      {"half opacity", 0.5f, 1.0f, false},
    {"fill 0.3", 1.0f, 0.3f, false},    {"none", 0.0f, 1.0f, false},
    {"mask", 1.0f, 1.0f, true},         {"mask at 0.6", 0.6f, 1.0f, true},
};

Layer adjustment_layer(const Adjustment& a, const LayerCase& c) {
  Layer layer = Layer::create("adj", LayerContent(a));
  layer.opacity = c.opacity;
  layer.fill_opacity = c.fill;
  // A soft mask over part of the rows and columns, 0.25 elsewhere.
  if (c.mask) layer.mask = test::pmask(0.25f, Rect{40, 2, 200, 20}, 0.7f, 3.0f);
  return layer;
}

std::unique_ptr<Ctx> context(SampleType depth) {
  auto doc = std::make_shared<Document>(Document::create("d", kWidth, 40, ColorMode::Rgb, depth));
  return render_context_for(doc);
}

void expect_same_bits(const Buffer& want, const Buffer& got, const std::string& what) {
  ASSERT_EQ(want.pixels.size(), got.pixels.size());
  for (std::size_t i = 0; i < want.pixels.size(); ++i)
    for (int c = 0; c < 4; ++c)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(want.pixels[i][c]), std::bit_cast<std::uint32_t>(got.pixels[i][c]))
          << what << ": pixel " << i << " channel " << c << " want " << want.pixels[i][c] << " got "
          << got.pixels[i][c];
}

TEST(AdjustmentLayerU8, GivesTheBitsOfTheFloatRouteAndItsQuantisation) {
  const std::pair<const char*, Adjustment> kinds[] = {
      {"levels", levels()}, {"curves", curves()}, {"red curve", red_curve()}};
  const auto ctx = context(SampleType::U8);
  for (const auto& [kind, a] : kinds)
    for (const LayerCase& c : kLayerCases) {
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
  const LayerCase plain{"opaque", 1.0f, 1.0f, false};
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
    std::span<const Layer> clipped;
    const Buffer* target;
  };
  const Refused cases[] = {
      {"Multiply", &multiply, u8.get(), {}, nullptr},
      {"channels excluded", &restricted, u8.get(), {}, nullptr},
      {"Lab space", &other_space, u8.get(), {}, nullptr},
      {"not a table kind", &invert, u8.get(), {}, nullptr},
      {"pixel layer", &pixels, u8.get(), {}, nullptr},
      {"16-bit document", &levels_layer, u16.get(), {}, nullptr},
      {"clipped layer above", &levels_layer, u8.get(), std::span<const Layer>(&clip, 1), nullptr},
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
  for (const LayerCase& c : kLayerCases) {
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

}  // namespace adjustment_layer_u8_test
}  // namespace brevanto
