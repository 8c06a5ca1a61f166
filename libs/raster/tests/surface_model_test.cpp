// Randomised model test: a surface against a dense array of encoded pixels, in every
// pixel format. The array is written with the per-pixel encoder of pixel.hpp and read
// with read_sample, so it checks the surface's own region codecs as well as its tiling,
// copy on write, clones, translation, taking and putting tiles, pruning (whole and as
// part of a region write) and bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>
#include <set>
#include <vector>

#include "base/testing/scale.hpp"
#include "color/pixel.hpp"
#include "raster/surface.hpp"
#include "test_util.hpp"

namespace brevanto {
namespace surface_model_test {
// The modelled area: it spans tiles -2..0 in both axes and holds the whole tile (-1, -1).
constexpr Rect kArea{-300, -280, 40, 30};
// Tile edges inside the area, where off-by-one faults live.
constexpr std::int32_t kEdges[] = {-256, 0};

struct Model {
  PixelFormat f;
  std::size_t bpp;
  std::vector<std::uint8_t> def;
  std::vector<std::uint8_t> bytes;  // kArea, row by row
  std::set<TileCoord> stored;

  const std::uint8_t* at(std::int64_t x, std::int64_t y) const {
    if (x < kArea.x0 || x >= kArea.x1 || y < kArea.y0 || y >= kArea.y1) return def.data();
    return bytes.data() + static_cast<std::size_t>((y - kArea.y0) * kArea.width() + (x - kArea.x0)) * bpp;
  }
  std::uint8_t* at_mut(std::int64_t x, std::int64_t y) { return const_cast<std::uint8_t*>(at(x, y)); }
  void touch(const Rect& r) {
    for (TileCoord c : r.tiles()) stored.insert(c);
  }
  bool is_content(std::int64_t x, std::int64_t y) const { return std::memcmp(at(x, y), def.data(), bpp) != 0; }
  // Whether a pixel of tile c differs from the default (pixels outside the area never do).
  bool tile_has_content(TileCoord c) const {
    const Rect in = Rect::intersect(c.rect(), kArea);
    for (std::int64_t y = in.y0; y < in.y1; ++y)
      for (std::int64_t x = in.x0; x < in.x1; ++x)
        if (is_content(x, y)) return true;
    return false;
  }
  Rect content_bounds() const {
    Rect b{};
    for (std::int64_t y = kArea.y0; y < kArea.y1; ++y)
      for (std::int64_t x = kArea.x0; x < kArea.x1; ++x)
        if (is_content(x, y))
          b = Rect::union_(b, Rect{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                                   static_cast<std::int32_t>(x + 1), static_cast<std::int32_t>(y + 1)});
    return b;
  }
};

class SurfaceModelTest : public ::testing::TestWithParam<PixelFormat> {
 protected:
  std::mt19937 rng{12345};

  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

  std::int32_t coord(std::int32_t lo, std::int32_t hi) {
    if (uniform(0, 9) < 4) return std::clamp(kEdges[uniform(0, 1)] + uniform(-3, 3), lo, hi - 1);
    return uniform(lo, hi - 1);
  }
  // A rectangle inside the area: mostly small, sometimes large or the whole area.
  Rect rect_in_area() {
    const int kind = uniform(0, 9);
    if (kind == 0) return kArea;
    const std::int32_t x0 = coord(kArea.x0, kArea.x1), y0 = coord(kArea.y0, kArea.y1);
    const int span = kind < 7 ? 24 : 300;
    return Rect::intersect(kArea, {x0, y0, x0 + uniform(1, span), y0 + uniform(1, span)});
  }
  // A probe that may reach a little outside the area.
  Rect probe() {
    const std::int32_t x0 = coord(kArea.x0 - 8, kArea.x1 + 8), y0 = coord(kArea.y0 - 8, kArea.y1 + 8);
    return {x0, y0, x0 + uniform(0, 20), y0 + uniform(0, 20)};
  }
  std::vector<float> samples(std::size_t n) {
    std::vector<float> v(n);
    for (float& x : v) x = test::random_sample(rng);
    return v;
  }

