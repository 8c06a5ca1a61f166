/*
 * Checks blend-if, the per-pixel fade that hides a layer where its own colour or the backdrop's
 * lies outside set value ranges. The tests go from the inside out: first the weight of one value
 * in one range, then the colour modes in which the feature is active, then apply_blend_if on
 * buffers of one or two pixels, and last whole documents through the tiled renderer. Most buffer
 * tests go through apply_one, which hands over a backdrop and a composited result, and compare
 * what comes back with faded, an independent calculation of the mix. Channel values are floats
 * from 0 to 1, while ranges are on a 0 to 255 scale, so 0.1 is tested as 25.5.
 */
#include "compose/masks/blend_if.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "compose/core/render_context.hpp"
#include "compose/core/renderer.hpp"
#include "compose/tests/compose_test_util.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/model/layer.hpp"

namespace brevanto {
namespace blend_if_test {
using blend_if::BlendRange;
using test::raster;
using test::solid;
using test::surface_of;


// The black pair comes first, then the white pair, each low end before high end. With 0, 0, 255,
// 255 nothing is cut.
BlendRange range(std::uint8_t bl, std::uint8_t bh, std::uint8_t wl, std::uint8_t wh) {
  return BlendRange{{bl, bh}, {wl, wh}};
}

// The weight climbs linearly across the black pair and falls across the white pair: with 20 and
// 60, v = 30 gives (30 - 20) / 40 = 0.25, and with 100 and 140, v = 130 gives (140 - 130) / 40 =
// 0.25. If both ends of a pair are equal there is no ramp, and the end value itself still counts
// as inside.
TEST(BlendIf, RangeWeights) {
  const struct {
    BlendRange r;
    float v;
    float want;
  } cases[] = {
      {range(0, 0, 255, 255), 0.0f, 1.0f},
      {range(0, 0, 255, 255), 255.0f, 1.0f},
      {range(0, 0, 200, 255), 255.0f, 0.0f},    // split white slider, top end
      {range(0, 0, 200, 255), 200.0f, 1.0f},
      {range(0, 0, 200, 255), 227.5f, 0.5f},    // halfway through the split
      {range(0, 0, 200, 200), 200.0f, 1.0f},    // unsplit: sharp above 200
      {range(0, 0, 200, 200), 200.5f, 0.0f},
      {range(50, 50, 255, 255), 49.9f, 0.0f},   // unsplit black slider cuts at v >= 50
      {range(50, 50, 255, 255), 50.0f, 1.0f},
      {range(20, 60, 255, 255), 30.0f, 0.25f},
      {range(20, 60, 100, 140), 130.0f, 0.25f},
      {range(20, 60, 100, 140), 40.0f, 0.5f},
  };
  // The int casts make a failure print the 8-bit ends as numbers; a stream would show them as
  // characters.
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(range_weight(c.v, c.r), c.want)
        << int(c.r.black[0]) << "," << int(c.r.black[1]) << "," << int(c.r.white[0]) << ","
        << int(c.r.white[1]) << " v=" << c.v;
}

TEST(BlendIf, ActiveOnlyInGreyDuotoneAndRgb) {
  Layer l = raster("l", Surface(test::rgba_format()));
  EXPECT_FALSE(blend_if_active(l, ColorMode::Rgb));
  // Setting entry 1 alone must be enough to activate the layer, so the check cannot look only at
  // entry 0 or only at this layer's side.
  l.blend_if.set(1, {BlendRange{}, range(0, 10, 255, 255)});  // only the underlying side
  const struct {
    ColorMode mode;
    bool active;
  } cases[] = {{ColorMode::Rgb, true},       {ColorMode::Grayscale, true}, {ColorMode::Duotone, true},
               {ColorMode::Cmyk, false},     {ColorMode::Lab, false},      {ColorMode::Indexed, false},
               {ColorMode::Multichannel, false}, {ColorMode::Bitmap, false}};
  for (const auto& c : cases) EXPECT_EQ(blend_if_active(l, c.mode), c.active) << int(c.mode);
}

// One pixel: a layer whose content is `own`, the backdrop `under`, the composited `result`.
Px apply_one(const blend_if::BlendIf& b, ColorMode mode, Px own, Px under, Px result) {
  Layer l = raster("l", surface_of(test::rgba_format(), Rect{0, 0, 1, 1}, solid(own)));
  l.blend_if = b;
  auto ctx = Ctx::single_layer(Rect{0, 0, 1, 1});
  ctx->mode = mode;
  Buffer u(Rect{0, 0, 1, 1});
  u.pixels[0] = under;
  Buffer r(Rect{0, 0, 1, 1});
  r.pixels[0] = result;
  // The backdrop goes in separately because r already holds the composite; the fade is written
  // back into r.
  apply_blend_if(l, u, r, *ctx);
  return r.pixels[0];
}

// The fade of step 7, written out: premultiplied mix of under toward result by t.
Px faded(Px u, Px r, double t) {
  const double a = u[3] + t * (r[3] - u[3]);
  // Without this, a fully transparent mix would divide by zero below.
  if (!(a > 0)) return {0, 0, 0, 0};
  Px out;
  // Colours are weighted by their alpha before mixing and divided by the mixed alpha after. In the
  // split case of ThisLayerGreyRange, t = 25.5 / 55, about 0.464, so alpha is about 0.954 and red
  // is (0.2 + 0.464 * (0.95 * 0.9 - 0.2)) / 0.954, about 0.528.
  for (int c = 0; c < 3; ++c)
    out[c] = static_cast<float>(std::clamp((u[c] * u[3] + t * (r[c] * r[3] - u[c] * u[3])) / a, 0.0, 1.0));
  out[3] = static_cast<float>(a);
  return out;
}

void expect_px_near(Px got, Px want, const char* what) {
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], 1e-6) << what << " channel " << c;
}

