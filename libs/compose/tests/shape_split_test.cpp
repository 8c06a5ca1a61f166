// Splitting stroked shape layers into fill and stroke parts: what is split, the stroke
// reconciled with the layer's pixels, the process-wide cache (hits, keys, the 32-entry
// cap, the byte budget, purging), and the split used by the layer pipeline.
#include "compose/content/shape_split.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <latch>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "compose/core/bounds.hpp"
#include "compose/masks/mask.hpp"
#include "compose/core/render_context.hpp"
#include "compose/core/renderer.hpp"
#include "compose/tests/compose_test_util.hpp"
#include "compose/tests/mask_test_util.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"

namespace brevanto {
namespace shape_split_test {
using shape_split::Parts;


// Starts a test with an empty split cache and leaves it empty.
struct FreshCache {
  FreshCache() { shape_split::purge_cache(); }
  ~FreshCache() { shape_split::purge_cache(); }
};

Color rgb(float r, float g, float b, float a = 1.0f) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, a}; }

// A box from (8, 8) to (24, 24) filled with `fill` and stroked 2 px wide on its outline
// (so the stroke fully covers columns and rows 7 and 8, 23 and 24).
ShapeLayer stroked_box(std::optional<Fill> fill = Fill(Fill::Solid{rgb(1, 0, 0)})) {
  ShapeLayer s;
  s.path = test::box_path(8, 8, 24, 24);
  s.fill = std::move(fill);
  ShapeStroke st;
  st.width = 2.0f;
  st.paint = Fill(Fill::Solid{rgb(0, 0, 1)});
  st.align = StrokeAlign::Center;
  s.stroke = st;
  return s;
}

std::uintptr_t first_tile(const Surface& s) {
  return s.tiles.empty() ? 0 : s.tiles.begin()->second.identity();
}

bool cached(const ShapeLayer& s, const Rect& r, SampleType t) {
  return shape_split::cache_contains(shape_split::key(s, r, t));
}

std::size_t cache_entries() { return shape_split::cache_entries(); }

const Rect kRect{0, 0, 40, 40};

TEST(ShapeSplit, OnlyStrokedShapesSplit) {
  const FreshCache fresh;
  ShapeLayer no_stroke = stroked_box();
  no_stroke.stroke.reset();
  EXPECT_FALSE(shape_split::split(no_stroke, kRect, SampleType::U8).has_value());

  // A stroke without a fill: an empty fill part and the whole stroke.
  const ShapeLayer stroke_only = stroked_box(std::nullopt);
  const auto parts = shape_split::split(stroke_only, kRect, SampleType::F32);
  ASSERT_TRUE(parts.has_value());
  EXPECT_TRUE(parts->fill.tiles.empty());
  for (const auto& [x, y] : {std::pair{7, 16}, std::pair{8, 16}, std::pair{24, 16}, std::pair{16, 7}})
    EXPECT_EQ(parts->stroke.rgba(x, y), (Px{0, 0, 1, 1})) << x << "," << y;
  EXPECT_EQ(parts->stroke.rgba(16, 16)[3], 0.0f);

  // With a fill, each part holds only its own paint.
  const auto both = shape_split::split(stroked_box(), kRect, SampleType::F32);
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->fill.rgba(16, 16), (Px{1, 0, 0, 1}));
  EXPECT_EQ(both->fill.rgba(7, 16)[3], 0.0f);
  EXPECT_EQ(both->stroke.rgba(8, 16), (Px{0, 0, 1, 1}));
  EXPECT_EQ(both->stroke.rgba(16, 16)[3], 0.0f);
}

// Layer pixels of one colour P over (0, 0)-(32, 32).
Surface pixels_of(Px p) { return test::surface_of(test::rgba_format(), Rect{0, 0, 32, 32}, test::solid(p)); }

