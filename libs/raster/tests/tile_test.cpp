#include "raster/tile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/cache_registry.hpp"

namespace brevanto {
namespace tile_test {
constexpr std::size_t kBytes = kTilePixels * 4;

TEST(AllocationErrorTest, Messages) {
  EXPECT_EQ(AllocationError::too_large().message(), "requested surface allocation is too large");
  EXPECT_EQ(AllocationError::out_of_memory(16777216).message(),
            "not enough memory to allocate 16777216 bytes");
}

TEST(TileRefTest, ZeroedAndFilledBlocks) {
  const TileRef z = TileRef::zeroed(kBytes);
  ASSERT_EQ(z.size(), kBytes);
  EXPECT_TRUE(std::all_of(z.data().begin(), z.data().end(), [](auto b) { return b == 0; }));

  const std::array<std::uint8_t, 3> px{1, 2, 3};
  const TileRef f = TileRef::filled(kTilePixels * 3, px);
  ASSERT_EQ(f.size(), kTilePixels * 3);
  for (std::size_t i = 0; i < f.size(); ++i) ASSERT_EQ(f.data()[i], px[i % 3]) << i;

  const std::array<std::uint8_t, 2> zero{0, 0};
  const TileRef fz = TileRef::filled(kTilePixels * 2, zero);
  EXPECT_TRUE(std::all_of(fz.data().begin(), fz.data().end(), [](auto b) { return b == 0; }));
}

TEST(TileRefTest, ExclusiveBlockIsWrittenInPlace) {
  TileRef t = TileRef::zeroed(kBytes);
  const auto id = t.identity();
  t.make_mut()[0] = 7;
  t.make_mut()[1] = 8;
  EXPECT_EQ(t.identity(), id);
  EXPECT_EQ(t.data()[0], 7);
  EXPECT_EQ(t.data()[1], 8);
}

TEST(TileRefTest, SharedBlockIsCopiedAndOtherHolderKeepsIt) {
  TileRef a = TileRef::zeroed(kBytes);
  a.make_mut()[5] = 1;
  TileRef b = a;
  EXPECT_EQ(a.use_count(), 2u);
  b.make_mut()[5] = 2;
  EXPECT_NE(a.identity(), b.identity());
  EXPECT_EQ(a.data()[5], 1);
  EXPECT_EQ(b.data()[5], 2);
  EXPECT_EQ(a.use_count(), 1u);
  EXPECT_EQ(b.use_count(), 1u);
}

TEST(TileRefTest, ObservedBlockMovesItsBytesAndExpires) {
  TileRef t = TileRef::zeroed(kBytes);
  t.make_mut()[3] = 9;
  const TileObserver obs = t.observe();
  const auto old_id = t.identity();
  const std::uint8_t* bytes_before = t.data().data();
  EXPECT_EQ(t.observer_count(), 1u);

  std::span<std::uint8_t> w = t.make_mut();
  // A new block, the same bytes (moved, not copied), and the old block expired.
  EXPECT_NE(t.identity(), old_id);
  EXPECT_EQ(w.data(), bytes_before);
  EXPECT_EQ(t.data()[3], 9);
  EXPECT_TRUE(obs.expired());
  EXPECT_FALSE(obs.lock());
  EXPECT_EQ(obs.identity(), old_id);  // the identity outlives the block's bytes
  EXPECT_EQ(t.observer_count(), 0u);
}

TEST(TileRefTest, ObserverThatLocksMakesTheBlockShared) {
  TileRef t = TileRef::zeroed(kBytes);
  const TileObserver obs = t.observe();
  TileRef locked = obs.lock();
  ASSERT_TRUE(locked);
  EXPECT_EQ(locked.identity(), t.identity());
  t.make_mut()[0] = 4;
  EXPECT_NE(t.identity(), locked.identity());
  EXPECT_EQ(locked.data()[0], 0);
  EXPECT_FALSE(obs.expired());  // `locked` still holds the old block
  locked.reset();
  EXPECT_TRUE(obs.expired());
}

TEST(TileRefTest, ObserverOutlivesAllHolders) {
  TileObserver obs;
  std::uintptr_t id = 0;
  {
    TileRef t = TileRef::zeroed(kBytes);
    id = t.identity();
    obs = t.observe();
    TileObserver copy = obs;
    EXPECT_FALSE(copy.expired());
  }
  EXPECT_TRUE(obs.expired());
  EXPECT_EQ(obs.identity(), id);
  EXPECT_FALSE(obs.lock());
}

TEST(TileRefTest, FailedCopyLeavesTheReferenceAsItWas) {
  TileRef a = TileRef::zeroed(kBytes);
  TileRef b = a;
  {
    detail::FailPixelAllocations fail(0);
    auto r = b.try_make_mut();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), AllocationError::out_of_memory(kBytes));
  }
  EXPECT_EQ(a.identity(), b.identity());
  EXPECT_EQ(a.use_count(), 2u);
  // Exclusive and observed blocks allocate no pixel memory, so they never fail.
  a.reset();
  {
    detail::FailPixelAllocations fail(0);
    EXPECT_TRUE(b.try_make_mut());
    const TileObserver obs = b.observe();
    EXPECT_TRUE(b.try_make_mut());
    EXPECT_TRUE(obs.expired());
  }
}

