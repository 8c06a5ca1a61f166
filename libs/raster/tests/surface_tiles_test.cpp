#include <gtest/gtest.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/sanitizers.hpp"
#include "raster/surface.hpp"

#if defined(BREVANTO_THREAD_SANITIZER)
#include <sanitizer/tsan_interface.h>
#endif

namespace brevanto {
namespace surface_tiles_test {
// tbb::parallel_for over [0, n), with the hand-off announced to ThreadSanitizer (the
// oneTBB library is not instrumented, so its synchronisation is invisible to it).
template <class F>
void pool_for(std::size_t n, const F& body) {
  [[maybe_unused]] int sync = 0;
#if defined(BREVANTO_THREAD_SANITIZER)
  __tsan_release(&sync);
#endif
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1),
                    [&](const tbb::blocked_range<std::size_t>& r) {
#if defined(BREVANTO_THREAD_SANITIZER)
                      __tsan_acquire(&sync);
#endif
                      for (std::size_t i = r.begin(); i != r.end(); ++i) body(i);
#if defined(BREVANTO_THREAD_SANITIZER)
                      __tsan_release(&sync);
#endif
                    });
#if defined(BREVANTO_THREAD_SANITIZER)
  __tsan_acquire(&sync);
#endif
}

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
const std::array<float, 4> kRed{1, 0, 0, 1};

std::vector<TileCoord> coords(const Surface& s) {
  std::vector<TileCoord> out;
  for (const auto& [c, t] : s.tiles) out.push_back(c);
  return out;
}

std::uintptr_t id_at(const Surface& s, TileCoord c) {
  const TileRef* t = s.tiles.find(c);
  return t ? t->identity() : 0;
}

TEST(SurfaceTilesTest, ContentBoundsCases) {
  Surface s(kRgba8);
  EXPECT_EQ(s.content_bounds(), (Rect{0, 0, 0, 0}));
  s.fill_rect({0, 0, 600, 300}, std::array<float, 4>{0, 0, 0, 0});  // tiles of default pixels
  EXPECT_EQ(s.content_bounds(), (Rect{0, 0, 0, 0}));
  s.prune();
  EXPECT_TRUE(s.tiles.empty());
  EXPECT_EQ(s.tile_bounds(), (Rect{0, 0, 0, 0}));

  Surface one(kRgba8);
  one.write_pixel(-1, -1, kRed);
  EXPECT_EQ(one.content_bounds(), (Rect{-1, -1, 0, 0}));
  EXPECT_EQ(one.tile_bounds(), (Rect{-256, -256, 0, 0}));

  Surface two(kRgba8);
  two.write_pixel(10, 20, kRed);
  two.write_pixel(700, 5, kRed);
  EXPECT_EQ(two.content_bounds(), (Rect{10, 5, 701, 21}));

  // A tile's first and last pixels set reach all its edges; one of them alone does not; a
  // filled rectangle is bounded by itself across tile borders.
  Surface corners(kRgba8);
  corners.write_pixel(0, 0, kRed);
  corners.write_pixel(255, 255, kRed);
  EXPECT_EQ(corners.content_bounds(), (Rect{0, 0, 256, 256}));
  Surface first_only(kRgba8);
  first_only.write_pixel(256, 256, kRed);
  first_only.write_pixel(300, 260, kRed);
  EXPECT_EQ(first_only.content_bounds(), (Rect{256, 256, 301, 261}));
  Surface last_only(kRgba8);
  last_only.write_pixel(511, 511, kRed);
  last_only.write_pixel(400, 300, kRed);
  EXPECT_EQ(last_only.content_bounds(), (Rect{400, 300, 512, 512}));
  Surface filled(kRgba8);
  filled.fill_rect({-30, 17, 1000, 800}, kRed);
  EXPECT_EQ(filled.content_bounds(), (Rect{-30, 17, 1000, 800}));
}

TEST(SurfaceTilesTest, ContentBoundsSeesInteriorTiles) {
  Surface s(kRgba8);
  // A ring of stored default tiles around one interior tile holding the content.
  s.fill_rect({-512, -512, 768, 768}, std::array<float, 4>{0, 0, 0, 0});
  s.write_pixel(17, 33, kRed);
  s.write_pixel(40, 34, kRed);
  EXPECT_EQ(s.content_bounds(), (Rect{17, 33, 41, 35}));
}

TEST(SurfaceTilesTest, NegativeZeroIsContentOnAFloatSurface) {
  Surface s({ColorMode::Grayscale, SampleType::F32, false});
  s.write_pixel(3, 4, std::array<float, 1>{-0.0f});
  EXPECT_EQ(s.content_bounds(), (Rect{3, 4, 4, 5}));
  s.prune();
  EXPECT_EQ(s.tiles.size(), 1u);
}