TEST(BlendIf, ThisLayerGreyRange) {
  blend_if::BlendIf b;
  b.set(0, {range(0, 0, 200, 255), BlendRange{}});
  const Px under{0.2f, 0.4f, 0.6f, 1.0f};
  // White (v = 255) fades to nothing: the backdrop shows.
  expect_px_near(apply_one(b, ColorMode::Rgb, {1, 1, 1, 1}, under, {1, 1, 1, 1}), under, "white");
  // A grey of v = 200 stays.
  const float g = 200.0f / 255.0f;
  const Px grey{g, g, g, 1};
  // Exact equality is intended: at full weight the result must come through without rounding from
  // the mix.
  EXPECT_EQ(apply_one(b, ColorMode::Rgb, grey, under, grey), grey);
  // Grey 0.9 (v = 229.5) is in the split: t = (255 - 229.5) / 55.
  const Px light{0.9f, 0.9f, 0.9f, 1};
  const Px result{0.95f, 0.85f, 0.8f, 0.9f};
  // The three weights add up to 1, so a neutral grey keeps its value of 229.5.
  const double v = 0.299 * 229.5 + 0.587 * 229.5 + 0.114 * 229.5;
  expect_px_near(apply_one(b, ColorMode::Rgb, light, under, result), faded(under, result, (255 - v) / 55),
                 "split");
  // Grayscale: the first component is both the composite grey and the grey channel.
  expect_px_near(apply_one(b, ColorMode::Grayscale, light, under, result),
                 faded(under, result, (255 - 229.5) / 55), "grayscale");
}

TEST(BlendIf, UnderlyingRangeAndChannels) {
  // Underlying red must be at least 128 (sharp); this layer's green fades from 0 to 51.
  blend_if::BlendIf b;
  // Entry 1 reads red and entry 2 green, after the composite grey in entry 0. Dark red is 0.3 *
  // 255 = 76.5, below 128, so the backdrop returns in full; bright red is 204 and passes, leaving
  // the 0.5 from green as the total weight.
  b.set(1, {BlendRange{}, range(128, 128, 255, 255)});
  b.set(2, {range(0, 51, 255, 255), BlendRange{}});
  const Px own{0.5f, 0.1f, 0.5f, 1};  // green v = 25.5: weight 0.5
  const Px result{0.7f, 0.3f, 0.1f, 1};
  const Px dark_red{0.3f, 0.5f, 0.5f, 1};
  const Px bright_red{0.8f, 0.5f, 0.5f, 1};
  expect_px_near(apply_one(b, ColorMode::Rgb, own, dark_red, result), dark_red, "underlying cut");
  expect_px_near(apply_one(b, ColorMode::Rgb, own, bright_red, result), faded(bright_red, result, 0.5),
                 "this-layer green");
  // A list of one entry: only the composite grey counts, whatever the channels hold.
  blend_if::BlendIf grey_only;
  grey_only.set(0, {range(0, 0, 255, 255), range(0, 0, 250, 255)});
  EXPECT_EQ(grey_only.ranges.size(), 1u);
  // Pure red has a grey of about 76, well inside the range, but a red channel of 255, which would
  // get weight 0. An unchanged result shows that the range was not applied to the channels.
  const Px red{1, 0, 0, 1};
  EXPECT_EQ(apply_one(grey_only, ColorMode::Rgb, red, red, result), result);
}

