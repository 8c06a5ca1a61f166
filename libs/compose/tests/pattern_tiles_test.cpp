/*
 * Checks how patterns become repeating tiles, how those tiles are placed and sampled, and how a
 * document's patterns are cached while rendering. A pattern built here is turned into a
 * PatternTile, a Placement maps canvas pixels onto it, and the pixels are compared with a direct
 * bilinear filter written in double. PreparedPatterns sits between a fill and its tiles: it looks
 * a pattern up by id or name and shares the built tile as long as its limits allow. Patterns that
 * cannot be built must end in transparent pixels rather than in a failed render.
 */
#include "compose/content/pattern_tiles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "color/convert.hpp"
#include "color/pixel.hpp"
#include "compose/tests/compose_test_util.hpp"

namespace brevanto {
namespace pattern_tiles_test {
using pattern::Pattern;
using pattern::Placement;
using pattern::PatternTile;
using pattern::TileError;

// Fills a w by h surface from f, which is called with pixel coordinates. A zero width or height
// gives an empty surface, as the refusal test needs.
Pattern make(const std::string& name, std::uint32_t w, std::uint32_t h, const test::PixelFn& f,
             PixelFormat format = test::rgba_format()) {
  Surface s = test::surface_of(format, Rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)}, f);
  return Pattern::create(name, std::move(s), w, h);
}

// Direct bilinear filtering of a straight RGBA grid with wrap-around, in double: the taps
// premultiplied, summed, and divided by the summed alpha.
Px oracle_sample(const std::vector<Px>& straight, int w, int h, double u, double v) {
  // Pixel centres lie at half coordinates. At u = 0.5 fx is 0, so the whole weight falls on pixel
  // 0, while u = 1.0 divides it equally between pixels 0 and 1.
  const double fx = u - 0.5, fy = v - 0.5;
  const double x0 = std::floor(fx), y0 = std::floor(fy);
  const double ax = fx - x0, ay = fy - y0;
  double acc[4] = {0, 0, 0, 0};
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) {
      const long long tx = static_cast<long long>(x0) + i, ty = static_cast<long long>(y0) + j;
      // The remainder of a negative number is negative in C++, hence the second step: for w = 5
      // and tx = -1, -1 + 5 = 4, the last column.
      const int px = static_cast<int>(((tx % w) + w) % w), py = static_cast<int>(((ty % h) + h) % h);
      const Px& p = straight[py * w + px];
      const double wt = (i ? ax : 1 - ax) * (j ? ay : 1 - ay);
      for (int c = 0; c < 3; ++c) acc[c] += wt * p[c] * p[3];
      acc[3] += wt * p[3];
    }
  // With no alpha in any weighted tap there is no colour to recover, and dividing would give NaN.
  if (acc[3] <= 0) return {0, 0, 0, 0};
  return {static_cast<float>(acc[0] / acc[3]), static_cast<float>(acc[1] / acc[3]),
          static_cast<float>(acc[2] / acc[3]), static_cast<float>(std::min(acc[3], 1.0))};
}

void expect_near(const Px& a, const Px& b, float tol, const std::string& what) {
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(a[c], b[c], tol) << what << " channel " << c;
}

std::vector<Px> straight_of(const Pattern& p) {
  // The width is widened before multiplying, so the product is not computed in 32 bits. Pixels are
  // in row order, so (x, y) is at y * width + x.
  std::vector<Px> px(std::size_t{p.width} * p.height);
  p.surface.read_rgba_into(Rect{0, 0, static_cast<std::int32_t>(p.width), static_cast<std::int32_t>(p.height)}, px);
  return px;
}

TEST(PatternTile, SamplingMatchesDirectBilinearWithWrap) {
  const Pattern p = make("noise", 5, 3, test::noise(7, 0.0f));
  const auto tile = PatternTile::create(p);
  ASSERT_TRUE(tile);
  const auto straight = straight_of(p);
  for (int i = 0; i < 400; ++i) {
    // u runs from -23.7 to about 31 and v from 17.3 down to about -19, so both pass zero and wrap
    // round the 5 by 3 tile several times.
    const double u = -23.7 + i * 0.1371, v = 17.3 - i * 0.0913;
    expect_near(tile->sample(u, v), oracle_sample(straight, 5, 3, u, v), 2e-5f,
                "u=" + std::to_string(u) + " v=" + std::to_string(v));
  }
}

