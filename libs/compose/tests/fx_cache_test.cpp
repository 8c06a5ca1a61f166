#include "compose/effects/fx_cache.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "base/cache_registry.hpp"
#include "compose/core/bounds.hpp"
#include "compose/effects/fx_maps.hpp"
#include "compose/masks/mask.hpp"
#include "compose_test_util.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "mask_test_util.hpp"

namespace brevanto {
namespace fx_cache_test {
using MapsPtr = std::shared_ptr<const effects::FxMaps>;

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * 1024;

// Maps whose accounted size is `bytes` (a multiple of 4): a shape of bytes / 4 values and
// nothing else.
MapsPtr maps_of(std::uint64_t bytes) {
  auto m = std::make_shared<effects::FxMaps>();
  m->shape = effects::Map::zeros(static_cast<std::size_t>(bytes / 4), 1);
  m->rect = Rect{0, 0, static_cast<std::int32_t>(bytes / 4), 1};
  return m;
}

// A layer without stored tiles: it adds nothing to an entry's size.
Layer bare() { return Layer::raster("bare", test::rgba_format()); }

class FxCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = FX_CACHE_BUDGET.load();
    purge_effect_cache();
  }
  void TearDown() override {
    purge_effect_cache();
    FX_CACHE_BUDGET.store(saved_);
  }
  std::uint64_t saved_ = 0;
};

TEST(FxCacheBudget, FromPreference) {
  const std::uint64_t saved = FX_CACHE_BUDGET.load();
  EXPECT_EQ(kFxCacheDefaultBudget, 768 * kMiB);
  struct Case {
    std::uint32_t mb;
    std::uint64_t want;
  };
  for (const Case c : {Case{0, kMiB}, Case{1, kMiB}, Case{2, 2 * kMiB}, Case{16, 16'777'216},
                       Case{768, 805'306'368}, Case{65536, 65536 * kMiB},
                       Case{4'294'967'295u, 4'294'967'295ull * kMiB}}) {
    set_fx_cache_budget_mb(c.mb);
    EXPECT_EQ(FX_CACHE_BUDGET.load(), c.want) << c.mb;
  }
  FX_CACHE_BUDGET.store(saved);
}

TEST(FxCacheSize, MapPartCountsShapeMapsAndDistanceLists) {
  effects::FxMaps m;
  m.shape = effects::Map::zeros(10, 3);  // P = 30
  EXPECT_EQ(effect_cache::map_bytes(m), 4u * 30u);
  m.maps = {{effects::Map::zeros(10, 3)}, {}, {effects::Map::zeros(10, 3), effects::Map::zeros(10, 3)}};
  m.bevel_kind = {0, 0, 2};
  m.stroke_frames = {{1.0f, Rect{0, 0, 1, 1}}};
  EXPECT_EQ(effect_cache::map_bytes(m), 4u * 30u * (1 + 3));
  m.inside = std::vector<float>(30);
  m.outside = std::vector<float>(30);
  EXPECT_EQ(effect_cache::map_bytes(m), 4u * 30u * (1 + 3 + 2));
  m.outside_local = std::vector<float>(30);
  EXPECT_EQ(effect_cache::map_bytes(m), 4u * 30u * (1 + 3 + 3));
}

TEST(FxCacheSize, LayerPartCountsTheStoredTilesItKeepsAlive) {
  // One 256 x 256 tile: RGBA 8-bit 262,144 bytes, RGBA float 1,048,576, a grey 8-bit
  // mask 65,536.
  constexpr std::uint64_t kRgba8Tile = 256 * 256 * 4;
  constexpr std::uint64_t kRgbaF32Tile = 256 * 256 * 16;
  constexpr std::uint64_t kGrayTile = 256 * 256;
  const auto one_tile = [](SampleType st) {
    return test::surface_of(test::rgba_format(st), Rect{0, 0, 2, 2}, test::solid({1, 0, 0, 1}));
  };
  const auto two_tiles = test::surface_of(test::rgba_format(SampleType::U8), Rect{250, 0, 260, 2},
                                          test::solid({1, 0, 0, 1}));

  EXPECT_EQ(effect_cache::layer_bytes(bare()), 0u);
  EXPECT_EQ(effect_cache::layer_bytes(test::raster("r", one_tile(SampleType::U8))), kRgba8Tile);
  EXPECT_EQ(effect_cache::layer_bytes(test::raster("r", two_tiles)), 2 * kRgba8Tile);

  Layer masked = test::raster("m", one_tile(SampleType::F32));
  masked.mask = test::pmask(0.0f, Rect{0, 0, 3, 3}, 1.0f);
  EXPECT_EQ(effect_cache::layer_bytes(masked), kRgbaF32Tile + kGrayTile);

  LayerContent::Shape shape;
  shape.path = test::box_path(0, 0, 2, 2);
  shape.cache = one_tile(SampleType::U8);
  EXPECT_EQ(effect_cache::layer_bytes(Layer::create("s", LayerContent(shape))), kRgba8Tile);

  TextLayer text;
  text.cache = one_tile(SampleType::U8);
  EXPECT_EQ(effect_cache::layer_bytes(Layer::create("t", LayerContent(text))), kRgba8Tile);

  Layer fill = Layer::create("f", LayerContent(Fill{}));
  fill.fill_cache = FillCache{Fill{}, one_tile(SampleType::U8)};
  EXPECT_EQ(effect_cache::layer_bytes(fill), kRgba8Tile);

  // Groups count their children, nested ones included.
  Layer inner = test::group("inner", {test::raster("a", one_tile(SampleType::U8)), masked});
  Layer outer = test::group("outer", {inner, test::raster("b", two_tiles)});
  EXPECT_EQ(effect_cache::layer_bytes(outer),
            kRgba8Tile + (kRgbaF32Tile + kGrayTile) + 2 * kRgba8Tile);
}