// Released blocks wait in the pool for the next uninitialised block or copy of their size;
// zeroed blocks never come from it, the fault injection still bites, and the pool keeps at
// most its budget.
TEST(TileRefTest, ReleasedBlocksAreReusedWithinTheBudget) {
  (void)purge_tile_blocks();
  ASSERT_EQ(pooled_tile_bytes(), 0u);
  const std::uint8_t* first = nullptr;
  {
    auto t = TileRef::try_uninitialized(kBytes);
    ASSERT_TRUE(t);
    std::fill(t->make_mut().begin(), t->make_mut().end(), std::uint8_t{7});
    first = t->data().data();
  }
  EXPECT_EQ(pooled_tile_bytes(), kBytes);
  {
    const TileRef z = TileRef::zeroed(kBytes);  // not from the pool, and zero
    EXPECT_NE(z.data().data(), first);
    EXPECT_TRUE(std::all_of(z.data().begin(), z.data().end(), [](auto b) { return b == 0; }));
    EXPECT_EQ(pooled_tile_bytes(), kBytes);
    {
      const detail::FailPixelAllocations none(0);
      EXPECT_FALSE(TileRef::try_uninitialized(kBytes));
    }
    EXPECT_EQ(pooled_tile_bytes(), kBytes);
    // A copy of a shared block takes the pooled one and holds the source's bytes.
    TileRef copy = z;
    (void)copy.make_mut();
    EXPECT_EQ(copy.data().data(), first);
    EXPECT_TRUE(std::equal(copy.data().begin(), copy.data().end(), z.data().begin()));
    EXPECT_EQ(pooled_tile_bytes(), 0u);
  }
  EXPECT_EQ(pooled_tile_bytes(), 2 * kBytes);
  { const TileRef small = TileRef::zeroed(1024); }  // under 64 KiB: freed, not kept
  EXPECT_EQ(pooled_tile_bytes(), 2 * kBytes);
  // On the cache list, and emptied with every cache.
  bool listed = false;
  for (const caches::Usage& u : caches::report())
    listed = listed || (u.name == "tile blocks" && u.bytes == 2 * kBytes && u.entries == 2);
  EXPECT_TRUE(listed);
  (void)caches::purge_all();
  EXPECT_EQ(pooled_tile_bytes(), 0u);
  {
    const TileRef t = *TileRef::try_uninitialized(kBytes);
    const TileRef u = *TileRef::try_uninitialized(kBytes);
  }
  EXPECT_EQ(purge_tile_blocks(), 2 * kBytes);
  // 26 blocks of 4 MiB released: 24 fit the 96 MiB budget, the rest are freed.
  {
    std::vector<TileRef> many;
    for (int i = 0; i < 26; ++i) many.push_back(*TileRef::try_uninitialized(std::size_t{4} << 20));
  }
  EXPECT_EQ(pooled_tile_bytes(), std::size_t{96} << 20);
  EXPECT_EQ(purge_tile_blocks(), std::size_t{96} << 20);
  EXPECT_EQ(pooled_tile_bytes(), 0u);
}

