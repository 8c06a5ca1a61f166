#include "compose/flatten/flatten.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <span>
#include <vector>

#include "color/convert.hpp"
#include "compose_test_util.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"

namespace brevanto {
namespace flatten_test {
using test::noise;
using test::raster;
using test::rgba_format;
using test::solid;
using test::surface_of;

std::shared_ptr<const Document> doc_with(std::uint32_t w, std::uint32_t h, LayerList layers,
                                         ColorMode mode = ColorMode::Rgb,
                                         SampleType depth = SampleType::F32) {
  Document d = Document::create("t", w, h, mode, depth);
  d.layers = std::move(layers);
  return std::make_shared<const Document>(std::move(d));
}

Buffer full_render(const std::shared_ptr<const Document>& doc) {
  auto b = flatten(doc);
  EXPECT_TRUE(b.has_value());
  return b ? *b : Buffer{};
}

// ---- Band rule ------------------------------------------------------------------------

TEST(BandRows, FollowTheRule) {
  struct Case {
    std::int64_t width;
    std::int64_t rows;
  };
  const Case cases[] = {
      {10'000, 1'024}, {1'000, 8'448}, {0, 8'388'608}, {1, 8'388'608}, {32'768, 256},
      {32'769, 256},   {4'194'305, 256}, {8'388'608, 256}, {8'388'609, 256}, {3, 2'796'288},
  };
  for (const Case& c : cases) {
    // floor(8 Mi / width) rounded up to a multiple of 256, never below 256.
    const std::int64_t w = std::max<std::int64_t>(c.width, 1);
    const std::int64_t q = 8'388'608 / w;
    const std::int64_t oracle = std::max<std::int64_t>(256, ((q + 255) / 256) * 256);
    EXPECT_EQ(oracle, c.rows) << c.width;
    EXPECT_EQ(band_rows(c.width), c.rows) << c.width;
  }
}

// ---- Flattened surfaces ---------------------------------------------------------------

// The expected stored sample for a float value in a sample type (encode, then decode).
float stored(float v, SampleType st) {
  if (st == SampleType::F32) return v;
  const float top = st == SampleType::U8 ? 255.0f : 65535.0f;
  const float c = std::isnan(v) ? 0.0f : std::min(std::max(v, 0.0f), 1.0f);
  return std::floor(c * top + 0.5f) / top;
}

// The channels of target mode for one composite pixel, from the conversion rules.
std::vector<float> expected_channels(ColorMode mode, const Px& p) {
  const float r = p[0], g = p[1], b = p[2];
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
      return {0.299f * r + 0.587f * g + 0.114f * b};
    case ColorMode::Cmyk: {
      const auto k = rgb_to_cmyk(r, g, b);
      return {k[0], k[1], k[2], k[3]};
    }
    case ColorMode::Lab: {
      const auto lab = srgb_to_lab(r, g, b);
      return {lab[0] / 100.0f, (lab[1] + 128.0f) / 255.0f, (lab[2] + 128.0f) / 255.0f};
    }
    default:
      return {r, g, b};
  }
}

TEST(FlattenToSurface, EveryModeDepthAlphaAndBackground) {
  const Rect content{1, 0, 6, 3};
  const auto doc = doc_with(7, 4, {raster("a", surface_of(rgba_format(), content, noise(7, 0.0f)))});
  const Buffer composite = full_render(doc);
  const ColorMode modes[] = {ColorMode::Bitmap, ColorMode::Grayscale, ColorMode::Indexed,
                             ColorMode::Rgb,    ColorMode::Cmyk,      ColorMode::Lab,
                             ColorMode::Multichannel, ColorMode::Duotone};
  const std::optional<std::array<float, 3>> backgrounds[] = {std::nullopt,
                                                             std::array<float, 3>{0.2f, 0.5f, 0.9f}};
  for (ColorMode mode : modes)
    for (SampleType st : {SampleType::U8, SampleType::U16, SampleType::F32})
      for (bool alpha : {false, true})
        for (const auto& bg : backgrounds) {
          const PixelFormat f{mode, st, alpha};
          SCOPED_TRACE(to_string(f) + (bg ? " over background" : ""));
          auto s = flatten_to_surface(doc, f, bg);
          ASSERT_TRUE(s.has_value());
          EXPECT_EQ(s->format, f);
          for (std::int32_t y = 0; y < 4; ++y)
            for (std::int32_t x = 0; x < 7; ++x) {
              Px p = composite.at(x, y);
              if (bg) {
                const float a = p[3];
                p = {a * p[0] + (1.0f - a) * (*bg)[0], a * p[1] + (1.0f - a) * (*bg)[1],
                     a * p[2] + (1.0f - a) * (*bg)[2], 1.0f};
              }
              std::vector<float> want = expected_channels(mode, p);
              if (alpha) want.push_back(p[3]);
              std::vector<float> got(f.channels());
              s->read_pixel(x, y, got);
              for (std::size_t i = 0; i < want.size(); ++i)
                ASSERT_EQ(got[i], stored(want[i], st)) << x << "," << y << " channel " << i;
            }
        }
}

TEST(FlattenToSurface, EmptyCanvasGivesEmptySurface) {
  const PixelFormat f{ColorMode::Lab, SampleType::U16, true};
  auto s = flatten_to_surface(doc_with(0, 0, {}), f, std::array<float, 3>{1, 1, 1});
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->format, f);
  EXPECT_TRUE(s->tiles.empty());
  EXPECT_EQ(s->default_, std::vector<std::uint8_t>(f.bytes_per_pixel(), 0));
}

TEST(FlattenToSurface, TransparentDocumentPrunesOnlyWhenZeroConverts) {
  const auto doc = doc_with(300, 20, {});
  struct Case {
    ColorMode mode;
    bool tiles_left;
  };
  for (const Case c : {Case{ColorMode::Grayscale, false}, Case{ColorMode::Rgb, false},
                       Case{ColorMode::Lab, true}, Case{ColorMode::Cmyk, true}}) {
    auto s = flatten_to_surface(doc, PixelFormat{c.mode, SampleType::U8, true}, std::nullopt);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(!s->tiles.empty(), c.tiles_left) << to_string(c.mode);
  }
}

TEST(FlattenToSurface, KnownValues) {
  const auto red = doc_with(2, 2, {raster("r", surface_of(rgba_format(), {0, 0, 2, 2}, solid({1, 0, 0, 1})))});
  auto g = flatten_to_surface(red, PixelFormat{ColorMode::Grayscale, SampleType::F32, false}, std::nullopt);
  ASSERT_TRUE(g.has_value());
  float v = 0;
  g->read_pixel(1, 1, std::span<float>(&v, 1));
  EXPECT_FLOAT_EQ(v, 0.299f);

  const auto white = doc_with(2, 2, {raster("w", surface_of(rgba_format(), {0, 0, 2, 2}, solid({1, 1, 1, 1})))});
  auto lab = flatten_to_surface(white, PixelFormat{ColorMode::Lab, SampleType::F32, true}, std::nullopt);
  ASSERT_TRUE(lab.has_value());
  std::array<float, 4> l{};
  lab->read_pixel(0, 0, l);
  EXPECT_NEAR(l[0], 1.0f, 1e-4);
  EXPECT_NEAR(l[1], 128.0f / 255.0f, 1e-3);
  EXPECT_NEAR(l[2], 128.0f / 255.0f, 1e-3);
  EXPECT_EQ(l[3], 1.0f);
}

// Two bands (a band of this width holds 256 rows): the rows on both sides of the band
// boundary match a single render of them.
TEST(FlattenToSurface, BandsMatchASingleRender) {
  constexpr std::uint32_t W = 32'769, H = 260;
  ASSERT_EQ(band_rows(W), 256);
  const Rect content{32'700, 250, 32'769, 260};
  const auto doc = doc_with(W, H, {raster("a", surface_of(rgba_format(), content, noise(3, 0.1f)))});
  const PixelFormat f{ColorMode::Rgb, SampleType::F32, true};
  auto s = flatten_to_surface(doc, f, std::nullopt);
  ASSERT_TRUE(s.has_value());
  auto single = render_tiled(doc, content, 256);
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(s->content_bounds(), content);
  const std::vector<float> got = s->read_region(content);
  std::size_t i = 0;
  for (const Px& p : single->pixels)
    for (float v : p) ASSERT_EQ(got[i++], v);
}

// The tiles a surface stores.
std::set<TileCoord> stored_tiles(const Surface& s) {
  std::set<TileCoord> out;
  for (const auto& [c, t] : s.tiles) out.insert(c);
  return out;
}

// Tiles are written on the calling thread only, so a flatten that succeeds while that
// thread may allocate at most N tile blocks has never held more than N tiles. A canvas
// with nothing on it holds none at any moment.
TEST(FlattenToSurface, EmptyCanvasNeverHoldsATile) {
  const auto doc = doc_with(1'500, 1'100, {});
  for (const PixelFormat f : {PixelFormat{ColorMode::Rgb, SampleType::U8, true},
                              PixelFormat{ColorMode::Grayscale, SampleType::F32, false}}) {
    SCOPED_TRACE(to_string(f));
    const detail::FailPixelAllocations no_tiles(0);
    auto s = flatten_to_surface(doc, f, std::nullopt);
    ASSERT_TRUE(s.has_value()) << s.error().message();
    EXPECT_TRUE(s->tiles.empty());
  }
}

// A little content far from the origin, across a tile corner in the last rows of the
// canvas: exactly its four tiles are stored, each allocated once, and its pixels are the
// composite's. With room for one block fewer the flatten is refused.
TEST(FlattenToSurface, DistantContentKeepsOnlyItsTiles) {
  const Rect content{1'275, 1'020, 1'285, 1'030};  // tiles 4..5 by 3..4
  const auto doc = doc_with(1'500, 1'100, {raster("a", surface_of(rgba_format(), content, noise(8, 0.2f)))});
  const PixelFormat f{ColorMode::Rgb, SampleType::F32, true};
  {
    const detail::FailPixelAllocations four(4);
    auto s = flatten_to_surface(doc, f, std::nullopt);
    ASSERT_TRUE(s.has_value()) << s.error().message();
    EXPECT_EQ(stored_tiles(*s), (std::set<TileCoord>{{4, 3}, {5, 3}, {4, 4}, {5, 4}}));
    EXPECT_EQ(s->content_bounds(), content);
    auto single = render_tiled(doc, content, 256);
    ASSERT_TRUE(single.has_value());
    const std::vector<float> got = s->read_region(content);
    std::size_t i = 0;
    for (const Px& p : single->pixels)
      for (float v : p) ASSERT_EQ(got[i++], v);
  }
  {
    const detail::FailPixelAllocations three(3);
    auto s = flatten_to_surface(doc, f, std::nullopt);
    ASSERT_FALSE(s.has_value());
    const std::uint64_t tile_bytes = kTilePixels * f.bytes_per_pixel();
    EXPECT_EQ(s.error(), (RenderError{RenderError::Kind::OutOfMemory, tile_bytes}));
    EXPECT_EQ(s.error().message(), "not enough memory to render (" + std::to_string(tile_bytes) + " bytes)");
  }
}

// A stand-in colour engine whose document space is easy to tell from the built-in
// conversions: to sRGB and back are fixed affine maps.
class StandInTransform final : public ColorTransform {
 public:
  explicit StandInTransform(bool to_srgb) : to_srgb_(to_srgb) {}
  void eval_fast(std::span<const float> in, std::span<float> out) const override {
    if (to_srgb_) {
      for (int i = 0; i < 3; ++i) out[i] = 1.0f - 0.5f * in[i] - 0.25f * in[3];
    } else {
      for (int i = 0; i < 3; ++i) out[i] = 0.75f * (1.0f - in[i]);
      out[3] = 0.125f;
    }
  }