  // The surface holds the model's pixels in r, as bytes and as decoded floats, interleaved
  // and one plane per channel.
  void expect_region(const Surface& s, const Model& m, const Rect& r) {
    const std::size_t ch = m.f.channels();
    const std::vector<std::uint8_t> raw = s.to_interleaved(r);
    const std::vector<float> dec = s.read_region(r);
    std::vector<float> planes(3, 7.0f);
    s.read_region_planes_into(r, planes);
    const std::size_t n = static_cast<std::size_t>(r.width() * r.height());
    ASSERT_EQ(raw.size(), n * m.bpp);
    ASSERT_EQ(dec.size(), n * ch);
    ASSERT_EQ(planes.size(), n * ch);
    std::size_t i = 0;
    for (std::int64_t y = r.y0; y < r.y1; ++y)
      for (std::int64_t x = r.x0; x < r.x1; ++x, ++i) {
        const std::uint8_t* want = m.at(x, y);
        ASSERT_EQ(std::memcmp(raw.data() + i * m.bpp, want, m.bpp), 0) << "pixel " << x << "," << y;
        for (std::size_t c = 0; c < ch; ++c) {
          ASSERT_TRUE(test::same_bits(dec[i * ch + c],
                                      read_sample({want, m.bpp}, m.f.sample, c)))
              << "pixel " << x << "," << y << " sample " << c;
          ASSERT_TRUE(test::same_bits(planes[c * n + i], dec[i * ch + c]))
              << "plane " << c << " pixel " << x << "," << y;
        }
      }
  }