TEST(PatternTile, CentresCornersAndWrap) {
  const Pattern p = make("noise", 4, 3, test::noise(3, 0.2f));
  const auto tile = PatternTile::create(p);
  ASSERT_TRUE(tile);
  const auto straight = straight_of(p);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 4; ++i) {
      // At a pixel centre one tap has weight 1 and the others 0, so the stored pixel should come
      // back without blending.
      const Px got = tile->sample(i + 0.5, j + 0.5);
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], straight[j * 4 + i][c], 1e-6);  // unfiltered
      // The offsets are whole periods, 4000 and -231, and halves stay exact in double at this
      // size, so the samples must be equal to the last bit.
      EXPECT_EQ(tile->sample(i + 0.5 + 4 * 1000, j + 0.5 - 3 * 77), got);          // wraps
    }
  // A corner averages four pixels equally (premultiplied).
  const Px corner = tile->sample(2.0, 1.0);
  // At (2, 1) the four taps are columns 1 and 2 of rows 0 and 1, each with weight 1/4.
  double a = 0, r = 0;
  for (int j : {0, 1})
    for (int i : {1, 2}) {
      a += straight[j * 4 + i][3] / 4;
      r += straight[j * 4 + i][0] * straight[j * 4 + i][3] / 4;
    }
  // The alpha is a plain average, but red has to be divided by it again, because the colours were
  // summed after multiplying by alpha.
  EXPECT_NEAR(corner[3], a, 1e-6);
  EXPECT_NEAR(corner[0], r / a, 1e-5);
}

TEST(PatternTile, TransparentNeighboursDoNotDarken) {
  const Pattern p = make("edge", 2, 1, [](std::int32_t x, std::int32_t) {
    return x == 0 ? Px{0.8f, 0.4f, 0.2f, 1.0f} : Px{0.0f, 0.0f, 0.0f, 0.0f};
  });
  const auto tile = PatternTile::create(p);
  ASSERT_TRUE(tile);
  // Halfway between an opaque and a clear pixel the alpha is 0.5 and red is 0.8 * 0.5 / 0.5 = 0.8.
  // Averaging the straight colours would give 0.4, a dark fringe.
  const Px mid = tile->sample(1.0, 0.5);
  expect_near(mid, Px{0.8f, 0.4f, 0.2f, 0.5f}, 1e-6f, "edge");
  EXPECT_EQ(tile->sample(1.5, 0.5), (Px{0, 0, 0, 0}));
}

TEST(PatternTile, EmptyAndOversizedPatternsAreRefused) {
  const Pattern empty = make("empty", 0, 4, test::solid({1, 1, 1, 1}));
  EXPECT_EQ(PatternTile::create(empty).error().kind, TileError::Kind::Empty);

  // Sizes no tile can hold: refused before anything is allocated.
  for (auto [w, h] : {std::pair<std::uint32_t, std::uint32_t>{100000, 100000},
                      {0xFFFFFFFFu, 0xFFFFFFFFu}, {0x80000000u, 1}, {8193, 8192}}) {
    // A record claiming a size its sparse surface never backs (as a damaged file may).
    Pattern huge{"0000000a-0000-0000-0000-000000000000", "huge", Surface(test::rgba_format()), w, h};
    // Of these sizes 8193 by 8192 is the smallest, about 67 million pixels. The width 0x80000000
    // does not fit a signed 32-bit rectangle, so the size has to be refused before it is
    // converted.
    const auto t = PatternTile::create(huge);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().kind, TileError::Kind::TooLarge);
    EXPECT_EQ(t.error().message(),
              "pattern of " + std::to_string(w) + " x " + std::to_string(h) + " pixels is too large to render");
    // The conversion to plain pixels must refuse such sizes too, not just the tile builder.
    EXPECT_FALSE(pattern::pattern_rgba(huge, ColorMode::Grayscale).has_value());

    // In a render: no tile, the fill renders transparent, the process carries on.
    PreparedPatterns prepared{{huge}, kPatternBudget, ColorMode::Rgb};
    EXPECT_EQ(prepared.get(huge.id, huge.name), nullptr);
    // Even a budget that admits it to the cache gets an empty cell, not an abort.
    PreparedPatterns unlimited{{huge}, ~std::uint64_t{0}, ColorMode::Rgb};
    EXPECT_EQ(unlimited.get(huge.id, huge.name), nullptr);
    // Asked a second time because the first call may have left an empty cell behind, which must
    // also read as no tile.
    EXPECT_EQ(unlimited.get(huge.id, huge.name), nullptr);
    Fill::Pattern fill;
    fill.id = huge.id;
    auto px = pattern::fill_content(fill, Rect{0, 0, 3, 3}, Rect{0, 0, 3, 3}, prepared);
    // A tile that cannot be built is not an error for the fill: the call succeeds with nine
    // transparent pixels.
    ASSERT_TRUE(px);
    EXPECT_EQ(*px, std::vector<Px>(9, Px{0, 0, 0, 0}));
  }
  PreparedPatterns prepared{{empty}, kPatternBudget, ColorMode::Rgb};
  EXPECT_EQ(prepared.get(empty.id, empty.name), nullptr);
}