 private:
  bool to_srgb_;
};

class StandInEngine final : public CmykEngine {
 public:
  std::shared_ptr<const ColorTransform> builtin_transform(bool) const override { return nullptr; }
  std::shared_ptr<const CmykSpace> build_space(std::span<const std::uint8_t> icc) const override {
    if (icc.size() != 4) return nullptr;
    auto s = std::make_shared<CmykSpace>();
    s->to_srgb = std::make_shared<StandInTransform>(true);
    s->from_srgb = std::make_shared<StandInTransform>(false);
    s->profile_hash = 7;
    return s;
  }
};

struct EngineScope {
  explicit EngineScope(const CmykEngine* e) : previous(set_cmyk_engine(e)) {}
  ~EngineScope() { set_cmyk_engine(previous); }
  const CmykEngine* previous;
};

// A CMYK document with its own profile flattens back to CMYK through that profile, on
// the calling thread and whatever space the caller had installed; the caller's space is
// back afterwards.
TEST(FlattenToSurface, CmykDocumentUsesItsOwnSpace) {
  StandInEngine engine;
  const EngineScope scope(&engine);
  const PixelFormat cmyk{ColorMode::Cmyk, SampleType::F32, true};
  Surface inks(cmyk);
  const std::array<float, 5> ink{0.2f, 0.4f, 0.6f, 0.1f, 1.0f};
  std::vector<float> samples;
  for (int i = 0; i < 6; ++i) samples.insert(samples.end(), ink.begin(), ink.end());
  inks.write_region({0, 0, 3, 2}, samples);
  Document d = Document::create("c", 3, 2, ColorMode::Cmyk, SampleType::F32);
  d.icc_profile = make_shared_bytes({1, 2, 3, 4});
  d.layers.push_back(raster("inks", std::move(inks)));
  const auto doc = std::make_shared<const Document>(std::move(d));

  // Oracle: through the stand-in maps written out here.
  std::array<float, 3> rgb{};
  for (int i = 0; i < 3; ++i) rgb[static_cast<std::size_t>(i)] = 1.0f - 0.5f * ink[static_cast<std::size_t>(i)] - 0.25f * ink[3];
  const std::array<float, 4> want{0.75f * (1.0f - rgb[0]), 0.75f * (1.0f - rgb[1]),
                                  0.75f * (1.0f - rgb[2]), 0.125f};

  // The caller has some other space installed.
  auto other = std::make_shared<CmykSpace>();
  other->to_srgb = std::make_shared<StandInTransform>(true);
  struct Zero final : ColorTransform {
    void eval_fast(std::span<const float>, std::span<float> out) const override {
      for (float& v : out) v = 0.0f;
    }
  };
  other->from_srgb = std::make_shared<Zero>();
  std::shared_ptr<const CmykSpace> other_c = other;
  const Restore caller = install_cmyk_space(other_c);

  auto s = flatten_to_surface(doc, cmyk, std::nullopt);
  ASSERT_TRUE(s.has_value());
  std::array<float, 5> got{};
  s->read_pixel(2, 1, got);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << i;
  EXPECT_EQ(got[4], 1.0f);
  EXPECT_EQ(current_cmyk_space(), other_c);
}

// ---- Reduced renders ------------------------------------------------------------------

// Alpha-weighted block means in double precision over boxes from the mapping rule.
std::vector<std::array<double, 4>> block_means(const Buffer& full, const Rect& src, std::uint64_t K,
                                               std::uint64_t I) {
  const std::uint64_t n = static_cast<std::uint64_t>(src.width());
  const std::uint64_t c = static_cast<std::uint64_t>(src.height());
  std::vector<std::array<double, 4>> out;
  for (std::uint64_t v = 0; v < I; ++v)
    for (std::uint64_t u = 0; u < K; ++u) {
      const std::uint64_t x0 = n * u / K, x1 = n * (u + 1) / K;
      const std::uint64_t y0 = c * v / I, y1 = c * (v + 1) / I;
      double sr = 0, sg = 0, sb = 0, sa = 0;
      for (std::uint64_t y = y0; y < y1; ++y)
        for (std::uint64_t x = x0; x < x1; ++x) {
          const Px& p = full.at(src.x0 + static_cast<std::int32_t>(x), src.y0 + static_cast<std::int32_t>(y));
          sr += double{p[0]} * p[3];
          sg += double{p[1]} * p[3];
          sb += double{p[2]} * p[3];
          sa += p[3];
        }
      const double area = static_cast<double>((x1 - x0) * (y1 - y0));
      if (sa > 0)
        out.push_back({sr / sa, sg / sa, sb / sa, sa / area});
      else
        out.push_back({0, 0, 0, 0});
    }
  return out;
}

TEST(RenderReduced, MatchesBlockMeans) {
  // Some fully transparent areas (alpha 0 at the noise's low end, and outside content).
  const auto doc = doc_with(41, 29, {raster("a", surface_of(rgba_format(), {3, 2, 37, 27}, noise(11, 0.0f)))});
  const Buffer full = full_render(doc);
  struct Case {
    Rect src;
    std::uint32_t K, I;
  };
  const Case cases[] = {
      {{0, 0, 41, 29}, 5, 4},  {{0, 0, 41, 29}, 40, 29}, {{0, 0, 41, 29}, 1, 1},
      {{0, 0, 41, 29}, 13, 7}, {{2, 3, 40, 20}, 6, 17},  {{5, 5, 9, 9}, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.K << "x" << c.I);
    auto r = render_reduced_in_bands(doc, c.src, c.K, c.I, std::nullopt);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->rect, (Rect{0, 0, static_cast<std::int32_t>(c.K), static_cast<std::int32_t>(c.I)}));
    const auto want = block_means(full, c.src, c.K, c.I);
    ASSERT_EQ(r->pixels.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
      for (std::size_t k = 0; k < 4; ++k)
        ASSERT_NEAR(r->pixels[i][k], want[i][k], 1e-5) << i << " " << k;
  }
}

// Asserts that `got` holds `want`'s bits, pixel for pixel.
void expect_same_bits(std::span<const Px> got, std::span<const Px> want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
    ASSERT_EQ(std::memcmp(got[i].data(), want[i].data(), sizeof(Px)), 0)
        << i << ": " << got[i][0] << " " << got[i][3] << " want " << want[i][0] << " " << want[i][3];
}

// The reduction in float, summed as the rule says: over the box's source rows in order,
// each row's columns in order, colour times alpha and alpha; then colour / alpha and
// alpha / area, or all zero when the summed alpha is not above 0. The reduced render must
// give these bits, whatever route it takes.
std::vector<Px> summed_means(const Buffer& full, const Rect& src, std::uint64_t K, std::uint64_t I) {
  const std::uint64_t n = static_cast<std::uint64_t>(src.width());
  const std::uint64_t c = static_cast<std::uint64_t>(src.height());
  std::vector<Px> out;
  for (std::uint64_t v = 0; v < I; ++v)
    for (std::uint64_t u = 0; u < K; ++u) {
      const std::uint64_t x0 = n * u / K, x1 = n * (u + 1) / K;
      const std::uint64_t y0 = c * v / I, y1 = c * (v + 1) / I;
      Px o{0.0f, 0.0f, 0.0f, 0.0f};
      for (std::uint64_t y = y0; y < y1; ++y)
        for (std::uint64_t x = x0; x < x1; ++x) {
          const Px& p = full.at(src.x0 + static_cast<std::int32_t>(x), src.y0 + static_cast<std::int32_t>(y));
          const float a = p[3];
          o[0] = o[0] + p[0] * a;
          o[1] = o[1] + p[1] * a;
          o[2] = o[2] + p[2] * a;
          o[3] = o[3] + a;
        }
      const float A = o[3];
      const float area = static_cast<float>((x1 - x0) * (y1 - y0));
      out.push_back(A > 0.0f ? Px{o[0] / A, o[1] / A, o[2] / A, A / area} : Px{0.0f, 0.0f, 0.0f, 0.0f});
    }
  return out;
}

TEST(RenderReduced, SumsInSourceOrderBitForBit) {
  // Float layers, the upper one with alphas down to below 0, and transparent areas:
  // a change in the order or the form of the sums shows in the low bits.
  const auto doc = doc_with(67, 45, {raster("under", surface_of(rgba_format(), {0, 0, 40, 45}, noise(3, 0.0f))),
                                     raster("over", surface_of(rgba_format(), {5, 2, 67, 41}, noise(17, -0.5f)))});
  const Buffer full = full_render(doc);
  struct Case {
    Rect src;
    std::uint32_t K, I;
  };
  const Case cases[] = {
      {{0, 0, 67, 45}, 33, 22}, {{0, 0, 67, 45}, 34, 23}, {{0, 0, 67, 45}, 16, 11}, {{0, 0, 67, 45}, 7, 45},
      {{3, 1, 66, 44}, 21, 9},  {{0, 0, 67, 45}, 1, 1},   {{0, 0, 67, 45}, 66, 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.K << "x" << c.I);
    auto r = render_reduced_in_bands(doc, c.src, c.K, c.I, std::nullopt);
    ASSERT_TRUE(r.has_value());
    expect_same_bits(r->pixels, summed_means(full, c.src, c.K, c.I));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Whole factors that divide the 256-pixel tiles (2, 4, 1 x 2, 8) over several tiles,
// with a source and a wanted area that start away from the canvas's corner: the same bits
// as the summed means, and a crop of the whole reduction.
TEST(RenderReduced, WholeFactorsOverTilesBitForBit) {
  const auto doc = doc_with(700, 530, {raster("under", surface_of(rgba_format(), {0, 0, 500, 530}, noise(23, 0.0f))),
                                       raster("over", surface_of(rgba_format(), {40, 20, 700, 400}, noise(29, 0.3f)))});
  const Buffer full = full_render(doc);
  struct Case {
    Rect src;
    std::uint32_t K, I;
  };
  const Case cases[] = {
      {{0, 0, 700, 530}, 350, 265}, {{0, 0, 700, 528}, 175, 132}, {{0, 0, 700, 530}, 700, 265},
      {{4, 2, 692, 530}, 86, 66},   {{3, 1, 699, 529}, 348, 264},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.K << "x" << c.I);
    auto r = render_reduced_in_bands(doc, c.src, c.K, c.I, std::nullopt);
    ASSERT_TRUE(r.has_value());
    expect_same_bits(r->pixels, summed_means(full, c.src, c.K, c.I));
    if (::testing::Test::HasFatalFailure()) return;
    const Rect wanted{c.src.x0 + 130, c.src.y0 + 70, c.src.x0 + 451, c.src.y0 + 333};
    auto part = render_reduced_in_bands(doc, c.src, c.K, c.I, wanted);
    ASSERT_TRUE(part.has_value());
    EXPECT_FALSE(part->rect.is_empty());
    EXPECT_TRUE(test::same_bits(*part, test::crop(*r, part->rect)));
  }
}

TEST(RenderReduced, SmallCases) {
  // 3 x 1 to 2 x 1: column 0 is source column 0, column 1 averages columns 1 and 2.
  Surface s(rgba_format());
  s.write_region({0, 0, 3, 1}, std::vector<float>{0.5f, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0.5f});
  const auto doc = doc_with(3, 1, {raster("a", s)});
  auto r = render_reduced_in_bands(doc, {0, 0, 3, 1}, 2, 1, std::nullopt);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->pixels[0], (Px{0.5f, 0, 0, 1}));
  EXPECT_FLOAT_EQ(r->pixels[1][1], 1.0f / 1.5f);
  EXPECT_FLOAT_EQ(r->pixels[1][2], 0.5f / 1.5f);
  EXPECT_FLOAT_EQ(r->pixels[1][3], 0.75f);

  // One opaque red pixel out of a 2 x 2 box; a fully transparent box.
  const auto one = doc_with(4, 2, {raster("a", surface_of(rgba_format(), {1, 1, 2, 2}, solid({1, 0, 0, 1})))});
  auto q = render_reduced_in_bands(one, {0, 0, 4, 2}, 2, 1, std::nullopt);
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(q->pixels[0], (Px{1, 0, 0, 0.25f}));
  EXPECT_EQ(q->pixels[1], (Px{0, 0, 0, 0}));

  // Output sizes are clamped to 1 .. source side.
  auto big = render_reduced_in_bands(one, {0, 0, 4, 2}, 0, 99, std::nullopt);
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->rect, (Rect{0, 0, 1, 2}));

