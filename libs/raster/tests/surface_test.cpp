#include "raster/surface.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "color/pixel.hpp"
#include "test_util.hpp"

namespace brevanto {
namespace surface_test {
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr PixelFormat kRgbF{ColorMode::Rgb, SampleType::F32, false};

std::set<TileCoord> coords(const Surface& s) {
  std::set<TileCoord> out;
  for (const auto& [c, t] : s.tiles) out.insert(c);
  return out;
}

std::uintptr_t id_at(const Surface& s, TileCoord c) {
  const TileRef* t = s.tiles.find(c);
  return t ? t->identity() : 0;
}

TEST(SurfaceTest, NewSurfaceReadsZeroEverywhere) {
  const Surface s(kRgba8);
  EXPECT_EQ(s.default_pixel(), (std::vector<float>{0, 0, 0, 0}));
  for (auto [x, y] : {std::pair{0, 0}, {-1, -1}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}}) {
    std::array<float, 4> px{9, 9, 9, 9};
    s.read_pixel(x, y, px);
    EXPECT_EQ(px, (std::array<float, 4>{0, 0, 0, 0}));
  }
  EXPECT_TRUE(s.tiles.empty());
}

TEST(SurfaceTest, ShortDefaultLeavesMissingSamplesZero) {
  const std::array<float, 3> white{1, 1, 1};
  const Surface s = Surface::with_default(kRgba8, white);
  EXPECT_EQ(s.default_, (std::vector<std::uint8_t>{255, 255, 255, 0}));
  EXPECT_EQ(s.rgba(5, 5), (std::array<float, 4>{1, 1, 1, 0}));
}

TEST(SurfaceTest, ReadPixelLeavesExtraOutputUntouchedAndFillsAShortOne) {
  Surface s(kRgba8);
  const std::array<float, 4> v{1, 0, 1, 1};
  s.write_pixel(3, 4, v);
  std::array<float, 6> out{7, 7, 7, 7, 7, 7};
  s.read_pixel(3, 4, out);
  EXPECT_EQ(out, (std::array<float, 6>{1, 0, 1, 1, 7, 7}));
  std::array<float, 2> two{};
  s.read_pixel(3, 4, two);
  EXPECT_EQ(two, (std::array<float, 2>{1, 0}));
}

TEST(SurfaceTest, NegativePixelLivesInNegativeTile) {
  Surface s(kRgba8);
  const std::array<float, 4> red{1, 0, 0, 1};
  s.write_pixel(-1, 0, red);
  EXPECT_EQ(coords(s), (std::set<TileCoord>{{-1, 0}}));
  const auto data = s.tiles.find({-1, 0})->data();
  EXPECT_EQ(data[255 * 4 + 0], 255);  // in-tile column 255 of row 0
  EXPECT_EQ(data[255 * 4 + 3], 255);
}

TEST(SurfaceTest, WritePixelKeepsSamplesNotGiven) {
  Surface s(kRgba8);
  const std::array<float, 4> full{0.2f, 0.4f, 0.6f, 0.8f};
  s.write_pixel(0, 0, full);
  const std::array<float, 1> one{1};
  s.write_pixel(0, 0, one);
  EXPECT_EQ(s.to_interleaved({0, 0, 1, 1}),
            (std::vector<std::uint8_t>{255, encode_sample_u8(0.4f), encode_sample_u8(0.6f),
                                       encode_sample_u8(0.8f)}));
}

TEST(SurfaceTest, NewTilesStartFromTheDefaultPixel) {
  const std::array<float, 4> d{0.5f, 0.25f, 0, 1};
  Surface s = Surface::with_default(kRgba8, d);
  const std::array<float, 4> v{1, 1, 1, 1};
  s.write_pixel(10, 10, v);
  const auto data = s.tiles.find({0, 0})->data();
  for (std::size_t i = 0; i < kTilePixels; ++i) {
    if (i == 10 * 256 + 10) continue;
    ASSERT_EQ(data[i * 4 + 0], 128);
    ASSERT_EQ(data[i * 4 + 1], 64);
    ASSERT_EQ(data[i * 4 + 3], 255);
  }
}

TEST(SurfaceTest, CloneSharesEveryBlockAndAWriteUnsharesExactlyOneTile) {
  Surface src(kRgba8);
  const std::array<float, 4> v{1, 0.5f, 0, 1};
  src.fill_rect({-300, -10, 600, 300}, v);
  const Surface before = src;
  Surface clone = src;
  for (const auto& [c, t] : src.tiles) EXPECT_EQ(id_at(clone, c), t.identity());
  EXPECT_EQ(clone, src);

  const std::array<float, 4> w{0, 0, 1, 1};
  clone.write_pixel(5, 5, w);
  for (const auto& [c, t] : src.tiles) {
    if (c == TileCoord{0, 0})
      EXPECT_NE(id_at(clone, c), t.identity());
    else
      EXPECT_EQ(id_at(clone, c), t.identity()) << c;
  }
  // The source never changes.
  EXPECT_EQ(src.rgba(5, 5), (std::array<float, 4>{1, encode_sample_u8(0.5f) / 255.0f, 0, 1}));
  EXPECT_EQ(src.to_interleaved({-300, -10, 600, 300}), before.to_interleaved({-300, -10, 600, 300}));
  EXPECT_EQ(clone.rgba(5, 5), (std::array<float, 4>{0, 0, 1, 1}));
}

TEST(SurfaceTest, ExclusiveTileKeepsIdentityObservedTileMoves) {
  Surface s(kRgba8);
  const std::array<float, 4> v{1, 1, 1, 1};
  s.write_pixel(1, 1, v);
  const auto id = id_at(s, {0, 0});
  s.write_pixel(2, 2, v);
  s.fill_rect({0, 0, 10, 10}, v);
  EXPECT_EQ(id_at(s, {0, 0}), id);

  const TileObserver obs = s.tiles.find({0, 0})->observe();
  s.write_pixel(3, 3, v);
  EXPECT_NE(id_at(s, {0, 0}), id);
  EXPECT_TRUE(obs.expired());
  EXPECT_EQ(s.rgba(1, 1), (std::array<float, 4>{1, 1, 1, 1}));  // bytes carried over
}

TEST(SurfaceTest, ReadRegionStraddlingStoredAndUnstoredTiles) {
  const std::array<float, 4> d{0, 0, 1, 1};
  Surface s = Surface::with_default(kRgba8, d);
  const std::array<float, 4> v{1, 0, 0, 1};
  s.write_pixel(255, 0, v);
  s.prune();  // nothing to prune: the tile holds a content pixel
  const std::vector<float> got = s.read_region({255, 0, 257, 1});
  EXPECT_EQ(got, (std::vector<float>{1, 0, 0, 1, 0, 0, 1, 1}));
}

TEST(SurfaceTest, EmptyRectangles) {
  Surface s(kRgba8);
  for (Rect r : {Rect{5, 5, 5, 9}, Rect{5, 5, 9, 5}, Rect{5, 5, 1, 1}}) {
    EXPECT_TRUE(s.read_region(r).empty());
    EXPECT_TRUE(s.to_interleaved(r).empty());
    s.write_region(r, {});
    s.write_interleaved(r, {});
    const std::array<float, 1> one{1};
    auto e = s.try_write_region(r, one);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message(), "requested surface allocation is too large");
    EXPECT_TRUE(s.try_write_region(r, {}));
    auto rr = s.try_read_region(r);
    ASSERT_TRUE(rr);
    EXPECT_TRUE(rr->empty());
  }
  EXPECT_TRUE(s.tiles.empty());
}