TEST(PatternPlacement, ScaleLinkAndPhase) {
  const Rect frame{10, 20, 50, 60};
  struct Case {
    float scale;
    double inv;
  };
  // inv_scale is 1 / scale for usable values. 0.001 would give 1000 but falls back to 1, as do
  // zero, negative, NaN and infinite scales.
  for (const Case& c : {Case{2.0f, 0.5}, Case{0.5f, 2.0}, Case{0.001f, 1.0}, Case{0.0f, 1.0},
                        Case{-3.0f, 1.0}, Case{NAN, 1.0}, Case{INFINITY, 1.0}})
    EXPECT_EQ(Placement::create(frame, false, 0, 0, c.scale, 0).inv_scale, c.inv) << c.scale;
  const Placement linked = Placement::create(frame, true, 1.5f, -2.0f, 1.0f, 90.0f);
  // A linked pattern starts from the frame's corner plus the phase: 10 + 1.5 = 11.5 and 20 - 2 =
  // 18. Unlinked, the phase alone is the origin.
  EXPECT_EQ(linked.origin_x, 11.5);
  EXPECT_EQ(linked.origin_y, 18.0);
  // 90 degrees has no exact value in radians, so its cosine is a tiny number rather than 0, while
  // the sine rounds to exactly 1.
  EXPECT_NEAR(linked.cos, 0.0, 1e-15);
  EXPECT_EQ(linked.sin, 1.0);
  const Placement fixed = Placement::create(frame, false, 1.5f, -2.0f, 1.0f, 0.0f);
  EXPECT_EQ(fixed.origin_x, 1.5);
  // This frame has no width. Its corner must not be used although the pattern is linked, so the
  // origin is 0 rather than (10, 20).
  const Placement empty_frame = Placement::create(Rect{10, 20, 10, 60}, true, 0.0f, 0.0f, 1.0f, 0.0f);
  EXPECT_EQ(empty_frame.origin_x, 0.0);
  EXPECT_EQ(empty_frame.origin_y, 0.0);
}

