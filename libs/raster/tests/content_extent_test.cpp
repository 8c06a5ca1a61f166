// Content bounds answered from the extents noted on tile blocks: the answer always equals a
// brute-force scan of the pixels, whatever was written, shared, moved or restored since the
// last read, and a block's note never outlives a write into it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "raster/surface.hpp"
#include "raster/tile.hpp"
#include "test_util.hpp"

namespace brevanto {
namespace content_extent_test {

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr PixelFormat kGray16{ColorMode::Grayscale, SampleType::U16, false};
constexpr PixelFormat kCmykF{ColorMode::Cmyk, SampleType::F32, true};

// The oracle: every pixel of the stored tiles compared with the default pixel, one at a
// time, and the tight rectangle of those that differ.
Rect brute_force_bounds(const Surface& s) {
  const std::size_t bpp = s.bytes_per_pixel();
  Rect out{};
  for (const auto& [c, t] : s.tiles) {
    const Rect r = c.rect();
    const std::uint8_t* p = t.data().data();
    for (std::int64_t y = 0; y < kTileSize; ++y)
      for (std::int64_t x = 0; x < kTileSize; ++x, p += bpp) {
        if (std::memcmp(p, s.default_.data(), bpp) == 0) continue;
        const Rect px{static_cast<std::int32_t>(r.x0 + x), static_cast<std::int32_t>(r.y0 + y),
                      static_cast<std::int32_t>(r.x0 + x + 1), static_cast<std::int32_t>(r.y0 + y + 1)};
        out = out.is_empty() ? px : Rect::union_(out, px);
      }
  }
  return out;
}

std::vector<float> random_pixel(std::mt19937& rng, std::size_t channels) {
  std::vector<float> v(channels);
  for (float& x : v) x = test::random_sample(rng);
  return v;
}

// A surface of a few tiles around the origin with random content: rectangles and lone
// pixels, some of them the default pixel again, near tile edges more often than not.
Surface random_surface(PixelFormat f, std::mt19937& rng) {
  std::uniform_int_distribution<int> pick(0, 3);
  Surface s(f);
  if (pick(rng) == 0) s = Surface::with_default(f, random_pixel(rng, f.channels()));
  const std::vector<float> def = s.default_pixel();
  auto coord = [&] {
    static constexpr std::int32_t kEdges[] = {-256, 0, 256};
    if (pick(rng) < 2) return kEdges[pick(rng) % 3] + std::uniform_int_distribution<int>(-2, 2)(rng);
    return std::uniform_int_distribution<int>(-300, 400)(rng);
  };
  const int steps = std::uniform_int_distribution<int>(0, 6)(rng);
  for (int i = 0; i < steps; ++i) {
    const std::int32_t x = coord(), y = coord();
    const std::vector<float> v = pick(rng) == 0 ? def : random_pixel(rng, f.channels());
    if (pick(rng) < 2) {
      s.write_pixel(x, y, v);
    } else {
      const std::int32_t w = std::uniform_int_distribution<int>(1, 300)(rng);
      const std::int32_t h = std::uniform_int_distribution<int>(1, 40)(rng);
      s.fill_rect({x, y, x + w, y + h}, v);
    }
  }
  return s;
}

// The same pixels in blocks of its own: nothing noted, so its bounds come from a scan.
Surface fresh_blocks(const Surface& s) {
  Surface out(s.format);
  out.default_ = s.default_;
  for (const auto& [c, t] : s.tiles) {
    TileRef copy = TileRef::zeroed(t.size());
    std::memcpy(copy.make_mut().data(), t.data().data(), t.size());
    out.put_tile(c, std::move(copy));
  }
  return out;
}

TEST(ContentExtentTest, NotedAndScannedBoundsEqualABruteForceScan) {
  std::mt19937 rng(4711);
  for (const PixelFormat f : test::all_formats()) {
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(test::format_name(f) + " round " + std::to_string(round));
      const Surface s = random_surface(f, rng);
      const Rect want = brute_force_bounds(s);
      const Surface scanned = fresh_blocks(s);
      ASSERT_EQ(scanned.content_bounds(), want);  // scan, noting each block
      ASSERT_EQ(s.content_bounds(), want);        // scan of the original blocks
      ASSERT_EQ(s.content_bounds(), want);        // from the notes
      const Surface clone = s;                    // shares the noted blocks
      ASSERT_EQ(clone.content_bounds(), want);
      ASSERT_EQ(scanned.content_bounds(), want);
    }
  }
}

// One way of changing a surface after its bounds were read (and so noted).
struct Change {
  std::string name;
  std::function<void(Surface&)> apply;
};

std::vector<Change> changes() {
  const std::array<float, 4> green{0.0f, 1.0f, 0.0f, 1.0f};
  const std::array<float, 4> clear{0.0f, 0.0f, 0.0f, 0.0f};
  return {
      {"write_pixel outside the content", [=](Surface& s) { s.write_pixel(250, 3, green); }},
      {"write_pixel clears the corner pixel", [=](Surface& s) { s.write_pixel(10, 10, clear); }},
      {"fill_rect inside one tile", [=](Surface& s) { s.fill_rect({200, 200, 203, 255}, green); }},
      {"fill_rect clears a band", [=](Surface& s) { s.fill_rect({0, 0, 256, 40}, clear); }},
      {"fill_rect of a whole tile", [=](Surface& s) { s.fill_rect({-256, 0, 0, 256}, green); }},
      {"write_region", [=](Surface& s) {
         std::vector<float> d(4 * 5 * 2, 0.5f);
         s.write_region({240, 100, 245, 102}, d);
       }},
      {"try_write_region of default pixels", [=](Surface& s) {
         std::vector<float> d(4 * 30 * 30, 0.0f);
         ASSERT_TRUE(s.try_write_region({5, 5, 35, 35}, d));
       }},
      {"try_write_region over a whole tile", [=](Surface& s) {
         // A shared tile written whole is replaced by a new block rather than copied.
         std::vector<float> d(4 * 256 * 256, 0.0f);
         d[(100 * 256 + 3) * 4 + 3] = 1.0f;
         ASSERT_TRUE(s.try_write_region({0, 0, 256, 256}, d));
       }},
      {"try_write_region_part", [=](Surface& s) {
         std::vector<float> d(4 * 100 * 10, 1.0f);
         ASSERT_TRUE(s.try_write_region_part({100, 150, 200, 160}, d, {150, 150, 151, 151}));
       }},
      {"try_write_region_pruned", [=](Surface& s) {
         std::vector<float> d(4 * 300 * 300, 0.0f);
         ASSERT_TRUE(s.try_write_region_pruned({0, 0, 300, 300}, d));
       }},
      {"write_interleaved", [=](Surface& s) {
         std::vector<std::uint8_t> b(4 * 3 * 3, 200);
         s.write_interleaved({60, 230, 63, 233}, b);
       }},
      {"tile_mut byte write", [=](Surface& s) { s.tile_mut(0, 0)[(255 * 256 + 255) * 4 + 3] = 255; }},
      {"try_tile_mut byte write", [=](Surface& s) {
         auto t = s.try_tile_mut(0, 0);
         ASSERT_TRUE(t);
         std::memset(t->data(), 0, t->size());
       }},
      {"take, write and put back", [=](Surface& s) {
         auto pairs = s.take_tiles({0, 0, 512, 256});
         for (auto& [c, t] : pairs) t.make_mut()[4 * 7 + 3] = 9;  // pixel (7, 0) of each
         s.put_tiles(std::move(pairs));
       }},
      {"try_take_tiles, write and put back", [=](Surface& s) {
         auto pairs = s.try_take_tiles({-256, 0, 256, 256});
         ASSERT_TRUE(pairs);
         for (auto& [c, t] : *pairs) t.make_mut()[(255 * 256 + 128) * 4] = 7;  // pixel (128, 255) of each
         s.put_tiles(std::move(*pairs));
       }},
      {"put_tile of a solid block", [=](Surface& s) { s.put_tile({0, 0}, s.solid_tile(green)); }},
      {"prune after clearing", [=](Surface& s) {
         s.fill_rect({0, 0, 256, 256}, clear);
         s.prune();
       }},
      {"tiles cleared", [](Surface& s) { s.tiles.clear(); }},
      {"a tile erased", [](Surface& s) { s.tiles.erase({0, 0}); }},
      {"translated by a tile", [](Surface& s) { s = s.translated(256, 0, s.content_bounds()); }},
      {"translated by a pixel", [](Surface& s) { s = s.translated(-1, 3, s.content_bounds()); }},
      {"converted", [](Surface& s) { s = s.convert(kGray16); }},
      {"default pixel changed", [](Surface& s) { s.default_ = {255, 0, 0, 255}; }},
  };
}

// A surface with content in tiles (0, 0) and (-1, 0), and 0 as its default.
Surface with_content() {
  Surface s(kRgba8);
  s.fill_rect({10, 10, 90, 60}, std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f});
  s.write_pixel(-5, 200, std::array<float, 4>{0.0f, 0.0f, 1.0f, 0.5f});
  return s;
}