// A cache purged after the pool (enrolled later, as every cache made after start-up is)
// releases its tiles while every cache is purged: the pool keeps none of them, so the purge
// gives their memory back.
TEST(TileRefTest, APurgeOfEveryCacheLeavesNothingInThePool) {
  (void)purge_tile_blocks();
  std::optional<TileRef> held = *TileRef::try_uninitialized(kBytes);
  const caches::Enrollment holder(caches::Hooks{
      "tile test holder", [&] { return std::uint64_t{held ? kBytes : 0}; },
      [&] { return std::size_t{held ? 1u : 0u}; },
      [&] {
        const std::uint64_t had = held ? kBytes : 0;
        held.reset();
        return had;
      }});
  EXPECT_GE(caches::purge_all(), kBytes);
  EXPECT_FALSE(held);
  EXPECT_EQ(pooled_tile_bytes(), 0u);
  { const TileRef t = *TileRef::try_uninitialized(kBytes); }  // pooled again once it is over
  EXPECT_EQ(purge_tile_blocks(), kBytes);
}

TEST(TileMapTest, RefusesTilesOfAnotherLength) {
  TileMap map(kBytes);
  auto wrong = map.insert({0, 0}, TileRef::zeroed(kTilePixels * 3));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), (TileLengthError{kBytes, kTilePixels * 3}));
  EXPECT_FALSE(map.insert({0, 0}, TileRef{}));
  EXPECT_TRUE(map.empty());
  EXPECT_TRUE(map.insert({0, 0}, TileRef::zeroed(kBytes)));
  EXPECT_EQ(map.size(), 1u);
}

TEST(TileMapTest, InsertReplacesAndTakeHandsOver) {
  TileMap map(kBytes);
  TileRef a = TileRef::zeroed(kBytes);
  TileRef b = TileRef::zeroed(kBytes);
  ASSERT_TRUE(map.insert({1, 2}, a));
  ASSERT_TRUE(map.insert({1, 2}, b));
  EXPECT_EQ(a.use_count(), 1u);  // released by the replacement
  EXPECT_EQ(map.find({1, 2})->identity(), b.identity());
  TileRef taken = map.take({1, 2});
  EXPECT_EQ(taken.identity(), b.identity());
  EXPECT_TRUE(map.empty());
  EXPECT_FALSE(map.take({1, 2}));
}

TEST(TileMapTest, OrderIsColumnFirst) {
  TileMap map(kBytes);
  for (TileCoord c : {TileCoord{1, 0}, TileCoord{0, 1}, TileCoord{1, 1}, TileCoord{0, 0}})
    ASSERT_TRUE(map.insert(c, TileRef::zeroed(kBytes)));
  std::vector<TileCoord> order;
  for (const auto& [c, t] : map) order.push_back(c);
  EXPECT_EQ(order, (std::vector<TileCoord>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
}

TEST(TileMapTest, EqualityBySameBlockOrSameBytes) {
  TileMap a(kBytes), b(kBytes);
  TileRef t = TileRef::zeroed(kBytes);
  ASSERT_TRUE(a.insert({0, 0}, t));
  ASSERT_TRUE(b.insert({0, 0}, t));
  EXPECT_TRUE(a == b);
  ASSERT_TRUE(b.insert({0, 0}, TileRef::zeroed(kBytes)));  // other block, same bytes
  EXPECT_TRUE(a == b);
  TileRef other = TileRef::zeroed(kBytes);
  other.make_mut()[kBytes - 1] = 1;
  ASSERT_TRUE(b.insert({0, 0}, other));
  EXPECT_FALSE(a == b);
  TileMap c(kBytes);
  ASSERT_TRUE(c.insert({0, 1}, t));
  EXPECT_FALSE(a == c);  // other coordinate
  ASSERT_TRUE(c.insert({0, 0}, t));
  EXPECT_FALSE(a == c);  // other count
}

}  // namespace
}  // namespace brevanto