TEST(SurfaceTilesTest, PruneRemovesOnlyDefaultTiles) {
  const std::array<float, 4> d{0, 0, 1, 1};
  Surface s = Surface::with_default(kRgba8, d);
  s.fill_rect({0, 0, 512, 256}, d);
  s.write_pixel(300, 7, kRed);
  s.write_pixel(-5, 0, d);
  s.prune();
  EXPECT_EQ(coords(s), (std::vector<TileCoord>{{1, 0}}));
}

TEST(SurfaceTilesTest, HasTilesIn) {
  Surface s(kRgba8);
  s.write_pixel(300, 0, kRed);  // tile (1, 0)
  EXPECT_FALSE(s.has_tiles_in({0, 0, 256, 256}));
  EXPECT_TRUE(s.has_tiles_in({0, 0, 257, 256}));
  EXPECT_FALSE(s.has_tiles_in({0, 0, 0, 256}));
  // Rectangles with many more positions than stored tiles.
  EXPECT_TRUE(s.has_tiles_in({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}));
  EXPECT_FALSE(s.has_tiles_in({INT32_MIN, INT32_MIN, 0, INT32_MAX}));
}

TEST(SurfaceTilesTest, TranslateByWholeTilesSharesBlocks) {
  Surface s(kRgba8);
  s.write_pixel(0, 0, kRed);
  s.write_pixel(3 * 256 + 5, 3 * 256 + 5, kRed);
  const Surface t = s.translated(256, -512, s.content_bounds());
  EXPECT_EQ(coords(t), (std::vector<TileCoord>{{1, -2}, {4, 1}}));
  EXPECT_EQ(id_at(t, {1, -2}), id_at(s, {0, 0}));
  EXPECT_EQ(id_at(t, {4, 1}), id_at(s, {3, 3}));
  EXPECT_EQ(t.rgba(256, -512), kRed);
}

TEST(SurfaceTilesTest, TranslateByOnePixelRetiles) {
  Surface s(kRgba8);
  s.write_pixel(255, 0, kRed);
  const Surface tight = s.translated(1, 0, {255, 0, 256, 1});
  EXPECT_EQ(coords(tight), (std::vector<TileCoord>{{1, 0}}));
  EXPECT_EQ(tight.tiles.find({1, 0})->data()[3], 255);  // in-tile column 0
  EXPECT_EQ(tight.rgba(256, 0), kRed);

  const Surface loose = s.translated(1, 0, {0, 0, 256, 256});
  EXPECT_EQ(coords(loose), (std::vector<TileCoord>{{0, 0}, {1, 0}}));
  EXPECT_EQ(loose.content_bounds(), (Rect{256, 0, 257, 1}));

  EXPECT_TRUE(s.translated(1, 0, {5, 5, 5, 5}).tiles.empty());
  EXPECT_TRUE(s.translated(256, 0, {5, 5, 5, 5}).tiles.empty());
}

TEST(SurfaceTilesTest, TranslateLeavesOutPixelsBeyondThePlane) {
  Surface s(kRgba8);
  s.write_pixel(INT32_MAX - 10, 0, kRed);
  s.write_pixel(0, 0, kRed);
  const Surface t = s.translated(100, 0, s.content_bounds());
  EXPECT_EQ(t.content_bounds(), (Rect{100, 0, 101, 1}));
  const Surface w = s.translated(1 << 30, 0, s.content_bounds());
  EXPECT_EQ(w.content_bounds(), (Rect{1 << 30, 0, (1 << 30) + 1, 1}));
}

TEST(SurfaceTilesTest, TakeTilesSharesOneBlankAndPutTilesRestores) {
  Surface s(kRgba8);
  s.write_pixel(300, 0, kRed);
  const auto stored = id_at(s, {1, 0});
  auto taken = s.take_tiles({0, 0, 512, 256});
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].first, (TileCoord{0, 0}));
  EXPECT_EQ(taken[1].first, (TileCoord{1, 0}));
  EXPECT_EQ(taken[1].second.identity(), stored);
  EXPECT_TRUE(s.tiles.empty());
  s.put_tiles(std::move(taken));
  EXPECT_EQ(coords(s), (std::vector<TileCoord>{{0, 0}, {1, 0}}));
  EXPECT_EQ(s.rgba(300, 0), kRed);

  // Missing positions share one blank; writing separates them.
  Surface e(kRgba8);
  auto blanks = e.take_tiles({0, 0, 600, 10});
  ASSERT_EQ(blanks.size(), 3u);
  EXPECT_EQ(blanks[0].second.identity(), blanks[2].second.identity());
  blanks[1].second.make_mut()[0] = 255;
  EXPECT_NE(blanks[1].second.identity(), blanks[0].second.identity());
  EXPECT_EQ(blanks[0].second.data()[0], 0);
  EXPECT_TRUE(e.take_tiles({5, 5, 5, 5}).empty());
}