TEST(SurfaceTest, ReadRegionIntoReusesAndResizesTheOutput) {
  Surface s(kRgba8);
  std::vector<float> out(100, 3.0f);
  s.read_region_into({0, 0, 2, 2}, out);
  EXPECT_EQ(out, std::vector<float>(16, 0.0f));
  s.read_region_into({0, 0, 0, 0}, out);
  EXPECT_TRUE(out.empty());
}

TEST(SurfaceTest, ReadRegionPlanesIntoPutsEachChannelInItsOwnPlane) {
  Surface s(kRgba8);
  // Two pixels across a tile seam, the third one in an unstored tile.
  s.write_interleaved({255, 0, 257, 1}, std::vector<std::uint8_t>{255, 0, 51, 102, 0, 255, 153, 204});
  std::vector<float> out(100, 3.0f);
  s.read_region_planes_into({255, 0, 258, 1}, out);
  EXPECT_EQ(out, (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.2f, 0.6f, 0.0f, 0.4f, 0.8f, 0.0f}));
  s.read_region_planes_into({0, 0, 0, 0}, out);
  EXPECT_TRUE(out.empty());
}

// The oracle: read_region's floats, each colour sample times its pixel's alpha as a float
// product, widened.
std::vector<double> premultiplied_oracle(const Surface& s, const Rect& r) {
  const std::vector<float> f = s.read_region(r);
  const std::size_t n = s.channels();
  std::vector<double> out(f.size());
  for (std::size_t i = 0; i < f.size(); i += n) {
    for (std::size_t c = 0; c + 1 < n; ++c) out[i + c] = static_cast<double>(f[i + c] * f[i + n - 1]);
    out[i + n - 1] = static_cast<double>(f[i + n - 1]);
  }
  return out;
}

std::size_t first_bit_difference(const std::vector<double>& a, const std::vector<double>& b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return i;
  return a.size() == b.size() ? SIZE_MAX : std::min(a.size(), b.size());
}

TEST(SurfaceTest, PremultipliedReadIsTheFloatProductOfEveryByteAndAlpha) {
  // Every pair of an 8-bit colour and alpha: pixel (x, y) of the tile at the origin holds
  // colours x, 255 - x and (x + y) & 255 over alpha y. The region reaches into three
  // unstored tiles of a default pixel with a partial alpha, and starts at odd places.
  const std::array<float, 4> d{0.6f, 0.2f, 1.0f, encode_sample_u8(0.4f) / 255.0f};
  Surface s = Surface::with_default(kRgba8, d);
  std::vector<std::uint8_t> bytes(std::size_t{256} * 256 * 4);
  for (std::size_t y = 0; y < 256; ++y)
    for (std::size_t x = 0; x < 256; ++x) {
      std::uint8_t* p = &bytes[(y * 256 + x) * 4];
      p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(255 - x);
      p[2] = static_cast<std::uint8_t>((x + y) & 255), p[3] = static_cast<std::uint8_t>(y);
    }
  s.write_interleaved({0, 0, 256, 256}, bytes);
  std::vector<double> got(7, 3.0);  // emptied and resized
  for (const Rect r : {Rect{0, 0, 256, 256}, Rect{-3, -5, 261, 259}, Rect{17, 250, 18, 262}}) {
    s.read_premultiplied_into(r, got);
    const std::vector<double> want = premultiplied_oracle(s, r);
    EXPECT_EQ(first_bit_difference(got, want), SIZE_MAX) << r;
  }
  // Premultiplied as a float product: the product of the widened samples differs here.
  s.read_premultiplied_into({3, 7, 4, 8}, got);
  EXPECT_EQ(got[0], static_cast<double>((3.0f / 255.0f) * (7.0f / 255.0f)));
  EXPECT_NE(got[0], static_cast<double>(3.0f / 255.0f) * static_cast<double>(7.0f / 255.0f));
  s.read_premultiplied_into({0, 0, 0, 4}, got);
  EXPECT_TRUE(got.empty());
}