TEST(ContentExtentTest, EveryChangeAfterAReadIsSeenByTheNextRead) {
  // How the blocks are held when the change comes: by this surface alone, also by a clone
  // (an undo state), or also watched by an observer (a cache keyed by block).
  enum class Holding { Alone, Cloned, Observed };
  for (const Change& ch : changes()) {
    for (Holding h : {Holding::Alone, Holding::Cloned, Holding::Observed}) {
      SCOPED_TRACE(ch.name + " holding " + std::to_string(static_cast<int>(h)));
      Surface s = with_content();
      std::optional<Surface> clone;
      std::vector<TileObserver> watching;
      if (h == Holding::Cloned) clone = s;
      if (h == Holding::Observed)
        for (const auto& [c, t] : s.tiles) watching.push_back(t.observe());
      ASSERT_EQ(s.content_bounds(), brute_force_bounds(s));
      const Rect before = s.content_bounds();
      ch.apply(s);
      EXPECT_EQ(s.content_bounds(), brute_force_bounds(s));
      EXPECT_EQ(s.content_bounds(), brute_force_bounds(s));  // and once more, from the notes
      if (clone) {
        EXPECT_EQ(clone->content_bounds(), before);
        EXPECT_EQ(clone->content_bounds(), brute_force_bounds(*clone));
        // Undo: the earlier state comes back with its own, still true, notes.
        s = *clone;
        EXPECT_EQ(s.content_bounds(), before);
        // Redo after the restore writes again; the restored state must not see it.
        ch.apply(s);
        EXPECT_EQ(s.content_bounds(), brute_force_bounds(s));
        EXPECT_EQ(clone->content_bounds(), before);
      }
    }
  }
}