TEST(SurfaceTilesTest, PutTilesReplacesInOrderAndSkipsEmptyOptionals) {
  Surface s(kRgba8);
  s.write_pixel(0, 0, kRed);
  TileRef old = *s.tiles.find({0, 0});
  TileRef a = s.solid_tile(std::array<float, 4>{0, 1, 0, 1});
  TileRef b = s.solid_tile(std::array<float, 4>{0, 0, 1, 1});
  std::vector<std::optional<TilePair>> pairs;
  pairs.push_back(TilePair{{0, 0}, a});
  pairs.push_back(std::nullopt);
  pairs.push_back(TilePair{{0, 0}, b});
  s.put_tiles(pairs);
  EXPECT_EQ(id_at(s, {0, 0}), b.identity());
  EXPECT_EQ(old.use_count(), 1u);  // released by the surface; only `old` holds it
  EXPECT_EQ(a.use_count(), 1u);
}

TEST(SurfaceTilesTest, PutTileOfTheWrongLengthIsAnAssertion) {
  Surface s(kRgba8);
  std::vector<TilePair> wrong;
  wrong.emplace_back(TileCoord{0, 0}, TileRef::zeroed(kTilePixels * 3));
  EXPECT_DEATH(s.put_tiles(std::move(wrong)), "tile length mismatch");
}

TEST(SurfaceTilesTest, TryTakeTilesFailureLeavesEveryTileInPlace) {
  Surface s(kRgba8);
  s.write_pixel(300, 0, kRed);
  const Surface before = s;
  {
    detail::FailPixelAllocations fail(0);  // the list
    auto e = s.try_take_tiles({0, 0, 512, 256});
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), AllocationError::out_of_memory(2 * sizeof(TilePair)));
  }
  {
    detail::FailPixelAllocations fail(1);  // the blank tile
    auto e = s.try_take_tiles({0, 0, 512, 256});
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), AllocationError::out_of_memory(kTilePixels * 4));
  }
  EXPECT_EQ(s, before);
  EXPECT_EQ(id_at(s, {1, 0}), id_at(before, {1, 0}));
  auto ok = s.try_take_tiles({0, 0, 512, 256});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), 2u);
  EXPECT_TRUE(s.tiles.empty());
}

// A refused solid block is reported, whether its pixel is zero (a cleared block) or not;
// granted, it holds the pixel solid_tile encodes in every position.
TEST(SurfaceTilesTest, TrySolidTileReportsARefusedBlock) {
  const Surface s(kRgba8);
  for (const std::array<float, 4> px : {std::array<float, 4>{0, 1, 0, 1}, std::array<float, 4>{0, 0, 0, 0}}) {
    SCOPED_TRACE(px[1]);
    {
      detail::FailPixelAllocations fail(0);
      auto refused = s.try_solid_tile(px);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error(), AllocationError::out_of_memory(kTilePixels * 4));
    }
    auto made = s.try_solid_tile(px);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->use_count(), 1u);
    const TileRef want = s.solid_tile(px);
    ASSERT_EQ(made->data().size(), want.data().size());
    EXPECT_TRUE(std::equal(made->data().begin(), made->data().end(), want.data().begin()));
  }
}

// The data-parallel pattern: take the tiles, let one pool task write each, put them back.
// A clone taken beforehand (an undo state) keeps its pixels.
TEST(SurfaceTilesTest, ParallelWorkOnTakenTilesLeavesClonesAlone) {
  Surface s(kRgba8);
  s.fill_rect({-300, -300, 700, 200}, std::array<float, 4>{0, 0, 1, 1});
  const Surface undo = s;
  const Rect region{-512, -512, 768, 256};
  auto work = s.take_tiles(region);
  pool_for(work.size(), [&](std::size_t i) {
    std::span<std::uint8_t> px = work[i].second.make_mut();
    // A nested loop inside a tile task runs isolated from the other tiles' tasks.
    tbb::this_task_arena::isolate([&] {
      pool_for(256, [&](std::size_t y) {
        for (std::size_t x = 0; x < 256; ++x) px[(y * 256 + x) * 4 + 0] = 255;
      });
    });
  });
  s.put_tiles(std::move(work));
  for (auto [x, y] : {std::pair{-512, -512}, {0, 0}, {767, 255}, {-300, -300}}) {
    EXPECT_EQ(s.rgba(x, y)[0], 1.0f) << x << "," << y;
    EXPECT_EQ(undo.rgba(x, y)[0], 0.0f) << x << "," << y;
  }
  EXPECT_EQ(undo.rgba(-300, -300), (std::array<float, 4>{0, 0, 1, 1}));
  EXPECT_EQ(s.rgba(-300, -300), (std::array<float, 4>{1, 0, 1, 1}));
}