TEST(SurfaceTest, PremultipliedReadOfOtherFormatsMatchesTheFloatRegion) {
  const PixelFormat formats[] = {{ColorMode::Grayscale, SampleType::U8, true},
                                 {ColorMode::Rgb, SampleType::U16, true},
                                 {ColorMode::Cmyk, SampleType::F32, true},
                                 {ColorMode::Lab, SampleType::U8, true}};
  std::mt19937 rng(11);
  for (const PixelFormat f : formats) {
    const std::size_t n = f.channels();
    std::vector<float> def(n);
    for (float& v : def) v = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
    Surface s = Surface::with_default(f, def);
    const Rect stored{-40, 200, 300, 270};
    std::vector<float> v(n * stored.width() * stored.height());
    for (float& x : v) x = test::random_sample(rng);
    s.write_region(stored, v);
    std::vector<double> got;
    for (const Rect r : {stored, Rect{-300, 100, 600, 520}, Rect{255, 255, 257, 257}}) {
      s.read_premultiplied_into(r, got);
      EXPECT_EQ(first_bit_difference(got, premultiplied_oracle(s, r)), SIZE_MAX)
          << test::format_name(f) << " " << r;
    }
  }
}

TEST(SurfaceTest, SampleEncodingOfRegionWrites) {
  struct Case {
    PixelFormat f;
    float in;
    float out;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr PixelFormat g8{ColorMode::Grayscale, SampleType::U8, false};
  constexpr PixelFormat g16{ColorMode::Grayscale, SampleType::U16, false};
  constexpr PixelFormat gf{ColorMode::Grayscale, SampleType::F32, false};
  for (const Case& c : {Case{g8, 0.5f, 128 / 255.0f}, Case{g8, -1, 0}, Case{g8, 2, 1},
                        Case{g8, nan, 0}, Case{g16, 0.5f, 32768 / 65535.0f}, Case{g16, nan, 0},
                        Case{gf, 2.0f, 2.0f}, Case{gf, -0.25f, -0.25f}}) {
    Surface s(c.f);
    const std::array<float, 1> in{c.in};
    s.write_region({-1, -1, 0, 0}, in);
    EXPECT_EQ(s.read_region({-1, -1, 0, 0}), std::vector<float>{c.out})
        << test::format_name(c.f) << " " << c.in;
  }
}

TEST(SurfaceTest, FillRectSharesOneSolidBlockAmongWholeTiles) {
  Surface s(kRgba8);
  const std::array<float, 4> v{1, 0, 0, 1};
  s.fill_rect({0, 0, 512, 300}, v);
  EXPECT_EQ(coords(s), (std::set<TileCoord>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
  EXPECT_EQ(id_at(s, {0, 0}), id_at(s, {1, 0}));
  EXPECT_NE(id_at(s, {0, 0}), id_at(s, {0, 1})) << "a part filled is not the solid block";
  EXPECT_EQ(s.rgba(100, 299), (std::array<float, 4>{1, 0, 0, 1}));
  for (int y : {300, 400, 511}) EXPECT_EQ(s.rgba(100, y), (std::array<float, 4>{0, 0, 0, 0}));
  // A later write unshares the one tile it touches.
  s.write_pixel(0, 0, std::array<float, 4>{0, 1, 0, 1});
  EXPECT_NE(id_at(s, {0, 0}), id_at(s, {1, 0}));
  EXPECT_EQ(s.rgba(256, 0), (std::array<float, 4>{1, 0, 0, 1}));
}

// Tiles the fill finds empty and covers in the same part (the row and column along its
// edges) share one block per part; a tile stored before keeps its own block and its bytes
// outside the fill; every pixel reads as one fill after another over a dense copy would;
// a later write unshares only the tile it touches.
TEST(SurfaceTest, FillRectSharesOneBlockPerPartAmongTilesItFindsEmpty) {
  Surface s(kRgba8);
  const std::array<float, 4> green{0, 1, 0, 1};
  const std::array<float, 4> red{1, 0, 0, 1};
  s.write_pixel(600, 400, green);  // tile (2, 1), stored before the fill
  const Rect fill{10, 0, 5 * 256 + 7, 300};
  s.fill_rect(fill, red);
  // Row 1 is covered in rows 256 to 299: columns 0 (from x 10), 1, 3 and 4 alike, 5 to x 7.
  EXPECT_EQ(id_at(s, {1, 1}), id_at(s, {3, 1}));
  EXPECT_EQ(id_at(s, {1, 1}), id_at(s, {4, 1}));
  EXPECT_NE(id_at(s, {1, 1}), id_at(s, {2, 1})) << "the tile stored before keeps its block";
  EXPECT_NE(id_at(s, {1, 1}), id_at(s, {0, 1}));
  EXPECT_NE(id_at(s, {1, 1}), id_at(s, {5, 1}));
  EXPECT_NE(id_at(s, {5, 0}), id_at(s, {5, 1}));
  EXPECT_EQ(id_at(s, {1, 0}), id_at(s, {4, 0})) << "whole tiles share the solid block";
  const Rect all{0, 0, 6 * 256, 512};
  const std::vector<float> got = s.read_region(all);
  for (std::int32_t y = all.y0; y < all.y1; ++y)
    for (std::int32_t x = all.x0; x < all.x1; ++x) {
      const bool in = x >= fill.x0 && x < fill.x1 && y >= fill.y0 && y < fill.y1;
      const std::array<float, 4> want = in ? red : (x == 600 && y == 400) ? green : std::array<float, 4>{0, 0, 0, 0};
      const std::size_t i = (static_cast<std::size_t>(y) * all.width() + static_cast<std::size_t>(x)) * 4;
      ASSERT_TRUE(std::equal(want.begin(), want.end(), got.begin() + static_cast<std::ptrdiff_t>(i)))
          << "pixel " << x << ", " << y;
    }
  s.write_pixel(300, 299, green);
  EXPECT_NE(id_at(s, {1, 1}), id_at(s, {3, 1}));
  EXPECT_EQ(id_at(s, {3, 1}), id_at(s, {4, 1}));
  EXPECT_EQ(s.rgba(3 * 256 + 44, 299), red);
  EXPECT_EQ(s.rgba(3 * 256 + 44, 300), (std::array<float, 4>{0, 0, 0, 0}));
}

// Tiles that share one block (the partial row an earlier fill left) and that a fill covers
// in the same part share one block after it too: one copy of that block with the part
// filled. A tile with a block of its own gets its own copy; a surface that held the same
// blocks keeps its bytes; every pixel reads as the fills one after another over a dense
// copy would; a later write unshares only the tile it touches.
TEST(SurfaceTest, FillRectGivesTilesSharingABlockOneFilledCopy) {
  Surface s(kRgba8);
  const std::array<float, 4> green{0, 1, 0, 1};
  const std::array<float, 4> red{1, 0, 0, 1};
  const std::array<float, 4> blue{0, 0, 1, 1};
  const std::array<float, 4> none{0, 0, 0, 0};
  s.write_pixel(600, 330, green);  // tile (2, 1), stored before the fills
  const Rect top{0, 0, 6 * 256, 300};  // row 1 covered in rows 256 to 299
  s.fill_rect(top, red);
  ASSERT_EQ(id_at(s, {1, 1}), id_at(s, {4, 1}));
  ASSERT_NE(id_at(s, {1, 1}), id_at(s, {2, 1}));
  const Surface before = s;  // holds the same blocks
  // Meets row 1 in rows 280 to 319: columns 0 to 3 across, column 4 up to x 9.
  const Rect band{0, 280, 4 * 256 + 10, 320};
  s.fill_rect(band, blue);
  EXPECT_EQ(id_at(s, {0, 1}), id_at(s, {1, 1}));
  EXPECT_EQ(id_at(s, {0, 1}), id_at(s, {3, 1}));
  EXPECT_NE(id_at(s, {0, 1}), id_at(before, {0, 1})) << "the shared block itself is not written";
  EXPECT_NE(id_at(s, {0, 1}), id_at(s, {2, 1})) << "the tile with a block of its own";
  EXPECT_NE(id_at(s, {0, 1}), id_at(s, {4, 1})) << "another part of the same block";
  EXPECT_EQ(id_at(s, {5, 1}), id_at(before, {5, 1})) << "a tile outside the band keeps its block";
  const Rect all{0, 0, 6 * 256, 512};
  auto in = [](const Rect& r, std::int32_t x, std::int32_t y) { return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1; };
  for (const bool after : {false, true}) {
    SCOPED_TRACE(after ? "the filled surface" : "the surface that held the same blocks");
    const std::vector<float> got = (after ? s : before).read_region(all);
    for (std::int32_t y = all.y0; y < all.y1; ++y)
      for (std::int32_t x = all.x0; x < all.x1; ++x) {
        std::array<float, 4> want = x == 600 && y == 330 ? green : none;
        if (in(top, x, y)) want = red;
        if (after && in(band, x, y)) want = blue;
        const std::size_t i = (static_cast<std::size_t>(y) * all.width() + static_cast<std::size_t>(x)) * 4;
        ASSERT_TRUE(std::equal(want.begin(), want.end(), got.begin() + static_cast<std::ptrdiff_t>(i)))
            << "pixel " << x << ", " << y;
      }
  }
  s.write_pixel(300, 319, green);
  EXPECT_NE(id_at(s, {1, 1}), id_at(s, {0, 1}));
  EXPECT_EQ(id_at(s, {0, 1}), id_at(s, {3, 1}));
  EXPECT_EQ(s.rgba(3 * 256 + 44, 319), blue);
  EXPECT_EQ(s.rgba(3 * 256 + 44, 320), none);
}

// A fill of whole tiles over a map that holds tiles inside it, above and below its
// columns and beside it: every tile inside takes the one solid block, the ones outside
// keep theirs, and the map holds exactly the tiles of both, on either side of the origin.
TEST(SurfaceTest, FillRectOfWholeTilesAmongStoredOnes) {
  Surface s(kRgba8);
  const std::array<float, 4> green{0, 1, 0, 1};
  const std::array<float, 4> red{1, 0, 0, 1};
  const std::vector<TileCoord> outside{{-3, 0}, {-2, -3}, {-1, 3}, {0, -2}, {0, 3}, {1, -2}, {2, 0}};
  const std::vector<TileCoord> inside{{-2, -1}, {-1, 1}, {0, 0}, {1, 2}, {1, -1}};
  for (const std::vector<TileCoord>* list : {&outside, &inside})
    for (const TileCoord t : *list) s.write_pixel(t.x * 256 + 5, t.y * 256 + 7, green);
  std::map<TileCoord, std::uintptr_t> kept;
  for (const TileCoord t : outside) kept[t] = id_at(s, t);
  const Rect fill{-2 * 256, -256, 2 * 256, 3 * 256};  // columns -2 to 1, rows -1 to 2
  s.fill_rect(fill, red);
  std::set<TileCoord> want(outside.begin(), outside.end());
  for (std::int32_t x = -2; x <= 1; ++x)
    for (std::int32_t y = -1; y <= 2; ++y) want.insert({x, y});
  EXPECT_EQ(coords(s), want);
  for (const TileCoord t : want) {
    if (kept.contains(t)) {
      EXPECT_EQ(id_at(s, t), kept[t]) << t.x << ", " << t.y;
      EXPECT_EQ(s.rgba(t.x * 256 + 5, t.y * 256 + 7), green) << t.x << ", " << t.y;
    } else {
      EXPECT_EQ(id_at(s, t), id_at(s, {0, 0})) << t.x << ", " << t.y;
      for (const auto& [dx, dy] : {std::pair{0, 0}, {5, 7}, {255, 255}})
        EXPECT_EQ(s.rgba(t.x * 256 + dx, t.y * 256 + dy), red) << t.x << ", " << t.y;
    }
  }
}

TEST(SurfaceTest, FillRectIgnoresExtraSamples) {
  Surface s({ColorMode::Grayscale, SampleType::U8, false});
  const std::array<float, 3> v{1, 0.5f, 0.5f};
  s.fill_rect({0, 0, 2, 1}, v);
  EXPECT_EQ(s.to_interleaved({0, 0, 3, 1}), (std::vector<std::uint8_t>{255, 255, 0}));
}

TEST(SurfaceTest, FillAtTheEdgeOfThePlaneChangesOnlyTheRectangle) {
  Surface s(kRgba8);
  const std::array<float, 4> v{1, 1, 1, 1};
  const std::int32_t x0 = INT32_MAX - 255;  // start of the last tile column
  s.fill_rect({x0, 0, INT32_MAX, 256}, v);
  EXPECT_EQ(s.rgba(INT32_MAX - 1, 0), (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(s.rgba(INT32_MAX, 0), (std::array<float, 4>{0, 0, 0, 0}));
}

TEST(SurfaceTest, EqualityComparesStorage) {
  Surface a(kRgba8);
  Surface b(kRgba8);
  EXPECT_EQ(a, b);
  b.write_pixel(0, 0, std::array<float, 4>{0, 0, 0, 0});  // a stored tile of default pixels
  EXPECT_NE(a, b);
  b.prune();
  EXPECT_EQ(a, b);
  Surface c = Surface::with_default(kRgba8, std::array<float, 1>{1});
  EXPECT_NE(a, c);
  EXPECT_NE(a, Surface(kRgbF));
  // Equal bytes in different blocks are equal.
  a.write_pixel(1, 1, std::array<float, 4>{1, 1, 1, 1});
  b.write_pixel(1, 1, std::array<float, 4>{1, 1, 1, 1});
  EXPECT_NE(id_at(a, {0, 0}), id_at(b, {0, 0}));
  EXPECT_EQ(a, b);
}

TEST(SurfaceTest, RegionLengthMismatchIsAnAssertion) {
  Surface s(kRgba8);
  const std::vector<float> three(3);
  EXPECT_DEATH(s.write_region({0, 0, 1, 1}, three), "region data length mismatch: got 3, expected 4");
  const std::vector<std::uint8_t> five(5);
  EXPECT_DEATH(s.write_interleaved({0, 0, 1, 1}, five), "interleaved length mismatch: got 5, expected 4");
}

// A block the caller holds, written part by part through encode_into_tile, gets exactly
// the bytes write_region writes into the tile there, for every format, and keeps its other
// bytes: each tile of a region spanning whole and partial tiles (and the plane's last, one
// pixel short), the region's samples including out-of-range values and NaN.
TEST(SurfaceTest, EncodeIntoTileWritesWhatWriteRegionWrites) {
  std::mt19937 rng(61);
  const Rect regions[] = {{-300, 40, 530, 300}, {INT32_MAX - 20, INT32_MAX - 300, INT32_MAX, INT32_MAX}};
  for (const PixelFormat f : test::all_formats()) {
    for (const Rect& r : regions) {
      Surface written(f);
      Surface before(f);
      // Every byte of the tiles set beforehand, so that untouched bytes show.
      Rect around = r;
      for (const TileCoord c : r.tiles()) around = Rect::union_(around, c.rect());
      std::vector<std::uint8_t> fill(static_cast<std::size_t>(around.width() * around.height()) * before.bytes_per_pixel());
      for (std::uint8_t& b : fill) b = static_cast<std::uint8_t>(rng());
      before.write_interleaved(around, fill);
      written.write_interleaved(around, fill);
      std::vector<float> data(written.channels() * static_cast<std::size_t>(r.width() * r.height()));
      for (float& v : data) v = test::random_sample(rng);
      written.write_region(r, data);
      for (const TileCoord c : r.tiles()) {
        const TileRef* held = before.tiles.find(c);
        ASSERT_NE(held, nullptr);
        std::vector<std::uint8_t> block(held->data().begin(), held->data().end());
        before.encode_into_tile(r, data, c, Rect::intersect(c.rect(), r), block);
        const TileRef* expected = written.tiles.find(c);
        ASSERT_NE(expected, nullptr);
        EXPECT_TRUE(std::equal(block.begin(), block.end(), expected->data().begin(), expected->data().end()))
            << test::format_name(f) << " tile " << c.x << "," << c.y;
      }
    }
  }
}

TEST(SurfaceTest, EncodeIntoTileRefusesAPartOutsideItsTileOrRegion) {
  const Surface s(kRgba8);
  std::vector<std::uint8_t> block(s.tiles.tile_bytes());
  const Rect r{200, 0, 300, 10};
  const std::vector<float> data(4 * 100 * 10);
  EXPECT_DEATH(s.encode_into_tile(r, data, TileCoord{0, 0}, r, block), "tile part outside its tile");
  EXPECT_DEATH(s.encode_into_tile(r, data, TileCoord{0, 0}, Rect{190, 0, 256, 10}, block), "tile part outside its tile");
  EXPECT_DEATH(s.encode_into_tile(r, std::vector<float>(3), TileCoord{0, 0}, Rect{200, 0, 256, 10}, block),
               "region data length mismatch: got 3, expected 4000");
  std::vector<std::uint8_t> short_block(100);
  EXPECT_DEATH(s.encode_into_tile(r, data, TileCoord{0, 0}, Rect{200, 0, 256, 10}, short_block),
               "tile length mismatch: got 100, expected 262144");
}

// ---- Fallible forms ----------------------------------------------------------------------

TEST(SurfaceTest, TryReadRegionTooLargeAndOutOfMemory) {
  const Surface s(kRgbF);
  auto huge = s.try_read_region({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message(), "requested surface allocation is too large");
  // (w * h) alone fits in 64 bits but the element count reaches 2^62.
  const Surface one({ColorMode::Grayscale, SampleType::U8, false});
  EXPECT_FALSE(one.try_read_region({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}));

  detail::FailPixelAllocations fail(0);
  auto oom = s.try_read_region({0, 0, 100, 10});
  ASSERT_FALSE(oom);
  EXPECT_EQ(oom.error(), AllocationError::out_of_memory(100 * 10 * 3 * 4));
  EXPECT_EQ(oom.error().message(), "not enough memory to allocate 12000 bytes");
}

TEST(SurfaceTest, TryTileMutFailureLeavesTheMapAsItWas) {
  Surface s(kRgba8);
  s.write_pixel(0, 0, std::array<float, 4>{1, 1, 1, 1});
  const Surface clone = s;
  {
    detail::FailPixelAllocations fail(0);
    auto fresh = s.try_tile_mut(5, 5);  // absent: a new tile is needed
    ASSERT_FALSE(fresh);
    EXPECT_EQ(fresh.error(), AllocationError::out_of_memory(kTilePixels * 4));
    auto copy = s.try_tile_mut(0, 0);  // shared with the clone: a copy is needed
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error(), AllocationError::out_of_memory(kTilePixels * 4));
  }
  EXPECT_EQ(coords(s), (std::set<TileCoord>{{0, 0}}));
  EXPECT_EQ(id_at(s, {0, 0}), id_at(clone, {0, 0}));
  auto ok = s.try_tile_mut(0, 0);
  ASSERT_TRUE(ok);
  EXPECT_NE(id_at(s, {0, 0}), id_at(clone, {0, 0}));
}

TEST(SurfaceTest, TryWriteRegionKeepsTilesBeforeTheFailure) {
  Surface s(kRgba8);
  // Walk order of {250, 0, 262, 2}: (0, 0) then (1, 0). The second needs a new tile.
  const Rect r{250, 0, 262, 2};
  std::vector<float> data(12 * 2 * 4, 1.0f);
  {
    detail::FailPixelAllocations fail(1);
    auto e = s.try_write_region(r, data);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), AllocationError::out_of_memory(kTilePixels * 4));
  }
  EXPECT_EQ(coords(s), (std::set<TileCoord>{{0, 0}}));
  EXPECT_EQ(s.rgba(255, 1), (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(s.rgba(256, 0), (std::array<float, 4>{0, 0, 0, 0}));
  // A length that does not match the rectangle is refused before anything is touched.
  data.pop_back();
  Surface t(kRgba8);
  auto bad = t.try_write_region(r, data);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), AllocationError::too_large());
  EXPECT_TRUE(t.tiles.empty());
  // Without failures it writes what write_region writes.
  data.push_back(0.5f);
  Surface u(kRgba8), v(kRgba8);
  ASSERT_TRUE(u.try_write_region(r, data));
  v.write_region(r, data);
  EXPECT_EQ(u, v);
}

// The blocks of tiles a pruned write made over a zero default are reused cleared with
// only the rows it wrote cleared: a second pruned write into tiles at the same places,
// its rows elsewhere in each tile, takes the first one's released blocks and shows none of
// the first one's ink. Both writes cross a tile corner, and the first one's top rows are
// default pixels, so that a tile's first stored row is not its first row of the region.
TEST(SurfaceTest, BlocksAPrunedWriteReleasesComeBackClearedOfItsInk) {
  (void)purge_tile_blocks();
  const auto ink_rows = [](const Rect& r, std::int32_t from_row) {
    std::vector<float> data;
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x)
        for (float v : y >= from_row ? std::array<float, 4>{1, 1, 0, 1} : std::array<float, 4>{0, 0, 0, 0})
          data.push_back(v);
    return data;
  };
  const Rect first{200, 250, 300, 262}, second{250, 240, 262, 270};
  std::set<const std::uint8_t*> released;
  {
    Surface a(kRgba8);
    ASSERT_TRUE(a.try_write_region_pruned(first, ink_rows(first, 252)));
    ASSERT_EQ(a.tiles.size(), 4u);
    for (const auto& [c, t] : a.tiles) released.insert(t.data().data());
  }
  ASSERT_EQ(pooled_tile_bytes(), 4 * kTilePixels * 4);
  Surface b(kRgba8);
  ASSERT_TRUE(b.try_write_region_pruned(second, ink_rows(second, second.y0)));
  std::set<const std::uint8_t*> taken;
  for (const auto& [c, t] : b.tiles) taken.insert(t.data().data());
  EXPECT_EQ(taken, released);
  const Rect all{0, 0, 512, 512};
  std::vector<std::uint8_t> want(std::size_t{512} * 512 * 4, 0);
  for (std::int32_t y = second.y0; y < second.y1; ++y)
    for (std::int32_t x = second.x0; x < second.x1; ++x) {
      std::uint8_t* p = &want[(std::size_t(y) * 512 + std::size_t(x)) * 4];
      p[0] = p[1] = p[3] = 255;
    }
  EXPECT_TRUE(b.to_interleaved(all) == want);
  b = Surface(kRgba8);
  (void)purge_tile_blocks();
}

// write_interleaved gives every pixel of its rectangle the bytes given and leaves every
// other pixel as it was, whichever block an absent tile takes (an uninitialised one for a
// tile written whole, one of fresh pages for a few rows, a cleared one otherwise, the
// default pixel's fill over a non-zero default). The oracle is a dense array of the
// plane's bytes. Released blocks holding 0xA5 wait in the pool first, so that a block
// handed out without being cleared or filled where it had to be shows.
TEST(SurfaceTest, WriteInterleavedWritesItsRectangleAndKeepsTheRest) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> def;  // the default pixel's bytes
    std::optional<Rect> before;     // written with bytes 7, 8, 9, 10 first
    Rect r;
  };
  const std::vector<std::uint8_t> zero(4, 0), blue{0, 0, 255, 255};
  const Case cases[] = {
      {"a few rows inside one tile", zero, {}, {10, 20, 14, 24}},
      {"a few rows across a tile corner", zero, {}, {250, 250, 262, 262}},
      {"many rows of one tile", zero, {}, {3, 0, 40, 200}},
      {"one whole tile", zero, {}, {256, 0, 512, 256}},
      {"whole tiles and cut ones", zero, {}, {100, 100, 700, 600}},
      {"a non-zero default", blue, {}, {10, 20, 300, 24}},
      {"a whole tile over a non-zero default", blue, {}, {0, 0, 256, 256}},
      {"into stored tiles", zero, Rect{0, 0, 300, 300}, {5, 5, 290, 9}},
      {"negative coordinates", zero, {}, {-20, -3, 5, 2}},
  };
  constexpr std::int32_t kX0 = -256, kY0 = -256, kSide = 1024;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (void)purge_tile_blocks();
    {
      Surface junk(kRgba8);
      junk.write_interleaved(Rect{0, 0, 1024, 512}, std::vector<std::uint8_t>(std::size_t{1024} * 512 * 4, 0xA5));
    }
    detail::fill_pooled_tile_blocks(0xA5);
    ASSERT_GT(pooled_tile_bytes(), 0u);
    Surface s(kRgba8);
    s.default_ = c.def;
    std::vector<std::uint8_t> want(std::size_t{kSide} * kSide * 4);
    for (std::size_t i = 0; i < want.size(); ++i) want[i] = c.def[i % 4];
    const auto put = [&](const Rect& r, const std::vector<std::uint8_t>& bytes) {
      s.write_interleaved(r, bytes);
      std::size_t k = 0;
      for (std::int32_t y = r.y0; y < r.y1; ++y)
        for (std::int32_t x = r.x0; x < r.x1; ++x, k += 4)
          std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(k), 4,
                      want.begin() + static_cast<std::ptrdiff_t>((std::size_t(y - kY0) * kSide + std::size_t(x - kX0)) * 4));
    };
    if (c.before) {
      std::vector<std::uint8_t> b(std::size_t(c.before->width()) * std::size_t(c.before->height()) * 4);
      for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(7 + i % 4);
      put(*c.before, b);
    }
    std::vector<std::uint8_t> bytes(std::size_t(c.r.width()) * std::size_t(c.r.height()) * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(1 + i % 13);
    put(c.r, bytes);
    EXPECT_TRUE(s.to_interleaved(Rect{kX0, kY0, kX0 + kSide, kY0 + kSide}) == want);
  }
  (void)purge_tile_blocks();
}

