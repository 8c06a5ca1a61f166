#include "compose/flatten/proxy.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "base/testing/scale.hpp"
#include "compose/flatten/flatten.hpp"
#include "compose/core/renderer.hpp"
#include "compose_test_util.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/text/text_layer.hpp"

namespace brevanto {
namespace proxy_test {
using test::noise;
using test::raster;
using test::rgba_format;
using test::surface_of;

constexpr std::uint32_t kHuge = std::numeric_limits<std::uint32_t>::max();

std::vector<std::uint8_t> bytes_at(const Surface& s, std::int64_t x, std::int64_t y) {
  const auto x32 = static_cast<std::int32_t>(x), y32 = static_cast<std::int32_t>(y);
  return s.to_interleaved(Rect{x32, y32, x32 + 1, y32 + 1});
}

// The oracle of point sampling: every reduced pixel over the reduced window around the
// source's content (and a margin of two pixels) holds the bytes of source pixel
// (t*X, t*Y), read pixel by pixel from the source.
void expect_point_sampled(const Surface& src, const Surface& red, std::uint32_t factor) {
  ASSERT_EQ(red.format, src.format);
  ASSERT_EQ(red.default_, src.default_);
  const std::int64_t t = std::min(factor, proxy::kMaxSampleStep);
  const Rect b = src.content_bounds();
  const auto fdiv = [t](std::int64_t a) { return a >= 0 ? a / t : -((-a + t - 1) / t); };
  const std::int64_t X0 = fdiv(b.x0) - 2, X1 = fdiv(b.x1) + 3;
  const std::int64_t Y0 = fdiv(b.y0) - 2, Y1 = fdiv(b.y1) + 3;
  for (std::int64_t Y = Y0; Y < Y1; ++Y)
    for (std::int64_t X = X0; X < X1; ++X) {
      const std::int64_t sx = t * X, sy = t * Y;
      if (sx < INT32_MIN || sx > INT32_MAX || sy < INT32_MIN || sy > INT32_MAX) continue;
      ASSERT_EQ(bytes_at(red, X, Y), bytes_at(src, sx, sy))
          << "reduced (" << X << ", " << Y << ") factor " << factor;
    }
}

// Pixel layer content of several formats, scattered over tiles and negative coordinates,
// with a non-zero default pixel where the format allows one.
std::vector<Surface> sample_surfaces() {
  std::vector<Surface> out;
  out.push_back(surface_of(rgba_format(SampleType::U8), Rect{-300, -20, 310, 270}, noise(1)));
  Surface grey16 = Surface::with_default(PixelFormat{ColorMode::Grayscale, SampleType::U16, false},
                                         std::vector<float>{0.25f});
  grey16.write_region(Rect{5, 7, 60, 61},
                      std::vector<float>(55 * 54, 0.75f));
  grey16.write_pixel(-513, 600, std::vector<float>{1.0f});
  out.push_back(grey16);
  Surface cmyk = Surface::with_default(PixelFormat{ColorMode::Cmyk, SampleType::U8, true},
                                       std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 1.0f});
  for (std::int32_t i = 0; i < 40; ++i)
    cmyk.write_pixel(i * 37 - 700, i * 23 - 100,
                     std::vector<float>{0.9f, 0.01f * i, 0.5f, 0.0f, 0.5f});
  out.push_back(cmyk);
  out.push_back(surface_of(rgba_format(SampleType::F32), Rect{250, 250, 530, 262}, noise(7, 0.2f)));
  return out;
}

TEST(ProxyDownsample, PointSamplesEveryFormatAndFactor) {
  const std::vector<Surface> sources = sample_surfaces();
  constexpr std::uint32_t kFactors[] = {2u, 3u, 4u, 7u, 255u, 256u, 300u};
  // Every surface with every factor; at a reduced scale fewer pairs, still each of both.
  for (const auto& [i, k] : testing::covering_pairs(sources.size(), std::size(kFactors))) {
    const std::uint32_t f = kFactors[k];
    SCOPED_TRACE(::testing::Message() << "surface " << i << " factor " << f);
    expect_point_sampled(sources[i], proxy::downsample(sources[i], f), f);
  }
}

// Stored tiles two columns by four rows: in the map's order (column by column) their
// reduced blocks at a factor of 2 go to one reduced tile, then the next, then back to the
// first, and each lands where it belongs.
TEST(ProxyDownsample, BlocksGoingBackToAnEarlierReducedTileLandThere) {
  Surface columns = Surface::with_default(PixelFormat{ColorMode::Grayscale, SampleType::U8, false},
                                          std::vector<float>{0.5f});
  for (std::int32_t x = -1; x <= 0; ++x)
    for (std::int32_t y = 0; y < 4; ++y)
      for (std::int32_t i = 0; i < 3; ++i)
        columns.write_pixel(x * 256 + 18 + 2 * y + 61 * i, y * 256 + 40 + 67 * i + i % 2,
                            std::vector<float>{0.1f * float(1 + y + 4 * (x + 1)) + 0.01f * float(i)});
  expect_point_sampled(columns, proxy::downsample(columns, 2), 2);
}

TEST(ProxyDownsample, SourceUntouchedAndReducedWritesCopyOnWrite) {
  const Surface src = surface_of(rgba_format(SampleType::U8), Rect{0, 0, 300, 300}, noise(3));
  const Surface before = src;
  Surface red = proxy::downsample(src, 2);
  red.fill_rect(Rect{0, 0, 150, 150}, std::vector<float>{1, 0, 0, 1});
  EXPECT_EQ(src, before);
  ASSERT_EQ(src.tiles.size(), before.tiles.size());
  for (auto a = src.tiles.begin(), b = before.tiles.begin(); a != src.tiles.end(); ++a, ++b)
    EXPECT_EQ(a->second.identity(), b->second.identity());
}

TEST(ProxyDownsample, FactorZeroOrOneSharesEveryTile) {
  const Surface src = sample_surfaces()[0];
  for (std::uint32_t f : {0u, 1u}) {
    const Surface out = proxy::downsample(src, f);
    EXPECT_EQ(out.format, src.format);
    EXPECT_EQ(out.default_, src.default_);
    ASSERT_EQ(out.tiles.size(), src.tiles.size());
    for (auto a = out.tiles.begin(), b = src.tiles.begin(); a != out.tiles.end(); ++a, ++b) {
      EXPECT_EQ(a->first, b->first);
      EXPECT_EQ(a->second.identity(), b->second.identity());
    }
  }
}

TEST(ProxyDownsample, ContentBounds3To7ByFour) {
  Surface s(rgba_format(SampleType::U8));
  std::vector<float> px;
  for (int i = 0; i < 16; ++i) px.insert(px.end(), {0.2f + 0.05f * i, 0.5f, 0.7f, 1.0f});
  s.write_region(Rect{3, 3, 7, 7}, px);
  ASSERT_EQ(s.content_bounds(), (Rect{3, 3, 7, 7}));
  const Surface r = proxy::downsample(s, 4);
  EXPECT_EQ(bytes_at(r, 1, 1), bytes_at(s, 4, 4));
  EXPECT_EQ(bytes_at(r, 0, 0), s.default_);  // (0, 0) lies outside the content
  EXPECT_EQ(bytes_at(r, 1, 0), s.default_);
  EXPECT_EQ(r.content_bounds(), (Rect{1, 1, 2, 2}));
  EXPECT_LE(r.tiles.size(), 1u);
}

TEST(ProxyDownsample, WithoutContentKeepsFormatAndDefaultOnly) {
  const PixelFormat fmt{ColorMode::Lab, SampleType::U16, true};
  Surface blank = Surface::with_default(fmt, std::vector<float>{0.5f, 0.25f, 0.75f, 1.0f});
  Surface stored_defaults = blank;
  stored_defaults.fill_rect(Rect{0, 0, 600, 20}, blank.default_pixel());  // stored, all default
  ASSERT_FALSE(stored_defaults.tiles.empty());
  for (const Surface* s : {&blank, &stored_defaults}) {
    const Surface r = proxy::downsample(*s, 3);
    EXPECT_EQ(r.format, fmt);
    EXPECT_EQ(r.default_, blank.default_);
    EXPECT_TRUE(r.tiles.empty());
  }
}

TEST(ProxyDownsample, StepCapsAtOneMebipixel) {
  constexpr std::int32_t M = 1'048'576;
  Surface s(rgba_format(SampleType::U8));
  s.write_pixel(M, 0, std::vector<float>{1, 0, 0, 1});
  s.write_pixel(-M, 2 * M, std::vector<float>{0, 1, 0, 1});
  s.write_pixel(1, 0, std::vector<float>{0, 0, 1, 1});  // between samples: dropped
  for (std::uint32_t f : {std::uint32_t{M}, std::uint32_t{M} + 1, std::uint32_t{2 * M}, kHuge}) {
    const Surface r = proxy::downsample(s, f);
    EXPECT_EQ(bytes_at(r, 1, 0), bytes_at(s, M, 0)) << f;
    EXPECT_EQ(bytes_at(r, -1, 2), bytes_at(s, -M, 2 * M)) << f;
    EXPECT_EQ(bytes_at(r, 0, 0), s.default_) << f;
    EXPECT_EQ(r.content_bounds(), (Rect{-1, 0, 2, 3})) << f;
  }
}

TEST(ProxyDownsample, FarApartContentStaysSparse) {
  // Two single pixels two thousand million pixels apart: the reduction stores only what
  // sampling the stored tiles gives, not the whole rectangle between them.
  Surface s(rgba_format(SampleType::F32));
  s.write_pixel(-1'000'000'000, -1'000'000'000, std::vector<float>{1, 0, 0, 1});
  s.write_pixel(1'000'000'000, 1'000'000'000, std::vector<float>{0, 1, 0, 1});
  s.write_pixel(INT32_MAX, INT32_MIN, std::vector<float>{0, 0, 1, 1});
  const Surface r = proxy::downsample(s, 2);
  EXPECT_LE(r.tiles.size(), 3u);
  EXPECT_EQ(bytes_at(r, -500'000'000, -500'000'000), bytes_at(s, -1'000'000'000, -1'000'000'000));
  EXPECT_EQ(bytes_at(r, 500'000'000, 500'000'000), bytes_at(s, 1'000'000'000, 1'000'000'000));
  // (INT32_MAX, y) is odd and so never sampled; its row INT32_MIN is.
  EXPECT_EQ(r.content_bounds(), (Rect{-500'000'000, -500'000'000, 500'000'001, 500'000'001}));
}

// ---- Documents ----------------------------------------------------------------------

TEST(ProxyDocument, CanvasIsCeilingOfSizeOverFactor) {
  struct Case {
    std::uint32_t w, h, f, pw, ph;
  };
  const Case cases[] = {
      {1001, 1000, 2, 501, 500}, {10, 10, 0, 10, 10},  {10, 10, 1, 10, 10},
      {10, 7, 3, 4, 3},          {0, 0, 5, 0, 0},      {5, 5, 2'000'000, 1, 1},
      {kHuge, 1, 2, 2'147'483'648u, 1}, {kHuge, kHuge, kHuge, 1, 1},
      {3'000'000, 1, 2'097'152, 2, 1},
  };
  for (const Case& c : cases) {
    const Document d = Document::create("d", c.w, c.h, ColorMode::Rgb, SampleType::U8);
    const Document p = proxy::proxy_document(d, c.f);
    EXPECT_EQ(p.width, c.pw) << c.w << "x" << c.h << " / " << c.f;
    EXPECT_EQ(p.height, c.ph) << c.w << "x" << c.h << " / " << c.f;
  }
}

TEST(ProxyDocument, HugeFactorSamplesWithCappedStep) {
  constexpr std::int32_t M = 1'048'576;
  Document d = Document::create("d", 3'000'000, 1, ColorMode::Rgb, SampleType::U8);
  Surface s(rgba_format(SampleType::U8));
  s.write_pixel(M, 0, std::vector<float>{1, 0, 0, 1});
  d.layers.push_back(raster("L", s));
  const Document p = proxy::proxy_document(d, 2 * M);
  EXPECT_EQ(p.width, 2u);  // canvas divided by the full factor
  const Surface& r = std::get<LayerContent::Raster>(p.layers[0].content.value);
  EXPECT_EQ(bytes_at(r, 1, 0), bytes_at(s, M, 0));  // pixels sampled every 2^20
}

comps::Artboard board(Rect r) {
  return comps::Artboard{r, comps::ArtboardBackground{comps::ArtboardBackground::White{}}, "p"};
}

Layer artboard_group(Rect r, LayerList children) {
  Layer g = test::group("Board", std::move(children), BlendMode::PassThrough);
  std::get<LayerContent::Group>(g.content.value).artboard = board(r);
  return g;
}

TEST(ProxyDocument, ArtboardCoordinatesTakeTheCeiling) {
  // Oracle: the smallest X with f*X >= c, found by search.
  const auto smallest = [](std::int32_t c, std::uint32_t f) {
    std::int64_t X = -1000;
    while (std::int64_t{f} * X < c) ++X;
    return static_cast<std::int32_t>(X);
  };
  const Rect rects[] = {{-5, 0, 10, 10}, {-8, -9, 7, 1}, {-1, -4, 0, 4}, {0, 0, 1, 1}};
  for (const Rect& r : rects)
    for (std::uint32_t f : {2u, 3u, 4u, 5u, 9u}) {
      Layer inner = artboard_group(r, {});
      Layer outer = test::group("Outer", {});
      std::get<LayerContent::Group>(outer.content.value).children.push_back(inner);
      proxy::shrink_layer(outer, f);
      const auto& in = std::get<LayerContent::Group>(
          std::get<LayerContent::Group>(outer.content.value).children[0].content.value);
      const Rect want{smallest(r.x0, f), smallest(r.y0, f), smallest(r.x1, f),
                      smallest(r.y1, f)};
      EXPECT_EQ(in.artboard->rect, want) << f;
      EXPECT_EQ(in.artboard->preset, "p");
    }
  Layer g = artboard_group(Rect{-5, 0, 10, 10}, {});
  proxy::shrink_layer(g, 4);
  EXPECT_EQ(std::get<LayerContent::Group>(g.content.value).artboard->rect, (Rect{-1, 0, 3, 3}));
  for (std::uint32_t f : {0u, 1u}) {
    Layer h = artboard_group(Rect{-5, 0, 10, 10}, {});
    proxy::shrink_layer(h, f);
    EXPECT_EQ(std::get<LayerContent::Group>(h.content.value).artboard->rect,
              (Rect{-5, 0, 10, 10}));
  }
}

Surface grey_mask_surface(std::uint32_t seed) {
  Surface m = Surface::with_default(PixelFormat{ColorMode::Grayscale, SampleType::U8, false},
                                    std::vector<float>{1.0f});
  std::vector<float> v;
  const Rect r{2, 3, 40, 33};
  auto f = noise(seed);
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) v.push_back(f(x, y)[0]);
  m.write_region(r, v);
  return m;
}

// A document holding every kind of reduced surface, and settings that must not change.
Document full_document() {
  Document d = Document::create("Doc", 45, 37, ColorMode::Rgb, SampleType::U8);
  d.resolution = 300.0f;
  d.guides.horizontal = {10.5, 20.0};

  Layer pixels = raster("Pixels", surface_of(rgba_format(SampleType::U8), Rect{0, 0, 45, 37},
                                             noise(11, 0.3f)));
  LayerMask mask;
  mask.surface = grey_mask_surface(5);
  mask.density = 0.8f;
  mask.feather = 6.0f;
  pixels.mask = mask;
  VectorMask vm;
  vm.enabled = false;
  vm.feather = 2.5f;
  pixels.vector_mask = vm;
  effects::DropShadow shadow;
  shadow.common.enabled = false;
  shadow.distance = 12.0f;
  pixels.effects->items.push_back(shadow);

  Layer fill = Layer::create("Fill", LayerContent(Fill(Fill::Solid{Color{}})));
  fill.fill_cache = FillCache{Fill(Fill::Solid{Color{}}),
                              surface_of(rgba_format(SampleType::U8), Rect{0, 0, 45, 37},
                                         noise(12))};
  TextLayer text;
  text.text = "hi";
  text.cache = surface_of(rgba_format(SampleType::U8), Rect{4, 4, 30, 20}, noise(13));
  ShapeLayer shape;
  shape.cache = surface_of(rgba_format(SampleType::U16), Rect{10, 1, 44, 36}, noise(14));
  SmartObject smart;
  smart.cache = surface_of(rgba_format(SampleType::F32), Rect{-3, -3, 20, 50}, noise(15));
  SmartObject uncached;
  LayerList kids;
  kids.push_back(std::move(fill));
  kids.push_back(Layer::create("Text", LayerContent(std::move(text))));
  kids.push_back(Layer::create("Shape", LayerContent(std::move(shape))));
  kids.push_back(Layer::create("Smart", LayerContent(std::move(smart))));
  kids.push_back(Layer::create("Uncached", LayerContent(std::move(uncached))));
  kids.push_back(Layer::create("Invert", LayerContent(Adjustment{adjust::Invert{}})));
  d.layers.push_back(std::move(pixels));
  d.layers.push_back(artboard_group(Rect{-5, 0, 30, 30}, std::move(kids)));

  AlphaChannel a;
  a.name = "Alpha 1";
  a.surface = grey_mask_surface(21);
  d.channels.push_back(a);
  d.selection = grey_mask_surface(22);
  d.quick_mask = a;
  pattern::Pattern pat;
  pat.name = "P";
  pat.width = 8;
  pat.height = 8;
  pat.surface = surface_of(rgba_format(SampleType::U8), Rect{0, 0, 8, 8}, noise(30));
  d.patterns.push_back(pat);
  return d;
}

const Layer& kid(const Document& d, std::size_t i) {
  return std::get<LayerContent::Group>(d.layers[1].content.value).children[i];
}

template <class C>
const Surface& cache_of(const Layer& l) {
  return *l.content.get<C>().cache;
}

TEST(ProxyDocument, ReducesEveryPixelSurfaceAndKeepsSettings) {
  const Document d = full_document();
  for (std::uint32_t f : {2u, 3u, 5u}) {
    SCOPED_TRACE(::testing::Message() << "factor " << f);
    const Document p = proxy::proxy_document(d, f);
    EXPECT_EQ(p.id, d.id);
    EXPECT_EQ(p.width, (45 + f - 1) / f);
    EXPECT_EQ(p.height, (37 + f - 1) / f);

    // Reduced surfaces.
    expect_point_sampled(std::get<LayerContent::Raster>(d.layers[0].content.value),
                         std::get<LayerContent::Raster>(p.layers[0].content.value), f);
    expect_point_sampled(d.layers[0].mask->surface, p.layers[0].mask->surface, f);
    expect_point_sampled(kid(d, 0).fill_cache->surface, kid(p, 0).fill_cache->surface, f);
    expect_point_sampled(cache_of<TextLayer>(kid(d, 1)), cache_of<TextLayer>(kid(p, 1)), f);
    expect_point_sampled(cache_of<ShapeLayer>(kid(d, 2)), cache_of<ShapeLayer>(kid(p, 2)), f);
    expect_point_sampled(cache_of<SmartObject>(kid(d, 3)), cache_of<SmartObject>(kid(p, 3)), f);
    expect_point_sampled(d.channels[0].surface, p.channels[0].surface, f);
    expect_point_sampled(*d.selection, *p.selection, f);

    // Settings stay in full-size units.
    EXPECT_EQ(p.resolution, 300.0f);
    EXPECT_EQ(p.guides.horizontal, d.guides.horizontal);
    EXPECT_EQ(p.layers[0].mask->density, 0.8f);
    EXPECT_EQ(p.layers[0].mask->feather, 6.0f);
    EXPECT_EQ(p.layers[0].vector_mask, d.layers[0].vector_mask);
    EXPECT_EQ(p.layers[0].effects, d.layers[0].effects);
    EXPECT_EQ(kid(p, 0).content, kid(d, 0).content);
    EXPECT_EQ(kid(p, 0).fill_cache->fill, kid(d, 0).fill_cache->fill);
    EXPECT_EQ(kid(p, 1).content.get<TextLayer>().text, "hi");
    EXPECT_FALSE(kid(p, 4).content.get<SmartObject>().cache.has_value());
    EXPECT_EQ(kid(p, 5).content, kid(d, 5).content);
    EXPECT_EQ(p.patterns, d.patterns);
    EXPECT_EQ(p.patterns[0].surface.tiles.begin()->second.identity(),
              d.patterns[0].surface.tiles.begin()->second.identity());
    EXPECT_EQ(p.channels[0].name, "Alpha 1");
    // Layer identities are kept.
    EXPECT_EQ(p.layers[0].id, d.layers[0].id);
    EXPECT_EQ(kid(p, 3).id, kid(d, 3).id);
  }
}

TEST(ProxyDocument, FactorZeroOrOneIsAnUnchangedCopy) {
  const Document d = full_document();
  for (std::uint32_t f : {0u, 1u}) {
    const Document p = proxy::proxy_document(d, f);
    EXPECT_EQ(p.width, d.width);
    EXPECT_EQ(p.height, d.height);
    EXPECT_EQ(p.layers, d.layers);
    EXPECT_EQ(p.channels, d.channels);
    EXPECT_EQ(p.selection, d.selection);
    // Every counted pixel tile is the very same block.
    std::vector<std::uintptr_t> a, b;
    d.for_each_counted_tile([&](const TileRef& t) { a.push_back(t.identity()); });
    p.for_each_counted_tile([&](const TileRef& t) { b.push_back(t.identity()); });
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
  }
}

TEST(ProxyDocument, SourceDocumentIsNotChanged) {
  const Document d = full_document();
  const Document copy = d;
  Document p = proxy::proxy_document(d, 3);
  // Writing into the proxy's reduced pixels leaves the source alone.
  std::get<LayerContent::Raster>(p.layers[0].content.value)
      .fill_rect(Rect{0, 0, 15, 13}, std::vector<float>{1, 1, 1, 1});
  EXPECT_EQ(d.layers, copy.layers);
  EXPECT_EQ(d.channels, copy.channels);
  EXPECT_EQ(d.selection, copy.selection);
  EXPECT_EQ(d.width, 45u);
}

// ---- Faithfulness -------------------------------------------------------------------

Layer with_effect(effects::Effect fx, bool switch_on = true) {
  Layer l = raster("L", Surface(rgba_format()));
  l.effects->enabled = switch_on;
  l.effects->items.push_back(std::move(fx));
  return l;
}

effects::Effect shadow(bool enabled) {
  effects::DropShadow s;
  s.common.enabled = enabled;
  return s;
}

TEST(ProxyFaithful, Table) {
  struct Case {
    const char* name;
    std::function<Layer()> make;
    bool faithful;
  };
  const auto hidden = [](Layer l) {
    l.visible = false;
    return l;
  };
  const auto vmask = [](bool enabled) {
    Layer l = raster("V", Surface(rgba_format()));
    VectorMask m;
    m.enabled = enabled;
    l.vector_mask = m;
    return l;
  };
  const auto nested = [](Layer l) {
    LayerList inner;
    inner.push_back(std::move(l));
    LayerList outer;
    outer.push_back(test::group("Inner", std::move(inner)));
    Layer g = test::group("Outer", std::move(outer));
    g.visible = false;
    return g;
  };
  const std::vector<Case> cases = {
      {"plain raster", [] { return raster("L", Surface(rgba_format())); }, true},
      {"hidden layer with enabled drop shadow",
       [&] { return hidden(with_effect(shadow(true))); }, false},
      {"disabled drop shadow", [] { return with_effect(shadow(false)); }, true},
      {"effects switched off", [] { return with_effect(shadow(true), false); }, true},
      {"enabled bevel in a hidden nested group",
       [&] {
         effects::BevelEmboss b;
         b.enabled = true;
         return nested(with_effect(b));
       },
       false},
      {"disabled and enabled effects together",
       [] {
         Layer l = with_effect(shadow(false));
         effects::Stroke s;
         s.common.enabled = true;
         l.effects->items.push_back(s);
         return l;
       },
       false},
      {"enabled vector mask", [&] { return vmask(true); }, false},
      {"enabled vector mask nested", [&] { return nested(vmask(true)); }, false},
      {"disabled vector mask", [&] { return vmask(false); }, true},
      {"feathered layer mask",
       [] {
         Layer l = raster("M", Surface(rgba_format()));
         LayerMask m;
         m.feather = 25.0f;
         l.mask = m;
         return l;
       },
       true},
  };
  for (const Case& c : cases) {
    Document d = Document::create("d", 10, 10, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(raster("Bottom", Surface(rgba_format())));
    d.layers.push_back(c.make());
    EXPECT_EQ(proxy::proxy_faithful(d), c.faithful) << c.name;
  }
  EXPECT_TRUE(proxy::proxy_faithful(Document::create("e", 1, 1, ColorMode::Rgb, SampleType::U8)));
}

// ---- Rendering ----------------------------------------------------------------------

// A faithful document whose composite is computed pixel by pixel: pixel layers of several
// depths, an unfeathered layer mask with density, a multiply group at partial opacity, a
// clipped layer and an artboard reaching off canvas. Its proxy must render exactly the
// full render's pixels at the sample positions.
Document faithful_document(SampleType depth) {
  Document d = Document::create("R", 53, 41, ColorMode::Rgb, depth);
  d.layers.push_back(raster("Background", surface_of(rgba_format(depth), Rect{0, 0, 53, 41},
                                                     noise(40, 1.0f))));
  Layer top = raster("Masked", surface_of(rgba_format(SampleType::U8), Rect{-4, 5, 48, 39},
                                          noise(41, 0.1f)));
  LayerMask m;
  m.surface = grey_mask_surface(42);
  m.density = 0.7f;
  top.mask = m;
  Layer clipped = raster("Clipped", surface_of(rgba_format(SampleType::U16),
                                               Rect{0, 0, 53, 20}, noise(43)));
  clipped.clipped = true;
  clipped.blend = BlendMode::Screen;
  LayerList kids;
  kids.push_back(raster("In", surface_of(rgba_format(SampleType::F32), Rect{3, 3, 50, 38},
                                         noise(44, 0.5f))));
  Layer g = test::group("Multiply", std::move(kids), BlendMode::Multiply);
  g.opacity = 0.6f;
  LayerList board_kids;
  board_kids.push_back(raster("OnBoard", surface_of(rgba_format(SampleType::U8),
                                                    Rect{-10, 20, 30, 45}, noise(45))));
  d.layers.push_back(std::move(top));
  d.layers.push_back(std::move(clipped));
  d.layers.push_back(std::move(g));
  d.layers.push_back(artboard_group(Rect{-7, 22, 26, 39}, std::move(board_kids)));
  return d;
}

TEST(ProxyRender, ProxyRenderEqualsFullRenderAtSamplePositions) {
  for (SampleType depth : {SampleType::U8, SampleType::F32}) {
    const auto doc = std::make_shared<const Document>(faithful_document(depth));
    ASSERT_TRUE(proxy::proxy_faithful(*doc));
    const auto full = flatten(doc);
    ASSERT_TRUE(full.has_value());
    for (std::uint32_t f : {2u, 3u, 4u, 7u}) {
      SCOPED_TRACE(::testing::Message() << "depth " << static_cast<int>(depth) << " factor " << f);
      const auto p = std::make_shared<const Document>(proxy::proxy_document(*doc, f));
      const auto small = flatten(p);
      ASSERT_TRUE(small.has_value());
      ASSERT_EQ(small->rect, (Rect{0, 0, static_cast<std::int32_t>(p->width),
                                   static_cast<std::int32_t>(p->height)}));
      for (std::int32_t Y = 0; Y < small->rect.y1; ++Y)
        for (std::int32_t X = 0; X < small->rect.x1; ++X)
          ASSERT_EQ(small->at(X, Y), full->at(static_cast<std::int32_t>(f) * X,
                                              static_cast<std::int32_t>(f) * Y))
              << X << ", " << Y;
    }
  }
}

TEST(ProxyRender, LargeThumbnailsRenderTheProxy) {
  // 6000 x 4000 with opaque red only in the columns x = 11k over the top rows. The
  // thumbnail (256 x 171) comes from the proxy of factor 11, whose every pixel samples
  // such a column, so its top row is opaque red; the full document would average the
  // columns to an alpha of about 1/11.
  Document d = Document::create("Big", 6000, 4000, ColorMode::Rgb, SampleType::U8);
  Surface s(rgba_format(SampleType::U8));
  for (std::int32_t x = 0; x < 6000; x += 11)
    s.fill_rect(Rect{x, 0, x + 1, 256}, std::vector<float>{1, 0, 0, 1});
  d.layers.push_back(raster("Stripes", std::move(s)));
  const auto t = thumbnail_buffer(std::make_shared<const Document>(std::move(d)), 256);
  ASSERT_TRUE(t.has_value());
  ASSERT_EQ(t->rect, (Rect{0, 0, 256, 171}));
  for (std::int32_t x = 0; x < 256; ++x) EXPECT_EQ(t->at(x, 0), (Px{1, 0, 0, 1})) << x;
  EXPECT_EQ(t->at(100, 170), (Px{0, 0, 0, 0}));
}

}  // namespace
}  // namespace brevanto