// The blocks of a surface by coordinate, in map order.
std::vector<std::pair<TileCoord, std::uintptr_t>> blocks(const Surface& s) {
  std::vector<std::pair<TileCoord, std::uintptr_t>> out;
  for (const auto& [c, t] : s.tiles) out.emplace_back(c, t.identity());
  return out;
}

// Four tiles, one block shared by two of them.
Surface stamped_source() {
  Surface s(kRgba8);
  s.fill_rect({0, 0, 512, 256}, kRed);
  s.write_pixel(300, 300, kRed);
  s.write_pixel(-5, 40, kRed);
  return s;
}

struct SurfaceStep {
  const char* name;
  std::function<void(Surface&)> run;
};

// Every way a surface's tiles can be written or replaced.
std::vector<SurfaceStep> writes() {
  const std::array<float, 4> green{0, 1, 0, 1};
  return {
      {"write_pixel", [=](Surface& s) { s.write_pixel(3, 3, green); }},
      {"write_pixel on a new tile", [=](Surface& s) { s.write_pixel(3000, 3, green); }},
      {"tile_mut", [](Surface& s) { s.tile_mut(0, 0)[0] = 7; }},
      {"try_tile_mut", [](Surface& s) { (*s.try_tile_mut(1, 1))[0] = 7; }},
      {"write_region", [](Surface& s) { s.write_region({10, 10, 12, 11}, std::vector<float>(8, 0.25f)); }},
      {"try_write_region", [](Surface& s) { ASSERT_TRUE(s.try_write_region({0, 0, 256, 256}, std::vector<float>(4 * 65536, 0.5f))); }},
      {"try_write_region_part",
       [](Surface& s) { ASSERT_TRUE(s.try_write_region_part({0, 0, 2, 1}, std::vector<float>(8, 0.5f), {0, 0, 1, 1})); }},
      {"try_write_region_pruned",
       [](Surface& s) { ASSERT_TRUE(s.try_write_region_pruned({0, 0, 2, 1}, std::vector<float>(8, 0.0f))); }},
      {"write_interleaved", [](Surface& s) { s.write_interleaved({1, 1, 2, 2}, std::vector<std::uint8_t>(4, 9)); }},
      {"fill_rect of whole tiles", [=](Surface& s) { s.fill_rect({0, 0, 256, 256}, green); }},
      {"fill_rect of part of a tile", [=](Surface& s) { s.fill_rect({0, 0, 16, 16}, green); }},
      {"prune", [](Surface& s) { s.prune(); }},
      {"take_tiles", [](Surface& s) { (void)s.take_tiles({0, 0, 10, 10}); }},
      {"try_take_tiles", [](Surface& s) { ASSERT_TRUE(s.try_take_tiles({0, 0, 10, 10})); }},
      {"take_tiles and put_tiles back", [](Surface& s) { s.put_tiles(s.take_tiles({0, 0, 600, 10})); }},
      {"put_tile of the block already there", [](Surface& s) { s.put_tile({0, 0}, *s.tiles.find({0, 0})); }},
      {"tiles.insert", [](Surface& s) { ASSERT_TRUE(s.tiles.insert({9, 9}, TileRef::zeroed(s.tiles.tile_bytes()))); }},
      {"tiles.take", [](Surface& s) { (void)s.tiles.take({0, 0}); }},
      {"tiles.erase", [](Surface& s) { s.tiles.erase({1, 1}); }},
      {"tiles.clear", [](Surface& s) { s.tiles.clear(); }},
      {"assigned a translated copy", [](Surface& s) { s = s.translated(256, 0, s.tile_bounds()); }},
      {"assigned another surface", [](Surface& s) { s = stamped_source(); }},
  };
}