// The blocks write_interleaved made cleared for a part of their tiles come back from the
// pool cleared of what it wrote: a second write at other rows of the same tiles takes
// the first one's released blocks and shows none of its bytes. A few rows (blocks of fresh
// pages) and many rows (cleared blocks) alike.
TEST(SurfaceTest, BlocksWriteInterleavedReleasesComeBackClearedOfItsBytes) {
  struct Case {
    Rect first, second;
  };
  const Case cases[] = {{{200, 250, 300, 262}, {250, 240, 262, 270}}, {{0, 0, 100, 180}, {50, 190, 60, 250}}};
  for (const Case& c : cases) {
    (void)purge_tile_blocks();
    std::set<const std::uint8_t*> released;
    {
      Surface a(kRgba8);
      a.write_interleaved(c.first, std::vector<std::uint8_t>(std::size_t(c.first.width()) * std::size_t(c.first.height()) * 4, 0xC3));
      for (const auto& [coord, t] : a.tiles) released.insert(t.data().data());
    }
    ASSERT_EQ(pooled_tile_bytes(), released.size() * kTilePixels * 4);
    Surface b(kRgba8);
    const std::vector<std::uint8_t> ink(std::size_t(c.second.width()) * std::size_t(c.second.height()) * 4, 0x3C);
    b.write_interleaved(c.second, ink);
    std::set<const std::uint8_t*> taken;
    for (const auto& [coord, t] : b.tiles) taken.insert(t.data().data());
    EXPECT_TRUE(std::includes(released.begin(), released.end(), taken.begin(), taken.end()));
    EXPECT_FALSE(taken.empty());
    const Rect all{0, 0, 512, 512};
    std::vector<std::uint8_t> want(std::size_t{512} * 512 * 4, 0);
    for (std::int32_t y = c.second.y0; y < c.second.y1; ++y)
      for (std::int32_t x = c.second.x0; x < c.second.x1; ++x)
        std::fill_n(&want[(std::size_t(y) * 512 + std::size_t(x)) * 4], 4, 0x3C);
    EXPECT_TRUE(b.to_interleaved(all) == want);
  }
  (void)purge_tile_blocks();
}