TEST_F(FxCacheTest, EntryBytesIncludeTheLayerCopy) {
  const Layer l = test::raster("r", test::surface_of(test::rgba_format(SampleType::U8), Rect{0, 0, 2, 2},
                                                     test::solid({1, 0, 0, 1})));
  effect_cache::lookup(1, l, [] { return maps_of(400); });
  EXPECT_EQ(effect_cache_bytes(), 400u + 256u * 256u * 4u);
}

TEST_F(FxCacheTest, HitReturnsTheStoredMapsWithoutBuilding) {
  const MapsPtr first = effect_cache::lookup(7, bare(), [] { return maps_of(64); });
  int builds = 0;
  const MapsPtr again = effect_cache::lookup(7, bare(), [&] {
    ++builds;
    return maps_of(64);
  });
  EXPECT_EQ(again, first);
  EXPECT_EQ(builds, 0);
  EXPECT_EQ(effect_cache_bytes(), 64u);
}

TEST_F(FxCacheTest, ThreeEntriesOverOneMiBLeaveTheNewest) {
  set_fx_cache_budget_mb(1);
  const MapsPtr a = effect_cache::lookup(1, bare(), [] { return maps_of(600 * kKiB); });
  const MapsPtr b = effect_cache::lookup(2, bare(), [] { return maps_of(600 * kKiB); });
  const MapsPtr c = effect_cache::lookup(3, bare(), [] { return maps_of(600 * kKiB); });
  EXPECT_FALSE(effect_cache::contains(1));
  EXPECT_FALSE(effect_cache::contains(2));
  EXPECT_TRUE(effect_cache::contains(3));
  EXPECT_EQ(effect_cache::size(), 1u);
  EXPECT_EQ(effect_cache_bytes(), 600 * kKiB);
  // Evicted maps live on where they are held.
  EXPECT_EQ(a->shape.values.size(), 600 * kKiB / 4);
}

// A miss that promises its maps' least size pushes the oldest entries out before it builds
// when they would not fit beside it, and their maps are freed by then (held nowhere else);
// entries that fit beside it stay, and without a promise the eviction waits for the store.
TEST_F(FxCacheTest, EntriesTheNewOneWouldPushOutGoBeforeItIsBuilt) {
  set_fx_cache_budget_mb(1);
  struct Case {
    std::uint64_t promised;
    bool gone_while_building;
  };
  for (const Case c : {Case{600 * kKiB, true}, Case{100 * kKiB, false}, Case{0, false}}) {
    purge_effect_cache();
    std::weak_ptr<const effects::FxMaps> old = effect_cache::lookup(1, bare(), [] { return maps_of(600 * kKiB); });
    bool held = true, listed = true;
    const MapsPtr next = effect_cache::lookup(
        2, bare(),
        [&] {
          held = !old.expired();
          listed = effect_cache::contains(1);
          return maps_of(c.promised == 0 ? 600 * kKiB : c.promised);
        },
        c.promised);
    EXPECT_EQ(held, !c.gone_while_building) << c.promised;
    EXPECT_EQ(listed, !c.gone_while_building) << c.promised;
    // After the store the cache is within budget either way.
    EXPECT_TRUE(effect_cache::contains(2));
    EXPECT_EQ(effect_cache::contains(1), c.promised == 100 * kKiB) << c.promised;
    EXPECT_LE(effect_cache_bytes(), kMiB);
  }
}