TEST(BlendIf, TransparentOnBothSidesStaysUnchanged) {
  blend_if::BlendIf b;
  b.set(0, {range(100, 100, 255, 255), range(100, 100, 255, 255)});
  const Px result{0.3f, 0.2f, 0.1f, 0.5f};
  // The layer's black would fail the minimum of 100, but a side with zero alpha is not tested.
  EXPECT_EQ(apply_one(b, ColorMode::Rgb, {0, 0, 0, 0}, {0.9f, 0.9f, 0.9f, 0}, result), result);
  // Only the backdrop present and outside its range: the backdrop comes back.
  expect_px_near(apply_one(b, ColorMode::Rgb, {0, 0, 0, 0}, {0.1f, 0.1f, 0.1f, 1}, result),
                 Px{0.1f, 0.1f, 0.1f, 1}, "backdrop only");
  // Transparent backdrop and a layer outside its range: nothing remains.
  EXPECT_EQ(apply_one(b, ColorMode::Rgb, {0.1f, 0.1f, 0.1f, 1}, {0, 0, 0, 0}, result), (Px{0, 0, 0, 0}));
}

// An adjustment layer has no pixels of its own, so its side of the range is tested on the
// composited result. The first pixel tells the two apart: its backdrop of 229.5 would be cut at
// 128, while its adjusted 25.5 is kept.
TEST(BlendIf, AdjustmentLayerTestsTheAdjustedColour) {
  Layer adj = Layer::create("Invert", LayerContent(Adjustment(adjust::Invert{})));
  adj.blend_if.set(0, {range(0, 0, 128, 128), BlendRange{}});
  auto ctx = Ctx::single_layer(Rect{0, 0, 2, 1});
  Buffer u(Rect{0, 0, 2, 1});
  u.pixels = {Px{0.9f, 0.9f, 0.9f, 1}, Px{0.1f, 0.1f, 0.1f, 1}};
  Buffer r(Rect{0, 0, 2, 1});
  r.pixels = {Px{0.1f, 0.1f, 0.1f, 1}, Px{0.9f, 0.9f, 0.9f, 1}};  // the adjusted colours
  apply_blend_if(adj, u, r, *ctx);
  EXPECT_EQ(r.pixels[0], (Px{0.1f, 0.1f, 0.1f, 1}));  // adjusted dark: within range, kept
  expect_px_near(r.pixels[1], Px{0.1f, 0.1f, 0.1f, 1}, "adjusted light cut");
}

// ---- Through renders --------------------------------------------------------------------

Buffer render(const std::shared_ptr<const Document>& doc, const Rect& r) {
  auto out = render_tiled(doc, r, 256);
  EXPECT_TRUE(out.has_value());
  return out ? std::move(*out) : Buffer();
}

// Builds a 4 by 4 float document with two uniform layers, the settings under test going on the
// upper one. Both surfaces use the same RGBA format whatever the document's mode.
std::shared_ptr<Document> two_layers(ColorMode mode, Px below, Px above, const blend_if::BlendIf& b,
                                      std::uint32_t excluded = 0) {
  auto doc = std::make_shared<Document>(Document::create("d", 4, 4, mode, SampleType::F32));
  const PixelFormat f = test::rgba_format();
  doc->layers.push_back(raster("below", surface_of(f, Rect{0, 0, 4, 4}, solid(below))));
  Layer top = raster("above", surface_of(f, Rect{0, 0, 4, 4}, solid(above)));
  top.blend_if = b;
  top.excluded_channels = excluded;
  doc->layers.push_back(top);
  return doc;
}

TEST(BlendIfRender, CutsTheLayerInRgbAndIsIgnoredInCmyk) {
  blend_if::BlendIf b;
  b.set(0, {range(0, 0, 200, 200), BlendRange{}});
  const Px below{0.2f, 0.3f, 0.4f, 1};
  const Px white{1, 1, 1, 1};
  const Buffer rgb = render(two_layers(ColorMode::Rgb, below, white, b), Rect{0, 0, 4, 4});
  expect_px_near(rgb.at(1, 1), below, "rgb");
  const Buffer cmyk = render(two_layers(ColorMode::Cmyk, below, white, b), Rect{0, 0, 4, 4});
  // The same document without any range serves as the reference, so the test needs no expected
  // CMYK colour.
  const Buffer plain = render(two_layers(ColorMode::Cmyk, below, white, {}), Rect{0, 0, 4, 4});
  EXPECT_TRUE(test::same_bits(cmyk, plain));
}

TEST(BlendIfRender, ExcludedChannelsKeepTheBackdrop) {
  const Px below{0.2f, 0.3f, 0.4f, 1};
  const Px above{0.9f, 0.8f, 0.7f, 1};
  // Bit 0 of the mask stands for red and bit 2 for blue, so 0b101 lets only green through from the
  // upper layer.
  const Buffer out = render(two_layers(ColorMode::Rgb, below, above, {}, 0b101), Rect{0, 0, 4, 4});
  expect_px_near(out.at(2, 3), Px{0.2f, 0.8f, 0.4f, 1}, "red and blue excluded");
}

}  // namespace
}  // namespace brevanto