TEST(ShapeSplit, StrokeAgreesWithTheLayerPixels) {
  const FreshCache fresh;
  const Px P{0.2f, 0.6f, 0.4f, 0.75f};
  for (const SampleType t : {SampleType::U16, SampleType::F32}) {
    // A half-transparent red fill: the stroke takes what, over the fill, gives P.
    ShapeLayer s = stroked_box(Fill(Fill::Solid{rgb(1, 0, 0, 0.5f)}));
    s.cache = pixels_of(P);
    const auto parts = shape_split::split(s, kRect, t);
    ASSERT_TRUE(parts.has_value());
    const float tol = t == SampleType::F32 ? 1e-6f : 1e-4f;
    auto expect_px = [&](std::int32_t x, std::int32_t y, Px want) {
      const Px got = parts->stroke.rgba(x, y);
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tol) << x << "," << y << " channel " << c;
    };
    // Neither fill nor stroke: the pixels' colour and alpha.
    expect_px(2, 2, P);
    // Fill (alpha 0.5) without stroke: U = (0.75 - 0.5) / 0.5, the pixels' colour.
    expect_px(16, 16, Px{P[0], P[1], P[2], 0.5f});
    // Fill and stroke: U = 0.5, colour (P Pa - F Fa (1 - U)) / U, clamped below 32 bits.
    const float u = (P[3] - 0.5f) / 0.5f;
    Px want{};
    const Px F{1, 0, 0, 0.5f};
    for (int c = 0; c < 3; ++c) {
      want[c] = (P[c] * P[3] - F[c] * F[3] * (1.0f - u)) / u;
      if (t != SampleType::F32) want[c] = std::fmin(std::fmax(want[c], 0.0f), 1.0f);
    }
    want[3] = u;
    expect_px(8, 16, want);
    EXPECT_EQ(t == SampleType::F32, want[0] < 0.0f);
    // Beyond the pixels' content the stroke part stays as rendered (transparent here).
    expect_px(36, 36, Px{0, 0, 0, 0});
  }

  // Where the fill is opaque, the stroke keeps its own rendering whatever the pixels say.
  ShapeLayer opaque = stroked_box();
  opaque.cache = pixels_of(P);
  const auto parts = shape_split::split(opaque, kRect, SampleType::F32);
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->stroke.rgba(8, 16), (Px{0, 0, 1, 1}));
  EXPECT_EQ(parts->stroke.rgba(16, 16)[3], 0.0f);
  // Where the fill is absent, the pixels' colour and alpha.
  EXPECT_EQ(parts->stroke.rgba(2, 2), P);
}

TEST(ShapeSplitCache, RendersOncePerDistinctInput) {
  const FreshCache fresh;
  ShapeLayer base = stroked_box();
  base.live = LiveShape(LiveShape::Rect{{8, 8, 16, 16}, {0, 0, 0, 0}});
  base.cache = pixels_of(Px{0, 0, 1, 1});
  const auto first = shape_split::split(base, kRect, SampleType::U8);
  ASSERT_TRUE(first.has_value());
  const std::uintptr_t id = first_tile(first->stroke);
  ASSERT_NE(id, 0u);
  // The same unchanged shape (a copy sharing the pixel tiles) is served from the cache.
  const ShapeLayer copy = base;
  const auto again = shape_split::split(copy, kRect, SampleType::U8);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(first_tile(again->stroke), id);
  EXPECT_EQ(first_tile(again->fill), first_tile(first->fill));
  EXPECT_EQ(cache_entries(), 1u);

  const struct Case {
    const char* name;
    std::function<void(ShapeLayer&, Rect&, SampleType&)> change;
  } cases[] = {
      {"path", [](ShapeLayer& s, Rect&, SampleType&) { s.path.subpaths[0].knots[1].anchor.x = 25; }},
      {"path fill rule", [](ShapeLayer& s, Rect&, SampleType&) { s.path.fill_rule = FillRule::EvenOdd; }},
      {"fill colour", [](ShapeLayer& s, Rect&, SampleType&) { s.fill = Fill(Fill::Solid{rgb(1, 0, 0.5f)}); }},
      {"no fill", [](ShapeLayer& s, Rect&, SampleType&) { s.fill.reset(); }},
      {"stroke width", [](ShapeLayer& s, Rect&, SampleType&) { s.stroke->width = 3.0f; }},
      {"stroke align", [](ShapeLayer& s, Rect&, SampleType&) { s.stroke->align = StrokeAlign::Inside; }},
      {"stroke dashes", [](ShapeLayer& s, Rect&, SampleType&) { s.stroke->dashes = {2.0f, 1.0f}; }},
      {"live shape", [](ShapeLayer& s, Rect&, SampleType&) { s.live = LiveShape(LiveShape::Ellipse{{8, 8, 16, 16}}); }},
      {"no live shape", [](ShapeLayer& s, Rect&, SampleType&) { s.live.reset(); }},
      {"rectangle", [](ShapeLayer&, Rect& r, SampleType&) { r.x1 += 1; }},
      {"sample type", [](ShapeLayer&, Rect&, SampleType& t) { t = SampleType::U16; }},
      {"a pixel tile written",
       [](ShapeLayer& s, Rect&, SampleType&) { s.cache->write_pixel(3, 3, std::vector<float>{1, 1, 1, 1}); }},
      {"no pixels", [](ShapeLayer& s, Rect&, SampleType&) { s.cache.reset(); }},
  };
  for (const Case& c : cases) {
    ShapeLayer s = base;
    Rect r = kRect;
    SampleType t = SampleType::U8;
    c.change(s, r, t);
    EXPECT_NE(shape_split::key(s, r, t), shape_split::key(base, kRect, SampleType::U8)) << c.name;
    EXPECT_FALSE(cached(s, r, t)) << c.name;
    const auto parts = shape_split::split(s, r, t);
    ASSERT_TRUE(parts.has_value()) << c.name;
    EXPECT_NE(first_tile(parts->stroke), id) << c.name;
    EXPECT_TRUE(cached(s, r, t)) << c.name;
  }
  // The original is still cached.
  EXPECT_EQ(first_tile(shape_split::split(base, kRect, SampleType::U8)->stroke), id);
}