TEST(ContentExtentTest, ABlockSharedBetweenSurfacesOfDifferentDefaultsIsScannedForEach) {
  Surface zero(kRgba8);
  zero.fill_rect({0, 0, 256, 256}, std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f});
  zero.write_pixel(3, 4, std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f});
  Surface white = Surface::with_default(kRgba8, std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f});
  white.put_tile({0, 0}, *zero.tiles.find({0, 0}));
  EXPECT_EQ(zero.content_bounds(), (Rect{0, 0, 256, 256}));
  EXPECT_EQ(white.content_bounds(), (Rect{3, 4, 4, 5}));  // not the note made for zero
  EXPECT_EQ(zero.content_bounds(), (Rect{0, 0, 256, 256}));
  EXPECT_EQ(white.content_bounds(), (Rect{3, 4, 4, 5}));
}

TEST(ContentExtentTest, ATileNoteAnswersOnlyForItsDefaultAndDiesWithAWrite) {
  const std::vector<std::uint8_t> def{0, 0, 0, 0}, other{0, 0, 0, 1}, longer{0, 0, 0, 0, 0, 0, 0, 0};
  const TileExtent e{1, 2, 30, 40};

  TileRef t = TileRef::zeroed(kTilePixels * 4);
  EXPECT_FALSE(t.noted_extent(def));
  t.note_extent(def, e);
  EXPECT_EQ(t.noted_extent(def), e);
  EXPECT_FALSE(t.noted_extent(other));
  EXPECT_FALSE(t.noted_extent(longer));
  t.note_extent(def, TileExtent{});  // the first note stays
  EXPECT_EQ(t.noted_extent(def), e);

  // Held here alone: written in place, the note goes.
  (void)t.make_mut();
  EXPECT_FALSE(t.noted_extent(def));

  // Shared: the writer gets a new block without a note; the other holder keeps its note.
  t.note_extent(def, e);
  TileRef other_holder = t;
  (void)t.make_mut();
  EXPECT_FALSE(t.noted_extent(def));
  EXPECT_EQ(other_holder.noted_extent(def), e);

  // Observed: the bytes move to a new block, which has no note.
  other_holder.note_extent(def, e);
  TileObserver seen = other_holder.observe();
  const std::uintptr_t before = other_holder.identity();
  (void)other_holder.make_mut();
  EXPECT_NE(other_holder.identity(), before);
  EXPECT_FALSE(other_holder.noted_extent(def));

  // A failed copy leaves the shared block, and its note, as they were.
  TileRef a = TileRef::zeroed(kTilePixels * 4);
  a.note_extent(def, e);
  TileRef b = a;
  {
    const detail::FailPixelAllocations none(0);
    EXPECT_FALSE(b.try_make_mut());
  }
  EXPECT_EQ(b.identity(), a.identity());
  EXPECT_EQ(b.noted_extent(def), e);
  EXPECT_EQ(a.noted_extent(def), e);
  ASSERT_TRUE(b.try_make_mut());
  EXPECT_FALSE(b.noted_extent(def));
  EXPECT_EQ(a.noted_extent(def), e);

  // A default too long to note is never noted, and a null reference has no note.
  const std::vector<std::uint8_t> huge(kExtentNoteDefaultBytes + 1, 0);
  a.reset();
  a = TileRef::zeroed(kTilePixels * huge.size());
  a.note_extent(huge, e);
  EXPECT_FALSE(a.noted_extent(huge));
  EXPECT_FALSE(TileRef().noted_extent(def));
}