// A pruned write stores what a write followed by a prune stores, in cases where the
// two must agree (every tile stored beforehand holds content): the tiles of the region
// that end all default are left out or removed, the others kept.
TEST(SurfaceTest, PrunedWriteKeepsWhatWriteAndPruneKeep) {
  constexpr PixelFormat kGrayF{ColorMode::Grayscale, SampleType::F32, false};
  constexpr PixelFormat kRgb16{ColorMode::Rgb, SampleType::U16, true};
  const std::array<float, 4> blue{0, 0, 1, 1};
  struct Case {
    const char* what;
    PixelFormat f;
    std::vector<float> def;          // default pixel samples (empty: all zero)
    std::optional<Rect> before;      // filled with `ink` first
    Rect r;                          // written, every pixel `fill`...
    std::vector<float> fill;
    std::vector<std::pair<std::int32_t, std::int32_t>> dots;  // ...except these, `ink`
    std::vector<float> ink;
  };
  const Case cases[] = {
      {"all default over many tiles", kRgba8, {}, {}, {-300, 250, 600, 260}, {0, 0, 0, 0}, {}, {}},
      {"one pixel in a lower row of one tile", kRgba8, {}, {}, {-300, 190, 600, 210}, {0, 0, 0, 0},
       {{300, 200}}, {1, 0, 0, 1}},
      {"a value that encodes to zero", kRgba8, {}, {}, {0, 0, 300, 2}, {0.001f, 0, -5, 0}, {}, {}},
      {"negative zero is not the default", kGrayF, {}, {}, {0, 0, 300, 2}, {-0.0f}, {}, {}},
      {"a non-zero default", kRgba8, {blue.begin(), blue.end()}, {}, {0, 0, 600, 3},
       {0, 0, 1, 1}, {{599, 2}}, {0, 0, 0, 0}},
      {"stored tiles cleared or kept", kRgb16, {}, Rect{0, 0, 600, 10}, {0, 0, 520, 10},
       {0, 0, 0, 0}, {{5, 5}}, {0.5f, 0.5f, 0.5f, 1}},
      {"whole tiles written from their first row", kRgba8, {}, {}, {0, 0, 512, 256},
       {0.5f, 0.25f, 1, 1}, {}, {}},
      {"a whole tile over a non-zero default", kRgba8, {blue.begin(), blue.end()}, {}, {0, 0, 256, 256},
       {1, 0, 0, 1}, {}, {}},
      {"a tile whose first rows stay default", kRgba8, {}, {}, {0, 0, 256, 256}, {0, 0, 0, 0},
       {{5, 40}, {255, 255}}, {1, 0, 0, 1}},
      {"the plane's last column, one pixel short of its tiles", kRgba8, {}, {},
       {INT32_MAX - 255, 0, INT32_MAX, 256}, {0.5f, 0.25f, 1, 1}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t ch = c.f.channels();
    Surface base = Surface::with_default(c.f, c.def);
    if (c.before) base.fill_rect(*c.before, std::vector<float>(ch, 0.25f));
    std::vector<float> data;
    data.reserve(static_cast<std::size_t>(c.r.width() * c.r.height()) * ch);
    for (std::int32_t y = c.r.y0; y < c.r.y1; ++y)
      for (std::int32_t x = c.r.x0; x < c.r.x1; ++x) {
        const bool dot = std::find(c.dots.begin(), c.dots.end(), std::pair{x, y}) != c.dots.end();
        const std::vector<float>& v = dot ? c.ink : c.fill;
        data.insert(data.end(), v.begin(), v.begin() + static_cast<std::ptrdiff_t>(ch));
      }
    Surface pruned = base, oracle = base;
    ASSERT_TRUE(pruned.try_write_region_pruned(c.r, data));
    oracle.write_region(c.r, data);
    oracle.prune();
    EXPECT_EQ(coords(pruned), coords(oracle));
    EXPECT_TRUE(pruned == oracle);  // the same bytes in every stored tile
  }
}

// Tiles outside the region are left alone, default or not; a failed allocation stops the
// write with the tiles walked before it written.
TEST(SurfaceTest, PrunedWriteTouchesOnlyItsRegionAndAllocatesForContentOnly) {
  Surface s(kRgba8);
  s.tile_mut(5, 5);  // stored, all default, outside every region below
  {
    // Five tiles of default pixels: not one allocation.
    const Rect r{0, 0, 1280, 10};
    detail::FailPixelAllocations none(0);
    ASSERT_TRUE(s.try_write_region_pruned(r, std::vector<float>(1280 * 10 * 4, 0.0f)));
  }
  EXPECT_EQ(coords(s), (std::set<TileCoord>{{5, 5}}));

  // Content in tiles (0, 0) and (2, 0), with room for one block.
  const Rect r{0, 0, 768, 1};
  std::vector<float> data(768 * 4, 0.0f);
  data[10 * 4 + 3] = 1.0f;
  data[600 * 4 + 3] = 1.0f;
  {
    detail::FailPixelAllocations one(1);
    auto e = s.try_write_region_pruned(r, data);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), AllocationError::out_of_memory(kTilePixels * 4));
  }
  EXPECT_EQ(coords(s), (std::set<TileCoord>{{0, 0}, {5, 5}}));
  {
    detail::FailPixelAllocations two(1);  // (0, 0) is stored and exclusive: no copy
    ASSERT_TRUE(s.try_write_region_pruned(r, data));
  }
  EXPECT_EQ(coords(s), (std::set<TileCoord>{{0, 0}, {2, 0}, {5, 5}}));
  EXPECT_EQ(s.rgba(600, 0), (std::array<float, 4>{0, 0, 0, 1}));

  // A length that does not match the rectangle is refused before anything is touched.
  const Surface before = s;
  data.pop_back();
  auto bad = s.try_write_region_pruned(r, data);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), AllocationError::too_large());
  EXPECT_EQ(s, before);
}