TEST(PatternRender, MatchesDirectSamplingAtAnyScaleAndAngle) {
  const Pattern p = make("noise", 7, 5, test::noise(11, 0.1f));
  const auto tile = PatternTile::create(p);
  ASSERT_TRUE(tile);
  const auto straight = straight_of(p);
  // Starts left of both the canvas origin and the frame, so negative offsets and wrapping are
  // covered as well.
  const Rect region{-13, 4, 29, 31};
  struct Case {
    float scale, angle, phx, phy;
    bool link;
  };
  for (const Case& c : {Case{1.0f, 0.0f, 0.0f, 0.0f, false}, Case{2.5f, 30.0f, 3.25f, -1.5f, true},
                        Case{0.4f, -123.0f, 0.0f, 9.0f, true}, Case{1.0f, 90.0f, 0.5f, 0.5f, false}}) {
    const Rect frame{-5, 2, 40, 40};
    const auto px = pattern::render(*tile, Placement::create(frame, c.link, c.phx, c.phy, c.scale, c.angle), region);
    ASSERT_TRUE(px);
    const double ox = (c.link ? frame.x0 : 0) + c.phx, oy = (c.link ? frame.y0 : 0) + c.phy;
    const double th = c.angle * std::numbers::pi / 180.0;
    std::size_t k = 0;
    for (int y = region.y0; y < region.y1; ++y)
      for (int x = region.x0; x < region.x1; ++x, ++k) {
        // Canvas to tile: undo the translation, rotate by -angle, undo the scale.
        const double dx = x + 0.5 - ox, dy = y + 0.5 - oy;
        // u and v are measured in tile pixels, so dividing by the scale makes a pattern at 2.5
        // advance 0.4 tile pixels for each canvas pixel.
        const double u = (dx * std::cos(th) - dy * std::sin(th)) / c.scale;
        const double v = (dx * std::sin(th) + dy * std::cos(th)) / c.scale;
        expect_near((*px)[k], oracle_sample(straight, 7, 5, u, v), 5e-5f,
                    "pixel " + std::to_string(x) + "," + std::to_string(y));
      }
  }
  // At 100 % and angle 0 with the origin on whole pixels, every pixel is one tile pixel.
  const auto direct = pattern::render(*tile, Placement::create(Rect{}, false, 2.0f, 3.0f, 1.0f, 0.0f), Rect{0, 0, 14, 10});
  ASSERT_TRUE(direct);
  // Canvas pixel (0, 0) lies before the origin (2, 3): column -2 wraps to 5 and row -3 to 2, which
  // is entry 2 * 7 + 5 = 19.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 14; ++x)
      expect_near((*direct)[y * 14 + x], straight[(((y - 3) % 5 + 5) % 5) * 7 + ((x - 2) % 7 + 7) % 7], 1e-6f, "nearest");
  // A region without width is a valid request that returns no pixels, not an error.
  EXPECT_TRUE(pattern::render(*tile, Placement{}, Rect{3, 3, 3, 9})->empty());
}

TEST(PatternRgba, ShownInTheDocumentMode) {
  const Px colour{0.9f, 0.3f, 0.1f, 0.6f};
  const Pattern p = make("c", 1, 1, test::solid(colour));
  for (ColorMode m : {ColorMode::Rgb, ColorMode::Lab, ColorMode::Indexed, ColorMode::Multichannel})
    EXPECT_EQ(*pattern::pattern_rgba(p, m), std::vector<Px>{colour});
  // The weighted sum is 0.2691 + 0.1761 + 0.0114 = 0.4566. Alpha takes no part in it and is passed
  // on unchanged.
  const float grey = 0.299f * 0.9f + 0.587f * 0.3f + 0.114f * 0.1f;
  for (ColorMode m : {ColorMode::Grayscale, ColorMode::Bitmap, ColorMode::Duotone}) {
    const auto px = pattern::pattern_rgba(p, m);
    const float s[2] = {grey, 0.6f};
    // The expected value goes through to_rgba as well, so the test stays exact without assuming
    // how a grey sample is shown as RGB.
    EXPECT_EQ(*px, std::vector<Px>{to_rgba(PixelFormat{m, SampleType::F32, true}, s)});
    EXPECT_NEAR((*px)[0][0], (*px)[0][1], 1e-6);
  }
  // In a CMYK document the colour is converted to ink values and back for display, and the
  // expected pixel follows that same route.
  const auto k = rgb_to_cmyk(0.9f, 0.3f, 0.1f);
  const float ks[5] = {k[0], k[1], k[2], k[3], 0.6f};
  EXPECT_EQ(*pattern::pattern_rgba(p, ColorMode::Cmyk),
            std::vector<Px>{to_rgba(PixelFormat{ColorMode::Cmyk, SampleType::F32, true}, ks)});
  // A pattern already in the document's mode is used as read.
  const Pattern g = make("g", 1, 1, test::solid({0.5f, 0.5f, 0.5f, 1.0f}),
                         PixelFormat{ColorMode::Grayscale, SampleType::F32, true});
  EXPECT_EQ(*pattern::pattern_rgba(g, ColorMode::Grayscale), straight_of(g));
}