// A shape told apart from the others by the rectangle it is split over.
Rect nth_rect(int i) { return Rect{0, 0, 30 + i, 30}; }

TEST(ShapeSplitCache, EvictsTheLeastRecentlyUsedBeyond32) {
  const FreshCache fresh;
  const ShapeLayer s = stroked_box();
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(shape_split::split(s, nth_rect(i), SampleType::U8));
  EXPECT_EQ(cache_entries(), 32u);
  // Using the oldest makes the second one the least recently used.
  ASSERT_TRUE(shape_split::split(s, nth_rect(0), SampleType::U8));
  ASSERT_TRUE(shape_split::split(s, nth_rect(32), SampleType::U8));
  EXPECT_EQ(cache_entries(), 32u);
  EXPECT_TRUE(cached(s, nth_rect(0), SampleType::U8));
  EXPECT_FALSE(cached(s, nth_rect(1), SampleType::U8));
  for (int i = 2; i <= 32; ++i) EXPECT_TRUE(cached(s, nth_rect(i), SampleType::U8)) << i;
}

std::uint64_t recount() {
  std::uint64_t n = 0;
  shape_split::for_each_cached([&](const shape_split::Entry& e) {
    n += masks::surface_bytes(e.parts.fill) + masks::surface_bytes(e.parts.stroke) +
         (e.pixels ? masks::surface_bytes(*e.pixels) : 0);
  });
  return n;
}

TEST(ShapeSplitCache, ConcurrentSplitsAgree) {
  const FreshCache fresh;
  ShapeLayer s = stroked_box(Fill(Fill::Solid{rgb(1, 0, 0, 0.5f)}));
  s.cache = pixels_of(Px{0.2f, 0.6f, 0.4f, 0.75f});
  constexpr int kRuns = 96;
  std::vector<std::optional<Parts>> got(kRuns);
  // Plain threads started together (not the pool), so that a thread checker sees every
  // hand-off between them.
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = t; i < kRuns; i += kThreads) got[i] = shape_split::split(s, nth_rect(i % 6), SampleType::U8);
    });
  for (std::thread& th : threads) th.join();
  for (int i = 0; i < kRuns; ++i) {
    ASSERT_TRUE(got[i].has_value());
    const Rect r = nth_rect(i % 6);
    EXPECT_EQ(got[i]->stroke.read_region(r), got[i % 6]->stroke.read_region(r)) << i;
    EXPECT_EQ(got[i]->fill.read_region(r), got[i % 6]->fill.read_region(r)) << i;
  }
  EXPECT_EQ(cache_entries(), 6u);
  EXPECT_EQ(shape_split::cache_bytes(), recount());
}