// A write that covers a whole shared tile gives this surface a block of its own (fresh,
// nothing copied) and leaves the other holder's block as it was; a partial write copies.
// The part form touches only the tiles of its part, reading the data laid out over r.
TEST(SurfaceTest, WholeTileWritesOfSharedTilesAndWritesOfAPart) {
  Surface a(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  a.fill_rect(Rect{0, 0, 512, 256}, std::vector<float>{0.5f});
  const Surface b = a;
  const std::vector<float> ones(256 * 256, 1.0f);
  ASSERT_TRUE(a.try_write_region(Rect{0, 0, 256, 256}, ones));
  EXPECT_NE(a.tiles.find({0, 0})->identity(), b.tiles.find({0, 0})->identity());
  EXPECT_EQ(b.read_region(Rect{0, 0, 256, 256}), std::vector<float>(256 * 256, 128.0f / 255.0f));
  EXPECT_EQ(a.read_region(Rect{0, 0, 256, 256}), ones);
  EXPECT_EQ(a.tiles.find({1, 0})->identity(), b.tiles.find({1, 0})->identity());

  Surface c = b;
  const Rect r{200, 10, 300, 12};
  std::vector<float> data(100 * 2);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = float(i % 100) / 255.0f;
  ASSERT_TRUE(c.try_write_region_part(r, data, Rect{256, 0, 512, 256}));
  EXPECT_EQ(c.tiles.find({0, 0})->identity(), b.tiles.find({0, 0})->identity());
  float px = 0;
  c.read_pixel(256, 11, std::span(&px, 1));
  EXPECT_FLOAT_EQ(px, 56.0f / 255.0f);
  c.read_pixel(255, 11, std::span(&px, 1));
  EXPECT_FLOAT_EQ(px, 128.0f / 255.0f);
  EXPECT_FALSE(c.try_write_region_part(r, std::vector<float>(3), Rect{256, 0, 512, 256}));
}

}  // namespace
}  // namespace brevanto