TEST(PreparedPatterns, CachesWithinBudgetAndStillServesBeyondIt) {
  std::vector<Pattern> list;
  // 66 patterns are two more than the 64 tiles the cache keeps, so both the shared and the rebuilt
  // case occur.
  for (int i = 0; i < 66; ++i) list.push_back(make("p" + std::to_string(i), 2, 2, test::noise(100 + i, 0.5f)));
  const PreparedPatterns prepared{list, kPatternBudget, ColorMode::Rgb};
  for (int i = 0; i < 66; ++i) {
    // Looked up once by id with no name and once by name with no id. Both routes must lead to the
    // same pattern.
    const auto a = prepared.get(list[i].id, "");
    const auto b = prepared.get("", list[i].name);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *PatternTile::create(list[i]));
    // Compares contents, whereas the checks below compare pointers to tell a shared tile from one
    // built again.
    EXPECT_EQ(*a, *b);
    if (i < 64)
      EXPECT_EQ(a, b) << i;  // cached: one tile shared
    else
      EXPECT_NE(a, b) << i;  // the 65th and on: built at each request
  }
  EXPECT_EQ(prepared.get("nope", "missing"), nullptr);

  // A budget for one 2 x 2 tile (64 bytes): the second pattern is built anew each time.
  const PreparedPatterns tight{list, 64, ColorMode::Grayscale};
  EXPECT_EQ(tight.get(list[0].id, ""), tight.get(list[0].id, ""));
  // Both results are held at once, so the second tile cannot reuse the memory of the first and two
  // builds must have different addresses.
  const auto x = tight.get(list[1].id, ""), y = tight.get(list[1].id, "");
  EXPECT_NE(x, y);
  EXPECT_EQ(*x, *y);
  EXPECT_EQ(x->pixels[0][0], x->pixels[0][1]);  // shown in grey
}

TEST(PreparedPatterns, ConcurrentRequestsShareOneBuild) {
  std::vector<Pattern> list{make("a", 64, 64, test::noise(1)), make("b", 32, 16, test::noise(2))};
  const PreparedPatterns prepared{list, kPatternBudget, ColorMode::Rgb};
  std::vector<std::shared_ptr<const PatternTile>> got(16);
  std::vector<std::thread> threads;
  // Sixteen threads alternate between two patterns, each writing its own slot of `got`, so
  // requests for the same tile can collide while it is being built.
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&, i] { got[i] = prepared.get(list[i % 2].id, ""); });
  for (auto& t : threads) t.join();
  // Even slots must share the tile in slot 0 and odd slots the one in slot 1.
  for (int i = 2; i < 16; ++i) EXPECT_EQ(got[i], got[i % 2]);
  EXPECT_NE(got[0], got[1]);
}

TEST(PatternFill, MissingPatternIsTransparentAndFoundOneIsPlaced) {
  std::vector<Pattern> list{make("dots", 3, 3, test::noise(5, 1.0f))};
  const PreparedPatterns prepared{list, kPatternBudget, ColorMode::Rgb};
  Fill::Pattern fill;
  fill.name = "gone";
  auto none = pattern::fill_content(fill, Rect{0, 0, 4, 2}, Rect{0, 0, 4, 2}, prepared);
  ASSERT_TRUE(none);
  // An unknown name gives eight transparent pixels, one for each pixel of the 4 by 2 region.
  EXPECT_EQ(*none, std::vector<Px>(8, Px{0, 0, 0, 0}));

  fill.name = "DOTS";  // found by display name without case
  fill.link = true;
  const Rect frame{1, 1, 9, 9};
  auto px = pattern::fill_content(fill, Rect{0, 0, 6, 6}, frame, prepared);
  ASSERT_TRUE(px);
  const auto tile = PatternTile::create(list[0]);
  // The fill's scale, angle and phase were left at their defaults, so this also pins those to 1, 0
  // and (0, 0).
  const auto want = pattern::render(*tile, Placement::create(frame, true, 0, 0, 1, 0), Rect{0, 0, 6, 6});
  EXPECT_EQ(*px, *want);
  // Canvas pixel (1, 1) has its centre at 1.5. Less the frame origin of 1 that is 0.5, the centre
  // of the tile's first pixel.
  EXPECT_EQ((*px)[1 * 6 + 1], tile->sample(0.5, 0.5));  // the frame's corner holds tile (0, 0)
}

}  // namespace
}  // namespace brevanto