// A layer pixel surface counted as `tiles` stored 32-bit RGBA tiles (1 MiB each), all
// sharing one block so that the test holds little memory.
Surface counted_pixels(std::int32_t tiles) {
  Surface px(test::rgba_format());
  const std::vector<float> blue{0, 0, 1, 1};
  px.fill_rect(Rect{0, 0, 256 * tiles, 256}, blue);
  return px;
}


TEST(ShapeSplitCache, StaysWithinItsByteBudget) {
  const FreshCache fresh;
  constexpr std::uint64_t kMiB = 1 << 20;
  ShapeLayer a = stroked_box();
  a.cache = counted_pixels(100);
  const auto pa = shape_split::split(a, kRect, SampleType::U8);
  ASSERT_TRUE(pa.has_value());
  EXPECT_GE(shape_split::cache_bytes(), 100 * kMiB);
  EXPECT_EQ(shape_split::cache_bytes(), recount());

  ShapeLayer b = stroked_box();
  b.cache = counted_pixels(100);
  ASSERT_TRUE(shape_split::split(b, nth_rect(1), SampleType::U8));
  EXPECT_EQ(cache_entries(), 2u);  // 200 MiB fit

  ShapeLayer c = stroked_box();
  c.cache = counted_pixels(100);
  ASSERT_TRUE(shape_split::split(c, nth_rect(2), SampleType::U8));
  // 300 MiB do not: the oldest goes.
  EXPECT_EQ(cache_entries(), 2u);
  EXPECT_FALSE(cached(a, kRect, SampleType::U8));
  EXPECT_TRUE(cached(b, nth_rect(1), SampleType::U8));
  EXPECT_TRUE(cached(c, nth_rect(2), SampleType::U8));
  EXPECT_LE(shape_split::cache_bytes(), shape_split::kMaxBytes);
  EXPECT_EQ(shape_split::cache_bytes(), recount());

  // One entry larger than the whole budget still stays, alone.
  ShapeLayer big = stroked_box();
  big.cache = counted_pixels(300);
  ASSERT_TRUE(shape_split::split(big, nth_rect(3), SampleType::U8));
  EXPECT_EQ(cache_entries(), 1u);
  EXPECT_TRUE(cached(big, nth_rect(3), SampleType::U8));
  EXPECT_EQ(shape_split::cache_bytes(), recount());
  EXPECT_GT(shape_split::cache_bytes(), 300 * kMiB);

  // Purging reports what was held and empties the cache.
  const std::uint64_t held = shape_split::cache_bytes();
  EXPECT_EQ(shape_split::purge_cache(), held);
  EXPECT_EQ(shape_split::cache_bytes(), 0u);
  EXPECT_EQ(cache_entries(), 0u);
  // Parts handed out earlier stay valid after the purge.
  EXPECT_EQ(pa->stroke.rgba(8, 16)[3], 1.0f);
}

// The shape's look (its stroke over its fill), as its cached render holds it.
Surface look_of(const ShapeLayer& shape, const Rect& r) {
  const auto parts = shape_split::split(shape, r, SampleType::F32);
  std::vector<float> px;
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      const Px f = parts->fill.rgba(x, y), k = parts->stroke.rgba(x, y);
      const float a = k[3] + f[3] * (1.0f - k[3]);
      for (int c = 0; c < 3; ++c)
        px.push_back(a > 0.0f ? (k[c] * k[3] + f[c] * f[3] * (1.0f - k[3])) / a : 0.0f);
      px.push_back(a);
    }
  Surface out(test::rgba_format());
  out.write_region(r, px);
  return out;
}