  void expect_full(const Surface& s, const Model& m) {
    ASSERT_NO_FATAL_FAILURE(expect_region(s, m, {kArea.x0 - 4, kArea.y0 - 4, kArea.x1 + 4, kArea.y1 + 4}));
    std::set<TileCoord> keys;
    Rect tb{};
    for (const auto& [c, t] : s.tiles) {
      keys.insert(c);
      tb = Rect::union_(tb, c.rect());
    }
    ASSERT_EQ(keys, m.stored);
    EXPECT_EQ(s.tile_bounds(), tb);
    EXPECT_EQ(s.content_bounds(), m.content_bounds());
    for (int k = 0; k < 4; ++k) {
      const Rect r = probe();
      bool any = false;
      for (TileCoord c : r.tiles()) any = any || m.stored.contains(c);
      EXPECT_EQ(s.has_tiles_in(r), any);
    }
  }
};

TEST_P(SurfaceModelTest, RandomOperationsMatchADenseModel) {
  const PixelFormat f = GetParam();
  const std::size_t ch = f.channels();
  rng.seed(static_cast<unsigned>(static_cast<int>(f.mode) * 100 + static_cast<int>(f.sample) * 10 + f.alpha));

  Model m{f, f.bytes_per_pixel(), std::vector<std::uint8_t>(f.bytes_per_pixel(), 0), {}, {}};
  Surface s(f);
  if (uniform(0, 1)) {
    const std::vector<float> d = samples(uniform(1, static_cast<int>(ch)));
    s = Surface::with_default(f, d);
    encode_pixel(f, d, m.def);
  }
  ASSERT_EQ(s.default_, m.def);
  m.bytes.resize(static_cast<std::size_t>(kArea.width() * kArea.height()) * m.bpp);
  for (std::size_t i = 0; i < m.bytes.size(); i += m.bpp) std::memcpy(&m.bytes[i], m.def.data(), m.bpp);

  std::deque<std::pair<Surface, Model>> snapshots;
  std::deque<TileObserver> observers;

  // 60 random operations at full scale; every format runs at any scale.
  const auto steps = static_cast<int>(testing::scaled(60));
  for (int step = 0; step < steps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    switch (uniform(0, 9)) {
      case 0: {  // single pixel, with fewer or more samples than the pixel has
        const std::int32_t x = coord(kArea.x0, kArea.x1), y = coord(kArea.y0, kArea.y1);
        const std::vector<float> v = samples(uniform(0, static_cast<int>(ch) + 1));
        s.write_pixel(x, y, v);
        encode_pixel(f, v, {m.at_mut(x, y), m.bpp});
        m.touch({x, y, x + 1, y + 1});
        break;
      }
      case 1:
      case 2: {  // region of floats, through any of the three forms
        const Rect r = rect_in_area();
        const std::size_t n = static_cast<std::size_t>(r.width() * r.height());
        const int form = uniform(0, 2);
        std::vector<float> d = samples(n * ch);
        if (form == 2 && uniform(0, 1)) {
          // The default pixel over most of the region, so that whole tiles end default.
          const std::vector<float> def = s.default_pixel();
          for (std::size_t i = 0; i < n; ++i)
            if (uniform(0, 999) != 0) std::copy(def.begin(), def.end(), d.begin() + i * ch);
        }
        if (form == 0)
          s.write_region(r, d);
        else if (form == 1)
          ASSERT_TRUE(s.try_write_region(r, d));
        else
          ASSERT_TRUE(s.try_write_region_pruned(r, d));
        std::size_t i = 0;
        for (std::int64_t y = r.y0; y < r.y1; ++y)
          for (std::int64_t x = r.x0; x < r.x1; ++x, i += ch)
            encode_pixel(f, std::span(d).subspan(i, ch), {m.at_mut(x, y), m.bpp});
        m.touch(r);
        if (form == 2)  // the tiles of r without a content pixel are not stored
          for (TileCoord c : r.tiles())
            if (!m.tile_has_content(c)) m.stored.erase(c);
        break;
      }
      case 3: {  // raw bytes
        const Rect r = rect_in_area();
        std::vector<std::uint8_t> b(static_cast<std::size_t>(r.width() * r.height()) * m.bpp);
        for (auto& v : b) v = static_cast<std::uint8_t>(uniform(0, 3) == 0 ? 0 : uniform(0, 255));
        s.write_interleaved(r, b);
        std::size_t i = 0;
        for (std::int64_t y = r.y0; y < r.y1; ++y)
          for (std::int64_t x = r.x0; x < r.x1; ++x, i += m.bpp) std::memcpy(m.at_mut(x, y), &b[i], m.bpp);
        m.touch(r);
        break;
      }
      case 4: {  // fill, sometimes covering the whole tile (-1, -1)
        const Rect r = uniform(0, 2) == 0 ? Rect{-256, -270, 10, 5} : rect_in_area();
        const std::vector<float> v = samples(ch + uniform(0, 1));
        s.fill_rect(r, v);
        std::vector<std::uint8_t> px(m.bpp, 0);
        encode_pixel(f, v, px);
        for (std::int64_t y = r.y0; y < r.y1; ++y)
          for (std::int64_t x = r.x0; x < r.x1; ++x) std::memcpy(m.at_mut(x, y), px.data(), m.bpp);
        m.touch(r);
        break;
      }
      case 5: {  // clone: the clone must keep its pixels whatever happens to the source
        snapshots.emplace_back(s, m);
        if (snapshots.size() > 2) snapshots.pop_front();
        break;
      }
      case 6: {  // observe a stored tile, so that the next write to it moves the block
        if (s.tiles.empty()) break;
        auto it = s.tiles.begin();
        std::advance(it, uniform(0, static_cast<int>(s.tiles.size()) - 1));
        observers.push_back(it->second.observe());
        if (observers.size() > 6) observers.pop_front();
        break;
      }
      case 7: {  // take tiles, change some pixels per tile, put them back
        const Rect r = uniform(0, 3) == 0 ? Rect{-600, -20, 10, 300} : rect_in_area();
        auto pairs = uniform(0, 1) ? s.take_tiles(r) : *s.try_take_tiles(r);
        ASSERT_EQ(pairs.size(), r.tiles().size());
        for (auto& [c, t] : pairs) {
          ASSERT_FALSE(s.tiles.contains(c));
          if (uniform(0, 1)) continue;
          const std::int64_t x = std::int64_t{c.x} * 256 + uniform(0, 255);
          const std::int64_t y = std::int64_t{c.y} * 256 + uniform(0, 255);
          if (!kArea.contains(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y))) continue;
          std::span<std::uint8_t> px = t.make_mut();
          for (std::size_t b = 0; b < m.bpp; ++b) {
            const auto v = static_cast<std::uint8_t>(uniform(0, 255));
            px[(static_cast<std::size_t>(y & 255) * 256 + static_cast<std::size_t>(x & 255)) * m.bpp + b] = v;
            m.at_mut(x, y)[b] = v;
          }
        }
        s.put_tiles(std::move(pairs));
        m.touch(r);
        break;
      }
      case 8: {  // prune: keep exactly the tiles holding a content pixel
        s.prune();
        std::set<TileCoord> keep;
        for (TileCoord c : m.stored)
          if (m.tile_has_content(c)) keep.insert(c);
        m.stored = keep;
        break;
      }
      case 9: {  // translation, by whole tiles and by other offsets, checked both ways
        static constexpr std::pair<std::int32_t, std::int32_t> kOffsets[] = {
            {256, -512}, {1, 0}, {-3, 7}, {0, 256}, {-255, -1}, {517, 3}};
        const auto [dx, dy] = kOffsets[uniform(0, 5)];
        const Rect bounds = s.content_bounds();
        const Surface t = s.translated(dx, dy, bounds);
        const Rect moved{kArea.x0 + dx, kArea.y0 + dy, kArea.x1 + dx, kArea.y1 + dy};
        const std::vector<std::uint8_t> raw = t.to_interleaved(moved);
        ASSERT_EQ(raw, m.bytes);
        const Rect cb = t.content_bounds();
        if (bounds.is_empty())
          EXPECT_TRUE(cb.is_empty());
        else
          EXPECT_EQ(cb, (Rect{bounds.x0 + dx, bounds.y0 + dy, bounds.x1 + dx, bounds.y1 + dy}));
        if ((dx & 255) == 0 && (dy & 255) == 0)
          for (const auto& [c, tile] : t.tiles) {
            const TileRef* src = s.tiles.find({c.x - dx / 256, c.y - dy / 256});
            ASSERT_TRUE(src);
            EXPECT_EQ(src->identity(), tile.identity());
          }
        const Surface back = t.translated(-dx, -dy, cb);
        EXPECT_EQ(back.to_interleaved(kArea), raw);
        break;
      }
    }
    // A cheap probe after every step, a full comparison now and then.
    ASSERT_NO_FATAL_FAILURE(expect_region(s, m, probe()));
    const std::int32_t px = coord(kArea.x0 - 2, kArea.x1 + 2), py = coord(kArea.y0 - 2, kArea.y1 + 2);
    std::vector<float> one(ch + 1, 42.0f);
    s.read_pixel(px, py, one);
    for (std::size_t c = 0; c < ch; ++c)
      ASSERT_TRUE(test::same_bits(one[c], read_sample({m.at(px, py), m.bpp}, f.sample, c)));
    ASSERT_EQ(one[ch], 42.0f);
    if (step % 20 == 19) {
      ASSERT_NO_FATAL_FAILURE(expect_full(s, m));
      for (const auto& [snap, sm] : snapshots) ASSERT_NO_FATAL_FAILURE(expect_full(snap, sm));
    }
  }
  ASSERT_NO_FATAL_FAILURE(expect_full(s, m));
  for (const auto& [snap, sm] : snapshots) ASSERT_NO_FATAL_FAILURE(expect_full(snap, sm));
}

INSTANTIATE_TEST_SUITE_P(AllFormats, SurfaceModelTest, ::testing::ValuesIn(test::all_formats()),
                         [](const auto& info) { return test::format_name(info.param); });

}  // namespace
}  // namespace brevanto