// One block's extent against a default pixel of each length: scanned and noted at the
// first question, answered from the note at the next, for a default too long to note
// scanned every time, and a mismatched tile length is refused. One scratch row serves
// every length.
TEST(ContentExtentTest, ABlockExtentIsScannedOnceThenAnsweredFromItsNote) {
  struct Case {
    std::size_t bpp;
    std::uint16_t x, y;
  };
  const Case cases[] = {{1, 0, 0}, {2, 255, 255}, {3, 17, 200}, {4, 128, 3}, {16, 1, 254},
                        {kExtentNoteDefaultBytes, 99, 42}, {kExtentNoteDefaultBytes + 8, 5, 6}};
  std::vector<std::uint8_t> row;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bpp);
    const std::vector<std::uint8_t> def(c.bpp, 7);
    TileRef t = TileRef::filled(kTilePixels * c.bpp, def);
    EXPECT_EQ(t.content_extent(def, row), TileExtent{});
    const std::span<std::uint8_t> bytes = t.make_mut();
    bytes[(std::size_t{c.y} * kTileSize + c.x) * c.bpp + c.bpp - 1] = 8;
    const TileExtent want{c.x, c.y, static_cast<std::uint16_t>(c.x + 1), static_cast<std::uint16_t>(c.y + 1)};
    EXPECT_EQ(t.content_extent(def, row), want);
    EXPECT_EQ(row.size(), kTileSize * c.bpp);
    if (c.bpp <= kExtentNoteDefaultBytes) {
      EXPECT_EQ(t.noted_extent(def), want);
      // The note answers: a block whose note says otherwise is not read again.
      TileRef planted = TileRef::filled(kTilePixels * c.bpp, def);
      planted.note_extent(def, TileExtent{1, 1, 2, 2});
      EXPECT_EQ(planted.content_extent(def, row), (TileExtent{1, 1, 2, 2}));
    } else {
      EXPECT_FALSE(t.noted_extent(def));
      EXPECT_EQ(t.content_extent(def, row), want);
    }
    // Against another default pixel of the same length the whole block differs.
    const std::vector<std::uint8_t> other(c.bpp, 9);
    EXPECT_EQ(t.content_extent(other, row), (TileExtent{0, 0, 256, 256}));
    // A scratch row left from another default of the same length is not trusted: a block
    // of `other` whose middle row holds nothing but `def` reaches exactly that row.
    fill_pattern(row, def);
    TileRef striped = TileRef::filled(kTilePixels * c.bpp, other);
    const std::span<std::uint8_t> sb = striped.make_mut();
    fill_pattern(sb.subspan(std::size_t{100} * kTileSize * c.bpp, kTileSize * c.bpp), def);
    EXPECT_EQ(striped.content_extent(other, row), (TileExtent{0, 100, 256, 101}));
  }
  const std::vector<std::uint8_t> def4(4, 0);
  const TileRef short_tile = TileRef::zeroed(kTilePixels * 2);
  EXPECT_DEATH((void)short_tile.content_extent(def4, row), "tile length mismatch");
}

