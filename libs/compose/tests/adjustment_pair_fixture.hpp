// Fixtures shared by the tests of the one-pass routes of Levels and Curves adjustment
// layers: the adjustments, the adjustment layer's settings, the bottom pixel layer, the
// regions rendered and the bit-for-bit comparison with the general route.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "color/pixel.hpp"
#include "compose/core/buffer.hpp"
#include "compose/core/pipeline.hpp"
#include "compose/core/psblend.hpp"
#include "compose/core/render_context.hpp"
#include "compose_test_util.hpp"
#include "doc/model/layer.hpp"
#include "mask_test_util.hpp"

namespace brevanto::test {

inline Adjustment levels() {
  adjust::Levels lv;
  lv.master = {0.05f, 0.9f, 1.3f, 0.02f, 0.97f};
  lv.per_channel[0] = {0.1f, 1.0f, 0.8f, 0.0f, 1.0f};  // green and blue pass the channel step
  return Adjustment{lv};
}

inline Adjustment curves() {
  adjust::Curves cv;
  cv.master = {{0.0f, 0.1f}, {0.4f, 0.6f}, {1.0f, 0.9f}};
  return Adjustment{cv};
}

// Red alone: green and blue pass unchanged.
inline Adjustment red_curve() {
  adjust::Curves cv;
  cv.per_channel[0] = {{0.0f, 0.0f}, {0.5f, 0.8f}, {1.0f, 1.0f}};
  return Adjustment{cv};
}

// "levels", "curves", "red curve", "lab levels" (Levels in Lab, which no one-pass route
// takes); any other kind is an Invert.
inline Adjustment adjustment_of(const std::string& kind) {
  if (kind == "levels") return levels();
  if (kind == "curves") return curves();
  if (kind == "red curve") return red_curve();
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
  bool mask;  // a feathered mask: 0.7 inside the test's mask rectangle, 0.25 elsewhere
};

inline constexpr AdjCase kOpaque{"opaque", 1.0f, 1.0f, false};
inline constexpr AdjCase kHalf{"half opacity", 0.5f, 1.0f, false};
inline constexpr AdjCase kFill{"fill 0.3", 1.0f, 0.3f, false};
inline constexpr AdjCase kNone{"opacity 0", 0.0f, 1.0f, false};
inline constexpr AdjCase kAbove{"opacity 1.5", 1.5f, 1.0f, false};
inline constexpr AdjCase kMasked{"mask", 1.0f, 1.0f, true};
inline constexpr AdjCase kMaskedHalf{"mask at 0.6", 0.6f, 1.0f, true};

// An adjustment layer of the settings c, its mask (when c has one) soft over mask_area,
// clipped to the layer below when `clipped`.
inline Layer adjustment_layer(const Adjustment& a, const AdjCase& c, const Rect& mask_area,
                              bool clipped) {
  Layer layer = Layer::create("adj", LayerContent(a));
  layer.opacity = c.opacity;
  layer.fill_opacity = c.fill;
  layer.clipped = clipped;
  if (c.mask) layer.mask = test::pmask(0.25f, mask_area, 0.7f, 3.0f);
  return layer;
}

// The bottom layer's pixels: colours of test::noise, alpha opaque on most pixels, in runs
// broken by partial alphas and by transparent pixels, as a photo with a cut-out edge has
// them. With `codes` U8 the partial alphas are 8-bit codes (some of them 1 / 255 and
// 254 / 255); with U16 they are 16-bit samples (among them 1 and 65534) and every third
// pixel's colour is moved to the 8-bit code nearest it (the 16-bit samples k * 257, which
// decode to k / 255 and read the adjustment's code tables), the others mostly not codes.
inline Px bottom_pixel(SampleType codes, std::int32_t x, std::int32_t y) {
  Px p = test::noise(11)(x, y);
  const bool u16 = codes == SampleType::U16;
  if (u16 && (x + y) % 3 == 0)
    for (int c = 0; c < 3; ++c) p[c] = std::round(p[c] * 255.0f) / 255.0f;
  const std::int32_t band = (x / 5 + 3 * y) % 7;
  if (band == 0) {
    if (u16) {
      const std::int32_t k = (x * 3121 + y * 1777) % 65536;
      p[3] = decode_sample_u16(static_cast<std::uint16_t>(k == 0 ? 1 : k));
    } else {
      const std::int32_t k = (x * 31 + y * 17) % 256;
      p[3] = static_cast<float>(k == 0 ? 1 : k) / 255.0f;
    }
  } else if (band == 3 && x % 4 == 1) {
    p[3] = 0.0f;
  } else if (band == 5 && y % 3 == 0) {
    p[3] = u16 ? decode_sample_u16(x % 2 == 0 ? 65534 : 1) : (x % 2 == 0 ? 254.0f : 1.0f) / 255.0f;
  } else {
    p[3] = 1.0f;
  }
  return p;
}

// The bottom layer's pixels (bottom_pixel of `codes`) over kStored; elsewhere the default
// pixel, transparent or (with `grey_default`) an opaque grey, so that regions reaching past
// the stored tiles read it.
inline const Rect kStored{30, 20, 560, 300};

inline Layer bottom_layer(PixelFormat format, float opacity, float fill, bool grey_default,
                          SampleType codes) {
  Surface s(format);
  if (grey_default) {
    const std::vector<float> grey{0.4f, 0.4f, 0.4f, 1.0f};
    s = Surface::with_default(format, std::span<const float>(grey.data(), format.channels()));
  }
  const Surface stored = test::surface_of(format, kStored, [codes](std::int32_t x, std::int32_t y) {
    return bottom_pixel(codes, x, y);
  });
  s.write_region(kStored, stored.read_region(kStored));
  Layer layer = test::raster("bottom", std::move(s));
  layer.opacity = opacity;
  layer.fill_opacity = fill;
  return layer;
}

inline constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
inline constexpr PixelFormat kRgba16{ColorMode::Rgb, SampleType::U16, true};
inline constexpr PixelFormat kRgb16{ColorMode::Rgb, SampleType::U16, false};

// A bottom layer and an adjustment layer above it, rendered in a document of `depth`.
struct PairCase {
  const char* name;
  PixelFormat format;
  float bottom_opacity;
  float bottom_fill;
  bool grey_default;
  const char* kind;  // adjustment_of
  AdjCase adjustment;
  BlendMode mode;
  bool lab_mixing;
  SampleType depth;
  bool taken;  // the one-pass route under test takes the pair
};

// Tile-aligned, crossing tile edges of the layer, of its stored area and of the mask,
// reaching past the stored tiles into tiles that are not stored, and a few pixels at a
// corner.
inline const Rect kRegions[] = {{256, 0, 512, 256},
                                {100, 37, 300, 290},
                                {400, 200, 600, 400},
                                {700, 450, 900, 600},
                                {29, 19, 31, 21}};

inline void expect_same_bits(const Buffer& want, const Buffer& got, const std::string& what) {
  ASSERT_EQ(want.pixels.size(), got.pixels.size());
  for (std::size_t i = 0; i < want.pixels.size(); ++i)
    for (int c = 0; c < 4; ++c)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(want.pixels[i][c]),
                std::bit_cast<std::uint32_t>(got.pixels[i][c]))
          << what << ": pixel " << i << " channel " << c << " want " << want.pixels[i][c] << " got "
          << got.pixels[i][c];
}