  // Empty sources.
  auto e1 = render_reduced_in_bands(one, {3, 3, 3, 9}, 5, 6, std::nullopt);
  ASSERT_TRUE(e1.has_value());
  // No source columns: one output column; the rows clamp to the source's six.
  EXPECT_EQ(e1->rect, (Rect{0, 0, 1, 6}));
  EXPECT_EQ(e1->pixels, (std::vector<Px>(6, Px{0, 0, 0, 0})));
  auto e2 = render_reduced_in_bands(one, {3, 3, 3, 9}, 5, 6, Rect{0, 0, 1, 1});
  ASSERT_TRUE(e2.has_value());
  EXPECT_EQ(e2->rect, Rect{});
  EXPECT_TRUE(e2->pixels.empty());
  // A wanted area outside the source.
  auto e3 = render_reduced_in_bands(one, {0, 0, 4, 2}, 2, 1, Rect{10, 10, 12, 12});
  ASSERT_TRUE(e3.has_value());
  EXPECT_EQ(e3->rect, Rect{});
}

TEST(RenderReduced, WantedAreaIsACropOfTheWhole) {
  const auto doc = doc_with(50, 40, {raster("a", surface_of(rgba_format(), {0, 0, 50, 40}, noise(5, 0.2f)))});
  const Rect src{1, 2, 50, 39};
  auto whole = render_reduced_in_bands(doc, src, 9, 8, std::nullopt);
  ASSERT_TRUE(whole.has_value());
  struct Case {
    Rect wanted;
    Rect out;  // from the covering rule, worked out by hand: n = 49, K = 9; c = 37, I = 8
  };
  const Case cases[] = {
      // Source columns 10..19 relative 9..18: covers floor((9*10-1)/49)=1 .. floor((9*19-1)/49)=3.
      {{10, 12, 20, 13}, {1, 2, 4, 3}},
      {{0, 0, 100, 100}, {0, 0, 9, 8}},
      {{49, 38, 60, 60}, {8, 7, 9, 8}},
  };
  for (const Case& c : cases) {
    auto sub = render_reduced_in_bands(doc, src, 9, 8, c.wanted);
    ASSERT_TRUE(sub.has_value());
    EXPECT_EQ(sub->rect, c.out);
    EXPECT_TRUE(test::same_bits(*sub, test::crop(*whole, c.out)));
  }
}

TEST(RenderReduced, UnreducedIsThePlainRenderMoved) {
  const auto doc = doc_with(30, 20, {raster("a", surface_of(rgba_format(), {0, 0, 30, 20}, noise(9, 0.0f)))});
  const Rect src{4, 3, 30, 20};
  auto r = render_reduced_in_bands(doc, src, 26, 17, Rect{10, 5, 12, 9});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->rect, (Rect{6, 2, 8, 6}));
  auto plain = render_tiled(doc, {10, 5, 12, 9}, 256);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(r->pixels, plain->pixels);
}