TEST(ContentExtentTest, WideFormatsAndSaturatedEdgesMatchTheOracle) {
  // The largest pixel (CMYK with alpha in floats) is noted too, and tiles at the far edge
  // of the plane keep their saturated rectangles.
  Surface s = Surface::with_default(kCmykF, std::array<float, 5>{0.1f, 0.2f, 0.3f, 0.4f, 1.0f});
  s.write_pixel(INT32_MAX, INT32_MAX, std::array<float, 5>{1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
  s.write_pixel(INT32_MIN, INT32_MIN + 7, std::array<float, 5>{0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
  const Rect want{INT32_MIN, INT32_MIN + 7, INT32_MAX, INT32_MAX};
  EXPECT_EQ(s.content_bounds(), want);
  EXPECT_EQ(s.content_bounds(), want);
  EXPECT_TRUE(s.tiles.find(TileCoord::of_pixel(INT32_MAX, INT32_MAX))
                  ->noted_extent({s.default_.data(), s.bytes_per_pixel()}));
}

// prune_within over a surface written inside one rectangle alone (as a decoded layer is):
// the tiles it keeps, their bytes and the bounds it notes are prune()'s and a scan's, for
// rectangles across tile edges, at the plane's last tiles, holding default pixels only or
// here and there, in every format and over a default pixel of its own; and a write after it
// still drops the notes it made.
TEST(ContentExtentTest, PruneWithinAWrittenRectangleEqualsPruneAndAScan) {
  std::mt19937 rng(2027);
  std::uniform_int_distribution<int> pick(0, 5);
  const std::int32_t kMax = INT32_MAX;
  const std::vector<Rect> corners{{-300, -20, 10, 40},   {0, 0, 4, 4},         {250, 250, 262, 263},
                                  {-1, -1, 1, 1},        {100, 7, 101, 300},   {0, 0, 256, 256},
                                  {kMax - 300, kMax - 5, kMax, kMax},          {-5, 240, 520, 260}};
  for (const PixelFormat f : test::all_formats()) {
    for (int round = 0; round < 24; ++round) {
      SCOPED_TRACE(test::format_name(f) + " round " + std::to_string(round));
      Rect r = corners[static_cast<std::size_t>(round) % corners.size()];
      if (round >= static_cast<int>(corners.size())) {
        const std::int32_t x = std::uniform_int_distribution<int>(-400, 400)(rng);
        const std::int32_t y = std::uniform_int_distribution<int>(-400, 400)(rng);
        r = {x, y, x + std::uniform_int_distribution<int>(1, 320)(rng), y + std::uniform_int_distribution<int>(1, 70)(rng)};
      }
      Surface base(f);
      if (pick(rng) == 0) base = Surface::with_default(f, random_pixel(rng, f.channels()));
      const std::size_t bpp = base.bytes_per_pixel();
      const std::size_t pixels = static_cast<std::size_t>(r.width()) * static_cast<std::size_t>(r.height());
      // The default pixel everywhere, then a few pixels and runs of random bytes (none at all
      // in some rounds: every tile goes).
      std::vector<std::uint8_t> bytes(pixels * bpp);
      for (std::size_t i = 0; i < pixels; ++i) std::memcpy(bytes.data() + i * bpp, base.default_.data(), bpp);
      const int marks = pick(rng) == 0 ? 0 : std::uniform_int_distribution<int>(1, 6)(rng);
      for (int m = 0; m < marks; ++m) {
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, pixels - 1)(rng);
        const std::size_t run = std::min<std::size_t>(pixels - at, std::uniform_int_distribution<std::size_t>(1, 40)(rng));
        for (std::size_t b = at * bpp; b < (at + run) * bpp; ++b) bytes[b] = static_cast<std::uint8_t>(rng());
      }
      Surface scanned = base;
      scanned.write_interleaved(r, bytes);
      Surface within = fresh_blocks(scanned);  // blocks of its own: its notes are not scanned's
      scanned.prune();
      within.prune_within(r);
      const Rect want = brute_force_bounds(scanned);
      ASSERT_EQ(within.tiles.size(), scanned.tiles.size());
      for (auto a = within.tiles.begin(), b = scanned.tiles.begin(); a != within.tiles.end(); ++a, ++b) {
        ASSERT_EQ(a->first, b->first);
        ASSERT_TRUE(std::ranges::equal(a->second.data(), b->second.data()));
        EXPECT_TRUE(a->second.noted_extent({within.default_.data(), bpp}).has_value());
      }
      EXPECT_EQ(within.content_bounds(), want);
      EXPECT_EQ(scanned.content_bounds(), want);
      // A write into a noted tile drops its note: the bounds follow the new pixel.
      if (!within.tiles.empty()) {
        const TileCoord c = within.tiles.begin()->first;
        const Rect t = c.rect();
        within.write_pixel(t.x0, t.y0, random_pixel(rng, f.channels()));
        EXPECT_EQ(within.content_bounds(), brute_force_bounds(within));
      }
    }
  }
}

}  // namespace content_extent_test
}  // namespace brevanto