// A buffer whose pixels are all NaN, as a buffer not yet written may hold anything.
inline Buffer unwritten(const Rect& r) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Buffer b(r);
  std::fill(b.pixels.begin(), b.pixels.end(), Px{nan, nan, nan, nan});
  return b;
}

// The one-pass routes of a bottom layer and the adjustment above it, over the layers
// `above` them.
using PairRoute = bool (*)(const Layer& bottom, const Layer& adjustment, LayerSpan above,
                           Buffer& buf, const Ctx& ctx);

// Variants of a bottom layer and an adjustment layer that every one-pass route leaves to the
// general route.
struct RefusalLayers {
  Layer hidden_bottom;
  Layer multiply_bottom;
  Layer masked_bottom;
  Layer hidden_adj;
  Layer knockout_adj;
  Layer restricted_adj;  // a channel excluded
  Layer clipped_above;   // a Levels layer clipped to the one below it
  Layer plain_above;     // a Levels layer not clipped
};

inline RefusalLayers refusal_layers(const Layer& bottom, const Layer& adj) {
  RefusalLayers v{.hidden_bottom = bottom,
                  .multiply_bottom = bottom,
                  .masked_bottom = bottom,
                  .hidden_adj = adj,
                  .knockout_adj = adj,
                  .restricted_adj = adj,
                  .clipped_above = Layer::create("clip", LayerContent(levels())),
                  .plain_above = Layer::create("above", LayerContent(levels()))};
  v.hidden_bottom.visible = false;
  v.multiply_bottom.blend = BlendMode::Multiply;
  v.masked_bottom.mask = test::pmask(0.25f, Rect{40, 2, 200, 20}, 0.7f);
  v.hidden_adj.visible = false;
  v.knockout_adj.advanced.knockout = advanced::Knockout::deep;
  v.restricted_adj.excluded_channels = 2u;
  v.clipped_above.clipped = true;
  return v;
}