// A document with a stroked shape layer and a green raster layer clipped to it.
std::shared_ptr<const Document> clipped_shape_doc(ShapeLayer shape) {
  shape.cache = look_of(shape, Rect{0, 0, 60, 40});
  auto doc = std::make_shared<Document>(Document::create("d", 60, 40, ColorMode::Rgb, SampleType::U8));
  doc->layers.push_back(Layer::create("shape", LayerContent(std::move(shape))));
  Layer green = test::raster("green", test::surface_of(test::rgba_format(SampleType::U8), Rect{0, 0, 60, 40},
                                                        test::solid(Px{0, 1, 0, 1})));
  green.clipped = true;
  doc->layers.push_back(std::move(green));
  return doc;
}

TEST(SplitParts, ReadsBothPartsAndTheMaskOverTheRegion) {
  const FreshCache fresh;
  auto doc = std::make_shared<Document>(Document::create("d", 60, 40, ColorMode::Rgb, SampleType::F32));
  auto patterns = std::make_shared<const PreparedPatterns>(PreparedPatterns{{}, kPatternBudget, ColorMode::Rgb});
  const auto ctx = Ctx::for_doc(doc, patterns);
  Layer layer = Layer::create("shape", LayerContent(stroked_box()));
  layer.vector_mask = test::vmask(test::box_path(0, 0, 16, 40));
  const Rect region{4, 10, 20, 20};
  const auto parts = split_parts(layer, region, *ctx);
  ASSERT_TRUE(parts.has_value());
  ASSERT_EQ(parts->fill.rect, region);
  ASSERT_EQ(parts->stroke.rect, region);
  EXPECT_EQ(parts->fill.at(12, 15), (Px{1, 0, 0, 1}));
  EXPECT_EQ(parts->fill.at(5, 15)[3], 0.0f);
  EXPECT_EQ(parts->stroke.at(7, 15), (Px{0, 0, 1, 1}));
  ASSERT_TRUE(parts->mask.has_value());
  ASSERT_EQ(parts->mask->size(), 16u * 10u);
  EXPECT_EQ((*parts->mask)[0], 1.0f);   // (4, 10), inside the vector mask
  EXPECT_EQ((*parts->mask)[15], 0.0f);  // (19, 10), outside it
  // Split over the canvas at the document's depth: the same entry serves every region.
  EXPECT_TRUE(cached(layer.content.get<ShapeLayer>(), ctx->canvas, SampleType::F32));

  ShapeLayer plain = stroked_box();
  plain.stroke.reset();
  EXPECT_FALSE(split_parts(Layer::create("s", LayerContent(plain)), region, *ctx).has_value());
  EXPECT_FALSE(split_parts(test::raster("r", Surface(test::rgba_format())), region, *ctx).has_value());
}

TEST(SplitParts, ClippedLayersClipToTheFillUnderTheStroke) {
  const FreshCache fresh;
  const auto doc = clipped_shape_doc(stroked_box());
  {
    const auto flat = flatten(doc);
    ASSERT_TRUE(flat.has_value());
    EXPECT_EQ(flat->at(16, 16), (Px{0, 1, 0, 1}));  // the fill, covered by the clipped layer
    EXPECT_EQ(flat->at(8, 16), (Px{0, 0, 1, 1}));   // the stroke over the clipped layer
    EXPECT_EQ(flat->at(7, 16), (Px{0, 0, 1, 1}));   // the stroke beyond the fill
    EXPECT_EQ(flat->at(40, 30)[3], 0.0f);            // outside the shape
    // Every tiling gives the same picture.
    const auto small = render_tiled(doc, Rect{0, 0, 60, 40}, 13);
    ASSERT_TRUE(small.has_value());
    EXPECT_TRUE(test::same_bits(*flat, *small));
  }
  // A raster layer holding the shape's pixels renders whole: the clipped layer covers
  // the stroke too.
  auto pixels = std::make_shared<Document>(*doc);
  pixels->layers[0] = test::raster("pixels", look_of(stroked_box(), Rect{0, 0, 60, 40}));
  const auto flat = flatten(pixels);
  ASSERT_TRUE(flat.has_value());
  EXPECT_EQ(flat->at(16, 16), (Px{0, 1, 0, 1}));
  EXPECT_EQ(flat->at(7, 16), (Px{0, 1, 0, 1}));
}

}  // namespace
}  // namespace brevanto