TEST_F(FxCacheTest, SingleOversizeEntryStays) {
  set_fx_cache_budget_mb(1);
  effect_cache::lookup(9, bare(), [] { return maps_of(3 * kMiB); });
  EXPECT_TRUE(effect_cache::contains(9));
  EXPECT_EQ(effect_cache_bytes(), 3 * kMiB);
}

TEST_F(FxCacheTest, PurgeReturnsBytesThenZero) {
  effect_cache::lookup(1, bare(), [] { return maps_of(1000); });
  effect_cache::lookup(2, bare(), [] { return maps_of(24); });
  EXPECT_EQ(effect_cache_bytes(), 1024u);
  EXPECT_EQ(purge_effect_cache(), 1024u);
  EXPECT_EQ(effect_cache_bytes(), 0u);
  EXPECT_EQ(effect_cache::size(), 0u);
  EXPECT_EQ(purge_effect_cache(), 0u);
  // The cache works as before after a purge.
  int builds = 0;
  effect_cache::lookup(1, bare(), [&] {
    ++builds;
    return maps_of(8);
  });
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(effect_cache_bytes(), 8u);
}

TEST_F(FxCacheTest, FrontKeyAskedForMovesToTheBack) {
  effect_cache::lookup(1, bare(), [] { return maps_of(600 * kKiB); });
  effect_cache::lookup(2, bare(), [] { return maps_of(600 * kKiB); });
  ASSERT_EQ(effect_cache::size(), 2u);
  // Now over budget with key 1 at the front: asking for it evicts key 2 instead.
  set_fx_cache_budget_mb(1);
  effect_cache::lookup(1, bare(), [] { return maps_of(4); });
  EXPECT_TRUE(effect_cache::contains(1));
  EXPECT_FALSE(effect_cache::contains(2));
  EXPECT_EQ(effect_cache_bytes(), 600 * kKiB);
  // Key 1 is now the oldest and the newest: a new entry evicts it.
  effect_cache::lookup(3, bare(), [] { return maps_of(600 * kKiB); });
  EXPECT_FALSE(effect_cache::contains(1));
  EXPECT_TRUE(effect_cache::contains(3));
}

TEST_F(FxCacheTest, EntryEvictedWhileComputingIsNotCounted) {
  set_fx_cache_budget_mb(1);
  std::binary_semaphore started(0), release(0);
  MapsPtr slow;
  std::thread worker([&] {
    slow = effect_cache::lookup(1, bare(), [&] {
      started.release();
      release.acquire();
      return maps_of(600 * kKiB);
    });
  });
  started.acquire();
  // Key 1 is created but empty; two filled entries push the cache over budget and evict
  // it (and the older of the two).
  effect_cache::lookup(2, bare(), [] { return maps_of(600 * kKiB); });
  effect_cache::lookup(3, bare(), [] { return maps_of(600 * kKiB); });
  EXPECT_FALSE(effect_cache::contains(1));
  EXPECT_EQ(effect_cache_bytes(), 600 * kKiB);
  release.release();
  worker.join();
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->shape.values.size(), 600 * kKiB / 4);
  EXPECT_FALSE(effect_cache::contains(1));
  EXPECT_EQ(effect_cache_bytes(), 600 * kKiB);  // the late completion added nothing
}

TEST_F(FxCacheTest, PurgeWhileComputingIsNotCounted) {
  std::binary_semaphore started(0), release(0);
  std::thread worker([&] {
    effect_cache::lookup(5, bare(), [&] {
      started.release();
      release.acquire();
      return maps_of(400);
    });
  });
  started.acquire();
  EXPECT_EQ(purge_effect_cache(), 0u);
  release.release();
  worker.join();
  EXPECT_EQ(effect_cache_bytes(), 0u);
}

TEST_F(FxCacheTest, ConcurrentMissesShareOneResult) {
  constexpr int kThreads = 16;
  std::vector<MapsPtr> got(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      got[i] = effect_cache::lookup(42, bare(), [] { return maps_of(4096); });
    });
  for (auto& t : threads) t.join();
  for (int i = 1; i < kThreads; ++i) EXPECT_EQ(got[i], got[0]);
  EXPECT_EQ(effect_cache::size(), 1u);
  EXPECT_EQ(effect_cache_bytes(), 4096u);  // counted once
}