// An output row whose box straddles the band boundary (row 256 for this width): the
// whole render (two bands) and a render of only that output row (one band) agree bit
// for bit.
TEST(RenderReduced, BandsGiveTheSameResultAsASingleRender) {
  constexpr std::uint32_t W = 32'769, H = 300;
  ASSERT_EQ(band_rows(W), 256);
  const auto doc = doc_with(W, H, {raster("a", surface_of(rgba_format(), {0, 240, 700, 270}, noise(4, 0.0f)))});
  auto whole = render_reduced_in_bands(doc, {0, 0, 32'769, 300}, 1000, 30, std::nullopt);
  ASSERT_TRUE(whole.has_value());
  // Output row 25 covers source rows 250..259.
  auto row = render_reduced_in_bands(doc, {0, 0, 32'769, 300}, 1000, 30, Rect{0, 250, 32'769, 260});
  ASSERT_TRUE(row.has_value());
  ASSERT_EQ(row->rect, (Rect{0, 25, 1000, 26}));
  EXPECT_TRUE(test::same_bits(*row, test::crop(*whole, row->rect)));
  // And it is not trivially empty.
  EXPECT_GT(row->at(3, 25)[3], 0.0f);
}

// A render that fails is reported as the failure, never as a blank result.
TEST(FlattenErrors, RenderFailuresPropagate) {
  Layer inner = raster("deep", surface_of(rgba_format(), {0, 0, 2, 2}, solid({1, 1, 1, 1})));
  for (std::size_t i = 0; i <= kMaxGroupDepth; ++i) inner = test::group("g", {inner});
  const auto doc = doc_with(300, 300, {inner});
  const RenderError deep{RenderError::Kind::TooDeep, 0};
  auto s = flatten_to_surface(doc, PixelFormat{ColorMode::Rgb, SampleType::U8, true}, std::nullopt);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error(), deep);
  auto r = render_reduced_in_bands(doc, {0, 0, 300, 300}, 7, 7, std::nullopt);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), deep);
  auto t = thumbnail(doc, 16);
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error(), deep);
}