// A pair a route must refuse, and the region it is asked for.
struct Refused {
  const char* name;
  const Layer* bottom;
  const Layer* adjustment;
  LayerSpan above;
  Rect region;
};

// Each case over an unwritten buffer: the route refuses it and writes nothing.
inline void expect_refused(PairRoute route, std::span<const Refused> cases, const Ctx& ctx) {
  for (const Refused& c : cases) {
    Buffer got = unwritten(c.region);
    EXPECT_FALSE(route(*c.bottom, *c.adjustment, c.above, got, ctx)) << c.name;
    expect_same_bits(unwritten(c.region), got, c.name);
  }
}

// The general route a one-pass route stands in for: the pair's pixels over r in a document
// of `depth`.
using GeneralRoute = std::function<Buffer(const Layer& bottom, const Layer& adj, const Rect& r,
                                          const Ctx& ctx, SampleType depth)>;
using BottomLayerFn =
    std::function<Layer(PixelFormat format, float opacity, float fill, bool grey_default)>;
using AdjustmentLayerFn = std::function<Layer(const Adjustment& a, const AdjCase& c)>;

// Each case in a 600 x 400 document over each of kRegions: the route takes the pair as the
// case says, with the general route's bits, or leaves the buffer unwritten.
inline void expect_pair_cases(std::span<const PairCase> cases, PairRoute route,
                              const GeneralRoute& general, const BottomLayerFn& bottom_layer,
                              const AdjustmentLayerFn& adjustment_layer) {
  for (const PairCase& c : cases) {
    auto doc = std::make_shared<Document>(Document::create("d", 600, 400, ColorMode::Rgb, c.depth));
    const auto ctx = render_context_for(doc);
    const psblend::ScopedFlags flags(c.lab_mixing, false);
    const Layer bottom = bottom_layer(c.format, c.bottom_opacity, c.bottom_fill, c.grey_default);
    Layer adj = adjustment_layer(adjustment_of(c.kind), c.adjustment);
    adj.blend = c.mode;
    for (const Rect& r : kRegions) {
      const std::string what =
          std::string(c.name) + ", region at " + std::to_string(r.x0) + "," + std::to_string(r.y0);
      const Buffer want = general(bottom, adj, r, *ctx, c.depth);
      Buffer got = unwritten(r);
      const bool taken = route(bottom, adj, {}, got, *ctx);
      ASSERT_EQ(taken, c.taken) << what;
      if (taken)
        expect_same_bits(want, got, what);
      else
        expect_same_bits(unwritten(r), got, what + " (refused)");
    }
  }
}

}  // namespace brevanto::test