// The process-wide caches are listed in the cache registry with the bytes they account
// for, and purge_all empties every one of them.
TEST_F(FxCacheTest, RegistryReportsAndPurgesTheCaches) {
  effect_cache::lookup(1, bare(), [] { return maps_of(1000); });
  Layer masked = bare();
  masked.mask = test::pmask(1.0f, Rect{4, 4, 12, 12}, 0.0f, 2.0f);
  ASSERT_TRUE(masks::combined_mask(masked, Rect{0, 0, 32, 32}));
  const Surface s = test::surface_of(test::rgba_format(), Rect{3, 5, 9, 7}, test::solid({1, 0, 0, 1}));
  EXPECT_EQ(bounds::content_bounds(s), (Rect{3, 5, 9, 7}));

  const auto find = [](const std::string& name) -> std::optional<caches::Usage> {
    for (const caches::Usage& u : caches::report())
      if (u.name == name) return u;
    return std::nullopt;
  };
  const auto fx = find("effect maps");
  const auto mask = find("feathered masks");
  ASSERT_TRUE(fx && mask);
  EXPECT_EQ(fx->bytes, 1000u);
  EXPECT_EQ(fx->entries, 1u);
  EXPECT_EQ(mask->bytes, masks::cache_bytes());
  EXPECT_GT(mask->bytes, 0u);
  // A surface's extent is kept on its tiles' blocks, not in a cache of its own.
  EXPECT_FALSE(find("tile bounds"));

  EXPECT_GE(caches::purge_all(), 1000u + mask->bytes);
  EXPECT_EQ(effect_cache_bytes(), 0u);
  EXPECT_EQ(masks::cache_bytes(), 0u);
  // The caches work as before after a purge.
  EXPECT_EQ(bounds::content_bounds(s), (Rect{3, 5, 9, 7}));
}

// The extent of a surface is found once per tile and kept on the tile's block: a noted
// block answers without being read again, a written tile is scanned anew while a clone
// sharing the old block keeps its answer, and blocks released and allocated again never
// answer with an earlier block's extent.
TEST_F(FxCacheTest, SurfaceExtentsAreNotedOncePerTileAndFollowEditsAndReleasedTiles) {
  const PixelFormat f = test::rgba_format();
  const std::vector<std::uint8_t> def(f.bytes_per_pixel(), 0);
  const std::vector<float> red{1, 0, 0, 1};

  Surface s(f);
  s.write_pixel(10, 20, red);
  s.write_pixel(300, 40, red);
  ASSERT_EQ(s.tiles.size(), 2u);
  for (const auto& [c, t] : s.tiles) EXPECT_FALSE(t.noted_extent(def));
  EXPECT_EQ(bounds::content_bounds(s), (Rect{10, 20, 301, 41}));
  ASSERT_TRUE(s.tiles.find({0, 0}) && s.tiles.find({1, 0}));
  EXPECT_EQ(s.tiles.find({0, 0})->noted_extent(def), (TileExtent{10, 20, 11, 21}));
  EXPECT_EQ(s.tiles.find({1, 0})->noted_extent(def), (TileExtent{44, 40, 45, 41}));

  // A block that carries a note is not scanned again: a note planted on a new block is
  // what the next question answers with.
  Surface planted(f);
  planted.write_pixel(5, 5, red);
  planted.tiles.find({0, 0})->note_extent(def, TileExtent{1, 2, 3, 4});
  EXPECT_EQ(bounds::content_bounds(planted), (Rect{1, 2, 3, 4}));

  // Edits: the clone's written tile gets a new answer; the original keeps its own.
  Surface clone = s;
  clone.write_pixel(0, 0, red);
  EXPECT_FALSE(clone.tiles.find({0, 0})->noted_extent(def));
  EXPECT_EQ(bounds::content_bounds(clone), (Rect{0, 0, 301, 41}));
  EXPECT_EQ(bounds::content_bounds(s), (Rect{10, 20, 301, 41}));
  // Written in place (no other holder) the tile loses its note and is scanned again.
  s.write_pixel(200, 100, red);
  EXPECT_EQ(bounds::content_bounds(s), (Rect{10, 20, 301, 101}));

  // Released tiles: each round's surface dies before the next is made, so their blocks'
  // memory is handed out again; every answer is the new surface's own.
  for (std::int32_t i = 0; i < 64; ++i) {
    SCOPED_TRACE(i);
    Surface r(f);
    const std::int32_t x = (i * 37) % 256, y = (i * 91) % 256;
    r.write_pixel(x, y, red);
    EXPECT_EQ(bounds::content_bounds(r), (Rect{x, y, x + 1, y + 1}));
  }
}

TEST_F(FxCacheTest, NoCacheOverride) {
  set_fx_nocache_for_testing(true);
  EXPECT_TRUE(fx_nocache());
  set_fx_nocache_for_testing(false);
  EXPECT_FALSE(fx_nocache());
  set_fx_nocache_for_testing(std::nullopt);
  EXPECT_EQ(fx_nocache(), std::getenv("BREVANTO_FX_NOCACHE") != nullptr);
}

}  // namespace
}  // namespace brevanto