// ---- Thumbnails -----------------------------------------------------------------------

TEST(Thumbnail, SizeRule) {
  struct Case {
    std::uint32_t w, h, m;
    ThumbnailPlan plan;
  };
  const Case cases[] = {
      {4000, 3000, 256, {256, 192, 7}},
      {100, 50, 256, {100, 50, 0}},
      {6000, 4000, 256, {256, 171, 11}},
      {0, 0, 256, {1, 1, 0}},
      {0, 10, 5, {1, 5, 1}},
      {3, 1000, 10, {1, 10, 50}},   // 0.03 rounds to 0, at least 1
      {5, 10, 5, {3, 5, 1}},        // 2.5 rounds away from zero
      {100, 100, 0, {1, 1, 50}},    // max(M, 1) in the factor
      {4'294'967'295u, 1, 4'294'967'295u, {4'294'967'295u, 1, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(thumbnail_plan(c.w, c.h, c.m), c.plan) << c.w << "x" << c.h << " max " << c.m;
}

TEST(Thumbnail, SmallDocumentRendersReduced) {
  const auto doc = doc_with(40, 20, {raster("a", surface_of(rgba_format(), {0, 0, 40, 20}, noise(2, 0.5f)))});
  auto t = thumbnail_buffer(doc, 10);
  ASSERT_TRUE(t.has_value());
  auto r = render_reduced_in_bands(doc, {0, 0, 40, 20}, 10, 5, std::nullopt);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(test::same_bits(*t, *r));
  auto bytes = thumbnail(doc, 10);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->width, 10u);
  EXPECT_EQ(bytes->height, 5u);
  EXPECT_EQ(bytes->bytes, r->to_rgba8().bytes);
}

// Opaque green columns at x = step * k over rows [y0, y0 + 256) of a layer `width` wide.
// A proxy of factor `step` samples exactly these columns, so a thumbnail drawn from it
// is opaque green over those rows; the full document averages them to an alpha of about
// 1 / step.
Layer stripes(std::int32_t step, std::int32_t width, std::int32_t y0) {
  Surface s(rgba_format(SampleType::U8));
  for (std::int32_t x = 0; x < width; x += step)
    s.fill_rect(Rect{x, y0, x + 1, y0 + 256}, std::vector<float>{0, 1, 0, 1});
  return raster("stripes", std::move(s));
}

TEST(Thumbnail, LargeFaithfulDocumentUsesProxy) {
  EXPECT_EQ(thumbnail_plan(6000, 4000, 256).proxy_factor, 11u);
  // Thumbnail row 100 comes from document rows 2332..2343, inside the striped band.
  const auto big = doc_with(6000, 4000, {stripes(11, 6000, 2304)});
  auto t = thumbnail_buffer(big, 256);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->rect, (Rect{0, 0, 256, 171}));
  EXPECT_EQ(t->at(100, 100), (Px{0, 1, 0, 1}));  // drawn from the proxy of factor 11

  // Unfaithful (an enabled vector mask): the full document, no proxy made, so the
  // stripes of the top rows average out.
  Layer masked = raster("masked", Surface(rgba_format()));
  masked.vector_mask = VectorMask{};
  ASSERT_TRUE(masked.vector_mask->enabled);
  auto full = thumbnail_buffer(doc_with(6000, 4000, {stripes(11, 6000, 0), masked}), 256);
  ASSERT_TRUE(full.has_value());
  EXPECT_LT(full->at(100, 0)[3], 0.5f);
  EXPECT_EQ(full->rect, (Rect{0, 0, 256, 171}));
  EXPECT_EQ(full->at(100, 100), (Px{0, 0, 0, 0}));

  // At most 16 Mi pixels: no proxy even when faithful (a proxy would be of factor 8).
  EXPECT_EQ(thumbnail_plan(4096, 4096, 256).proxy_factor, 8u);
  auto small = thumbnail_buffer(doc_with(4096, 4096, {stripes(8, 4096, 0)}), 256);
  ASSERT_TRUE(small.has_value());
  EXPECT_LT(small->at(100, 0)[3], 0.5f);
}

// ---- Layers of small extent in their tiles -----------------------------------------------

// An 8-bit layer whose tiles carry notes of their extents (as decoded layers do) renders
// to the same bits as the same layer without them, in every mode and at any opacity: the
// compositing of a noted tile reads its extent alone, and a source pixel outside it is
// transparent. The layers are small, cross tile edges, and have transparent pixels inside
// their extents; one lies over a backdrop, one is the bottom layer (composited over rows
// not yet cleared). A wrong note changes the result, so the notes are what the render read.
TEST(NotedExtents, RenderTheBitsOfTheWholeTiles) {
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  const Rect canvas{0, 0, 600, 300};
  const Rect small[] = {{10, 20, 14, 24}, {250, 250, 270, 262}, {300, 0, 340, 40}, {590, 290, 600, 300}};
  const auto layer_surface = [&](bool noted) {
    Surface s(f);
    for (const Rect& r : small) {
      std::vector<std::uint8_t> bytes(std::size_t(r.width()) * std::size_t(r.height()) * 4);
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 37 + 11) % 256);
      for (std::size_t i = 3; i < bytes.size(); i += 28) bytes[i] = 0;  // transparent pixels inside
      s.write_interleaved(r, bytes);
    }
    if (noted) s.prune_within(Rect{0, 0, 600, 300});
    return s;
  };
  const Surface plain = layer_surface(false), noted = layer_surface(true);
  for (const auto& [c, t] : plain.tiles) ASSERT_FALSE(t.noted_extent(plain.default_));
  for (const auto& [c, t] : noted.tiles) ASSERT_TRUE(t.noted_extent(noted.default_));
  const auto render = [&](const Surface& top, BlendMode mode, float opacity, bool backdrop) {
    LayerList layers;
    if (backdrop) layers.push_back(raster("back", surface_of(f, canvas, noise(5, 0.3f))));
    Layer l = raster("top", top);
    l.blend = mode;
    l.opacity = opacity;
    layers.push_back(std::move(l));
    return full_render(doc_with(600, 300, std::move(layers), ColorMode::Rgb, SampleType::U8));
  };
  const auto same_bits = [](const Buffer& a, const Buffer& b) {
    return a.rect == b.rect && a.pixels.size() == b.pixels.size() &&
           std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(a.pixels[0])) == 0;
  };
  for (const BlendMode mode : {BlendMode::Normal, BlendMode::Multiply, BlendMode::Screen, BlendMode::Difference,
                               BlendMode::ColorBurn, BlendMode::Hue, BlendMode::Luminosity})
    for (const float opacity : {1.0f, 0.6f})
      for (const bool backdrop : {true, false}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(mode)) + " " + std::to_string(opacity) + " " + std::to_string(backdrop));
        EXPECT_TRUE(same_bits(render(plain, mode, opacity, backdrop), render(noted, mode, opacity, backdrop)));
      }
  // The renders left the plain layer's blocks without notes: it stayed the whole-tile oracle.
  for (const auto& [c, t] : plain.tiles) EXPECT_FALSE(t.noted_extent(plain.default_));
  // The tile at the canvas's corner noted as holding only its first pixel's column.
  Surface wrong = layer_surface(false);
  wrong.tiles.find(TileCoord{0, 0})->note_extent(wrong.default_, TileExtent{0, 0, 1, 256});
  EXPECT_FALSE(same_bits(render(plain, BlendMode::Normal, 1.0f, true), render(wrong, BlendMode::Normal, 1.0f, true)));
}

}  // namespace
}  // namespace brevanto