// A copy answers its source's stamp until either is written: each write, on the copy or on
// the source, gives the written one a stamp of its own, while reads and further copies keep
// it. Whenever two of these maps answer one stamp, they hold the same blocks in the same
// places.
TEST(SurfaceTilesTest, ACopyKeepsItsSourcesStampUntilEitherIsWritten) {
  for (const SurfaceStep& w : writes()) {
    for (const bool on_copy : {true, false}) {
      SCOPED_TRACE(std::string(w.name) + (on_copy ? " on the copy" : " on the source"));
      Surface source = stamped_source();
      Surface copy = source;
      const Surface witness = source;  // a third holder, never written
      ASSERT_EQ(copy.tiles.stamp(), source.tiles.stamp());
      ASSERT_NE(source.tiles.stamp(), 0u);
      w.run(on_copy ? copy : source);
      EXPECT_NE(copy.tiles.stamp(), source.tiles.stamp());
      const Surface& untouched = on_copy ? source : copy;
      const Surface& written = on_copy ? copy : source;
      EXPECT_EQ(untouched.tiles.stamp(), witness.tiles.stamp());
      EXPECT_EQ(blocks(untouched), blocks(witness));
      EXPECT_NE(written.tiles.stamp(), witness.tiles.stamp());
      // The written map's new stamp is its own, and a copy of it shares that one.
      const Surface again = written;
      EXPECT_EQ(again.tiles.stamp(), written.tiles.stamp());
      EXPECT_EQ(blocks(again), blocks(written));
    }
  }
}

TEST(SurfaceTilesTest, ReadsMovesAndCopiesOfCopiesKeepTheStamp) {
  Surface source = stamped_source();
  const std::uint64_t stamp = source.tiles.stamp();
  EXPECT_EQ(source.tiles.stamp(), stamp);  // asking again draws nothing new
  (void)source.content_bounds();
  (void)source.tile_bounds();
  (void)source.has_tiles_in({0, 0, 10, 10});
  (void)source.read_region({0, 0, 4, 4});
  (void)source.to_interleaved({0, 0, 4, 4});
  (void)source.rgba(3, 3);
  (void)source.translated(5, 0, source.tile_bounds());
  (void)source.convert(PixelFormat{ColorMode::Rgb, SampleType::U16, true});
  EXPECT_TRUE(source == stamped_source());
  EXPECT_EQ(source.tiles.stamp(), stamp);

  // A chain of copies shares one stamp; writing the middle one leaves the ends alike.
  Surface middle = source;
  const Surface end = middle;
  EXPECT_EQ(end.tiles.stamp(), stamp);
  middle.write_pixel(0, 0, std::array<float, 4>{0, 0, 0, 1});
  EXPECT_NE(middle.tiles.stamp(), stamp);
  EXPECT_EQ(end.tiles.stamp(), source.tiles.stamp());

  // A move carries the stamp; the emptied source answers a fresh one.
  Surface moved = std::move(middle);
  const std::uint64_t moved_stamp = moved.tiles.stamp();
  EXPECT_NE(moved_stamp, stamp);
  Surface target(kRgba8);
  target = std::move(moved);
  EXPECT_EQ(target.tiles.stamp(), moved_stamp);
  EXPECT_TRUE(moved.tiles.empty());  // NOLINT(bugprone-use-after-move): what a move leaves
  EXPECT_NE(moved.tiles.stamp(), moved_stamp);
  // Two maps built apart never share a stamp, even with the same blocks.
  Surface twin(kRgba8);
  for (const auto& [c, t] : source.tiles) twin.put_tile(c, t);
  EXPECT_EQ(blocks(twin), blocks(source));
  EXPECT_NE(twin.tiles.stamp(), source.tiles.stamp());
}

// Copies taken at once on several threads from one map that has no stamp yet all get the
// one stamp the map ends up with (the thread-sanitizer pass runs this).
TEST(SurfaceTilesTest, CopiesTakenAtOnceFromAMapWithoutAStampShareOne) {
  for (int round = 0; round < 20; ++round) {
    Surface source = stamped_source();
    source.write_pixel(1, 1, kRed);  // no stamp since this write
    const Surface& shared = source;
    std::vector<std::optional<Surface>> copies(16);
    std::vector<std::uint64_t> asked(16);
    pool_for(copies.size(), [&](std::size_t i) {
      if (i % 2 == 0) copies[i].emplace(shared);
      asked[i] = shared.tiles.stamp();
    });
    const std::uint64_t stamp = source.tiles.stamp();
    for (std::size_t i = 0; i < copies.size(); ++i) {
      EXPECT_EQ(asked[i], stamp);
      if (copies[i]) {
        EXPECT_EQ(copies[i]->tiles.stamp(), stamp);
      }
    }
  }
}

}  // namespace
}  // namespace brevanto
