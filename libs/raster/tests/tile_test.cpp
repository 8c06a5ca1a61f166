#include "raster/tile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "base/block_pool.hpp"
#include "base/cache_registry.hpp"
#include "raster/surface.hpp"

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

// The pool's budget can be set: a larger one keeps more released blocks, a smaller one frees
// what is over it at once (the newest blocks of each size stay), a block larger than the
// whole budget is never kept, and a budget of 0 keeps nothing.
TEST(TileRefTest, TheBudgetBoundsTheReleasedBlocksKept) {
  constexpr std::size_t kBlock = std::size_t{4} << 20;
  struct BudgetGuard {
    ~BudgetGuard() {
      set_tile_pool_budget(kDefaultTilePoolBytes);
      (void)purge_tile_blocks();
    }
  } guard;
  (void)purge_tile_blocks();
  EXPECT_EQ(tile_pool_budget(), kDefaultTilePoolBytes);
  set_tile_pool_budget(40 * kBlock);
  EXPECT_EQ(tile_pool_budget(), 40 * kBlock);
  std::vector<const std::uint8_t*> order;
  {
    std::vector<TileRef> many;
    for (int i = 0; i < 30; ++i) {
      many.push_back(*TileRef::try_uninitialized(kBlock));
      order.push_back(many.back().data().data());
    }
  }  // released first to last
  EXPECT_EQ(pooled_tile_bytes(), 30 * kBlock);  // past the default's 24 blocks
  set_tile_pool_budget(10 * kBlock);
  EXPECT_EQ(pooled_tile_bytes(), 10 * kBlock);
  // The ten released last are the ones kept, handed out newest first.
  {
    std::vector<TileRef> again;
    for (int i = 29; i >= 20; --i) {
      again.push_back(*TileRef::try_uninitialized(kBlock));
      EXPECT_EQ(again.back().data().data(), order[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_EQ(pooled_tile_bytes(), 0u);
  }
  (void)purge_tile_blocks();
  set_tile_pool_budget(kBlock / 2);  // no block of 4 MiB fits at all
  { const TileRef t = *TileRef::try_uninitialized(kBlock); }
  EXPECT_EQ(pooled_tile_bytes(), 0u);
  set_tile_pool_budget(0);
  { const TileRef t = *TileRef::try_uninitialized(kBytes); }
  EXPECT_EQ(pooled_tile_bytes(), 0u);
}

// A block handed out again never shows what it held: every way of making a block from the
// pool writes it whole (a fill, a copy) or leaves it to a writer, and what was released
// filled with a pattern does not reach the bytes of the new block.
TEST(TileRefTest, BlocksFromThePoolNeverShowWhatTheyHeld) {
  (void)purge_tile_blocks();
  const std::array<std::uint8_t, 4> zero{0, 0, 0, 0};
  const std::array<std::uint8_t, 4> pixel{1, 2, 3, 4};
  const auto refill = [](std::size_t blocks) {
    {
      std::vector<TileRef> released;
      for (std::size_t i = 0; i < blocks; ++i) released.push_back(*TileRef::try_uninitialized(kBytes));
    }
    ASSERT_EQ(pooled_tile_bytes(), blocks * kBytes);
    detail::fill_pooled_tile_blocks(0xA5);
  };
  refill(1);
  {
    const TileRef f = TileRef::filled(kBytes, zero);
    EXPECT_TRUE(std::all_of(f.data().begin(), f.data().end(), [](auto b) { return b == 0; }));
  }
  refill(1);
  {
    const TileRef f = TileRef::filled(kBytes, pixel);
    for (std::size_t i = 0; i < kBytes; ++i) ASSERT_EQ(f.data()[i], pixel[i % 4]) << i;
  }
  refill(2);
  {
    const TileRef source = TileRef::filled(kBytes, pixel);  // one pooled block
    TileRef copy = source;
    (void)copy.make_mut();  // the other, written from the source
    EXPECT_EQ(pooled_tile_bytes(), 0u);
    EXPECT_TRUE(std::equal(copy.data().begin(), copy.data().end(), source.data().begin()));
  }
  (void)purge_tile_blocks();
}

// When the system refuses a block, the kept blocks of both pools are freed and the request
// made once more: it succeeds then, and the pools are empty. A second refusal fails the
// allocation as before, with nothing left kept.
TEST(TileRefTest, ARefusedRequestFreesTheKeptBlocksAndTriesAgain) {
  struct Restore {
    ~Restore() {
      block_pool::set_budget(0);
      (void)purge_tile_blocks();
    }
  } restore;
  (void)purge_tile_blocks();
  block_pool::set_budget(std::uint64_t{64} << 20);
  const auto keep_some = [] {
    { const TileRef t = *TileRef::try_uninitialized(kBytes); }
    ASSERT_TRUE(block_pool::give(::operator new(block_pool::kMinBytes), block_pool::kMinBytes));
    ASSERT_EQ(pooled_tile_bytes(), kBytes);
    ASSERT_EQ(block_pool::held_bytes(), block_pool::kMinBytes);
  };
  keep_some();
  {
    const detail::RefuseSystemBlocks refuse(1);
    auto t = TileRef::try_zeroed(2 * kBytes);  // a size the pool does not hold
    ASSERT_TRUE(t);
    EXPECT_TRUE(std::all_of(t->data().begin(), t->data().end(), [](auto b) { return b == 0; }));
    EXPECT_EQ(pooled_tile_bytes(), 0u);
    EXPECT_EQ(block_pool::held_bytes(), 0u);
  }
  (void)purge_tile_blocks();  // the block just released
  keep_some();
  {
    const detail::RefuseSystemBlocks refuse(2);
    const auto t = TileRef::try_uninitialized(2 * kBytes);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), AllocationError::out_of_memory(2 * kBytes));
  }
  EXPECT_EQ(pooled_tile_bytes(), 0u);
  EXPECT_EQ(block_pool::held_bytes(), 0u);
  // With nothing kept there is nothing to free: a refusal fails at once.
  {
    const detail::RefuseSystemBlocks refuse(1);
    EXPECT_FALSE(TileRef::try_uninitialized(2 * kBytes));
  }
}

// A block filled with a zero pixel is cleared whole, so it may be a released block cleared
// with one memset: the pool hands it out, the bytes are all zero, and a refused allocation
// leaves the pool as it was.
TEST(TileRefTest, ZeroFilledBlocksTakeReleasedBlocksAndClearThem) {
  (void)purge_tile_blocks();
  const std::array<std::uint8_t, 4> zero{0, 0, 0, 0};
  const std::uint8_t* first = nullptr;
  {
    auto t = TileRef::try_uninitialized(kBytes);
    ASSERT_TRUE(t);
    std::fill(t->make_mut().begin(), t->make_mut().end(), std::uint8_t{7});
    first = t->data().data();
  }
  ASSERT_EQ(pooled_tile_bytes(), kBytes);
  {
    const detail::FailPixelAllocations none(0);
    EXPECT_FALSE(TileRef::try_filled(kBytes, zero));
  }
  EXPECT_EQ(pooled_tile_bytes(), kBytes);
  {
    auto f = TileRef::try_filled(kBytes, zero);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->data().data(), first);
    EXPECT_EQ(pooled_tile_bytes(), 0u);
    EXPECT_TRUE(std::all_of(f->data().begin(), f->data().end(), [](auto b) { return b == 0; }));
    // With the pool empty, fresh zeroed pages.
    const TileRef g = TileRef::filled(kBytes, zero);
    EXPECT_NE(g.data().data(), first);
    EXPECT_TRUE(std::all_of(g.data().begin(), g.data().end(), [](auto b) { return b == 0; }));
  }
  EXPECT_EQ(pooled_tile_bytes(), 2 * kBytes);
  EXPECT_EQ(purge_tile_blocks(), 2 * kBytes);
}

// A released block whose writer noted the rows outside which it is zero comes back as a
// zero fill with those rows alone cleared (bytes left outside them against the note show
// it); a block written through make_mut after the note, in place or moved away from an
// observer, forgets the note and comes back cleared whole.
TEST(TileRefTest, AZeroFillClearsOnlyTheRowsAReleasedBlockWasNotedToHold) {
  const std::array<std::uint8_t, 4> zero{0, 0, 0, 0};
  constexpr std::size_t kRow = kBytes / kTileSize;
  enum class After { Nothing, WrittenInPlace, WrittenWhileObserved };
  struct Case {
    const char* what;
    std::uint32_t from, to;
    After after;
    bool whole;  // cleared whole; else rows [from, to) alone
  };
  const Case cases[] = {
      {"rows 10 to 20", 10, 20, After::Nothing, false},
      {"the first row", 0, 1, After::Nothing, false},
      {"the last row", kTileSize - 1, kTileSize, After::Nothing, false},
      {"no rows", 40, 40, After::Nothing, false},
      {"a range past the tile is ignored", 10, kTileSize + 1, After::Nothing, true},
      {"a reversed range is ignored", 20, 10, After::Nothing, true},
      {"written in place after the note", 10, 20, After::WrittenInPlace, true},
      {"written while observed after the note", 10, 20, After::WrittenWhileObserved, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (void)purge_tile_blocks();
    const std::uint8_t* first = nullptr;
    {
      auto t = TileRef::try_uninitialized(kBytes);
      ASSERT_TRUE(t);
      std::fill(t->make_mut().begin(), t->make_mut().end(), std::uint8_t{7});
      // Against the note's precondition, so that what the fill leaves alone shows.
      t->note_zero_outside_rows(c.from, c.to);
      std::optional<TileObserver> seen;
      if (c.after == After::WrittenWhileObserved) seen = t->observe();
      if (c.after != After::Nothing) t->make_mut()[0] = 7;
      first = t->data().data();
    }
    ASSERT_EQ(pooled_tile_bytes(), kBytes);
    const TileRef f = TileRef::filled(kBytes, zero);
    ASSERT_EQ(f.data().data(), first);
    const std::size_t cleared_from = c.whole ? 0 : c.from, cleared_to = c.whole ? kTileSize : c.to;
    for (std::size_t y = 0; y < kTileSize; ++y) {
      const bool cleared = y >= cleared_from && y < cleared_to;
      const std::uint8_t want = cleared ? 0 : 7;
      const auto row = f.data().subspan(y * kRow, kRow);
      ASSERT_TRUE(std::all_of(row.begin(), row.end(), [&](auto b) { return b == want; })) << "row " << y;
    }
  }
  (void)purge_tile_blocks();
}

// A released block handed out uninitialised by try_uninitialized_many tells its new holder
// the rows its last writer noted (a fresh block or one taken singly, all rows), and forgets
// them once written through make_mut.
TEST(TileRefTest, ManyBlocksCarryTheRowsTheirLastWriterNoted) {
  using Rows = std::pair<std::uint32_t, std::uint32_t>;
  (void)purge_tile_blocks();
  {
    auto t = TileRef::try_uninitialized(kBytes);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->zero_outside_rows(), (Rows{0, kTileSize}));
    std::fill(t->make_mut().begin(), t->make_mut().end(), std::uint8_t{0});
    t->note_zero_outside_rows(10, 184);
    EXPECT_EQ(t->zero_outside_rows(), (Rows{10, 184}));
  }
  ASSERT_EQ(pooled_tile_bytes(), kBytes);
  auto many = TileRef::try_uninitialized_many(kBytes, 2);
  ASSERT_TRUE(many);
  ASSERT_EQ(many->size(), 2u);
  EXPECT_EQ((*many)[0].zero_outside_rows(), (Rows{10, 184}));  // the pool's block
  EXPECT_EQ((*many)[1].zero_outside_rows(), (Rows{0, kTileSize}));
  (void)(*many)[0].make_mut();
  EXPECT_EQ((*many)[0].zero_outside_rows(), (Rows{0, kTileSize}));
  EXPECT_EQ(TileRef().zero_outside_rows(), (Rows{0, 0}));
  many->clear();
  (void)purge_tile_blocks();
}

// The kernel's flags (the VmFlags line of /proc/self/smaps) of the mapping holding p, each
// after a space; empty when none is found.
std::string vm_flags_at(const void* p) {
  std::ifstream smaps("/proc/self/smaps");
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    unsigned long lo = 0, hi = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2 && line.find(':') > line.find(' ')) {
      inside = a >= lo && a < hi;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0) return line.substr(8) + " ";
  }
  return {};
}

// Many blocks at once: the pool's released blocks first, the rest carved from one mapping
// aligned to 2 MiB when they come to 8 MiB; every block its own bytes. Carved blocks go to
// the pool like any other, and their mapping goes with the last of them, whether the pool
// freed it in a purge or refused it; a block whose bytes moved to another Tile (an
// observed block written) still frees its run's share.
TEST(TileRefTest, ManyBlocksAtOnceComeFromThePoolThenFromOneMapping) {
  (void)purge_tile_blocks();
  const std::size_t runs = detail::block_run_count();
  {
    // Three released blocks in the pool, then 67 asked for: three reused, 64 (16 MiB) carved.
    { std::vector<TileRef> three(3); for (TileRef& t : three) t = *TileRef::try_uninitialized(kBytes); }
    ASSERT_EQ(pooled_tile_bytes(), 3 * kBytes);
    auto made = TileRef::try_uninitialized_many(kBytes, 67);
    ASSERT_TRUE(made);
    ASSERT_EQ(made->size(), 67u);
    EXPECT_EQ(pooled_tile_bytes(), 0u);
    EXPECT_EQ(detail::block_run_count(), runs + 1);
    std::vector<std::uintptr_t> at;
    for (TileRef& t : *made) {
      ASSERT_EQ(t.size(), kBytes);
      EXPECT_EQ(t.use_count(), 1u);
      at.push_back(reinterpret_cast<std::uintptr_t>(t.data().data()));
    }
    // The carved blocks lie side by side from a 2 MiB boundary.
    for (std::size_t i = 3; i < 67; ++i) EXPECT_EQ(at[i], at[3] + (i - 3) * kBytes) << i;
    EXPECT_EQ(at[3] % (std::size_t{2} << 20), 0u);
    std::vector<std::uintptr_t> sorted = at;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 1; i < sorted.size(); ++i) EXPECT_GE(sorted[i] - sorted[i - 1], kBytes);
    // Every block written whole with its own index and read back.
    for (std::size_t i = 0; i < 67; ++i) {
      std::span<std::uint8_t> b = (*made)[i].make_mut();
      std::fill(b.begin(), b.end(), static_cast<std::uint8_t>(i));
    }
    for (std::size_t i = 0; i < 67; ++i)
      EXPECT_TRUE(std::all_of((*made)[i].data().begin(), (*made)[i].data().end(),
                              [&](std::uint8_t v) { return v == static_cast<std::uint8_t>(i); }))
          << i;
    // An observed carved block written moves its bytes to a new Tile.
    const TileObserver seen = (*made)[10].observe();
    const std::uint8_t* before = (*made)[10].data().data();
    (void)(*made)[10].make_mut();
    EXPECT_TRUE(seen.expired());
    EXPECT_EQ((*made)[10].data().data(), before);
    // Released from four threads at once; the pool keeps them (67 blocks, 16.75 MiB).
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < 4; ++k)
      threads.emplace_back([&, k] {
        for (std::size_t i = k; i < 67; i += 4) (*made)[i].reset();
      });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(pooled_tile_bytes(), 67 * kBytes);
    EXPECT_EQ(detail::block_run_count(), runs + 1);
  }
  EXPECT_EQ(purge_tile_blocks(), 67 * kBytes);
  EXPECT_EQ(detail::block_run_count(), runs);
  // Fewer than 8 MiB: no mapping of their own.
  {
    auto few = TileRef::try_uninitialized_many(kBytes, 31);
    ASSERT_TRUE(few);
    EXPECT_EQ(few->size(), 31u);
    EXPECT_EQ(detail::block_run_count(), runs);
  }
  (void)purge_tile_blocks();
  // With the pool full, carved blocks released are refused by it: their pages go back at
  // once and the mapping with the last of them.
  {
    std::vector<TileRef> full;
    for (int i = 0; i < 24; ++i) full.push_back(*TileRef::try_uninitialized(std::size_t{4} << 20));
    auto carved = TileRef::try_uninitialized_many(kBytes, 40);
    ASSERT_TRUE(carved);
    EXPECT_EQ(detail::block_run_count(), runs + 1);
    full.clear();
    ASSERT_EQ(pooled_tile_bytes(), std::size_t{96} << 20);
    for (TileRef& t : *carved) std::fill_n(t.make_mut().data(), kBytes, std::uint8_t{7});
    const std::uint8_t* kept = (*carved)[0].data().data();
    const std::string before = vm_flags_at(kept);
    carved->resize(1);
    EXPECT_EQ(detail::block_run_count(), runs + 1);
    // The run gives pages back: it asks for no more huge pages (where it had asked).
    if (before.find(" hg") != std::string::npos) {
      const std::string after = vm_flags_at(kept);
      EXPECT_EQ(after.find(" hg"), std::string::npos) << after;
      EXPECT_NE(after.find(" nh"), std::string::npos) << after;
    }
    EXPECT_TRUE(std::all_of((*carved)[0].data().begin(), (*carved)[0].data().end(), [](std::uint8_t v) { return v == 7; }));
    carved->clear();
    EXPECT_EQ(detail::block_run_count(), runs);
    EXPECT_EQ(pooled_tile_bytes(), std::size_t{96} << 20);
  }
  (void)purge_tile_blocks();
  // A failed allocation keeps no block and no mapping.
  {
    const detail::FailPixelAllocations fail(40);
    const auto refused = TileRef::try_uninitialized_many(kBytes, 64);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AllocationError::out_of_memory(kBytes));
  }
  (void)purge_tile_blocks();
  EXPECT_EQ(detail::block_run_count(), runs);
}

// The pages of [p, p + bytes) that are resident, one flag a page.
std::vector<bool> resident_pages(const std::uint8_t* p, std::size_t bytes) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in(bytes / page);
  EXPECT_EQ(mincore(const_cast<std::uint8_t*>(p), bytes, in.data()), 0);
  std::vector<bool> out;
  for (unsigned char v : in) out.push_back((v & 1) != 0);
  return out;
}

// A sparse zeroed block made with the pool empty is of pages never given yet, even after
// blocks of its size were written whole and freed: it reads as zero, and writing a few of
// its rows makes the pages under those rows resident and no other; a pruned write of a
// line 12 px high into an empty surface makes its tile so. Blocks of fresh pages past one
// mapping's worth are all distinct; released, the pool keeps them as any other, and once
// freed each reads as zero again when made anew.
TEST(TileRefTest, ASparseZeroedBlockCostsOnlyThePagesItsWriterTouches) {
  constexpr std::size_t kRow = kBytes / kTileSize;
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  (void)purge_tile_blocks();
  // Heap blocks of the size written whole and freed, so that a zeroed block taken from
  // the heap would be one to clear.
  {
    std::vector<TileRef> used(40);
    for (TileRef& t : used) {
      t = *TileRef::try_uninitialized(kBytes);
      std::fill_n(t.make_mut().data(), kBytes, std::uint8_t{9});
    }
  }
  const auto rows_written = [&](const std::uint8_t* at) {
    const std::vector<bool> now = resident_pages(at, kBytes);
    for (std::size_t i = 0; i < now.size(); ++i) {
      const bool written = (i + 1) * page > 21 * kRow && i * page < 33 * kRow;
      EXPECT_EQ(now[i], written) << "page " << i;
    }
  };
  {
    (void)purge_tile_blocks();
    TileRef t = *TileRef::try_sparse_zeroed(kBytes);
    const std::uint8_t* at = t.data().data();
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(at) % page, 0u);
    for (const bool r : resident_pages(at, kBytes)) EXPECT_FALSE(r);
    // Rows 21 to 32, as a line of text 12 px high is written.
    std::span<std::uint8_t> bytes = t.make_mut();
    EXPECT_EQ(bytes.data(), at);
    std::fill(bytes.begin() + 21 * kRow, bytes.begin() + 33 * kRow, std::uint8_t{5});
    rows_written(at);
    for (std::size_t y = 0; y < kTileSize; ++y) {
      const auto row = t.data().subspan(y * kRow, kRow);
      const std::uint8_t want = y >= 21 && y < 33 ? 5 : 0;
      ASSERT_TRUE(std::all_of(row.begin(), row.end(), [&](auto b) { return b == want; })) << "row " << y;
    }
  }
  {
    (void)purge_tile_blocks();
    Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    const Rect line{0, 21, 256, 33};
    const std::vector<float> samples(std::size_t{256} * 12 * 4, 0.5f);
    ASSERT_TRUE(s.try_write_region_pruned(line, samples));
    const TileRef* t = s.tiles.find(TileCoord{0, 0});
    ASSERT_NE(t, nullptr);
    rows_written(t->data().data());
    EXPECT_EQ(s.content_bounds(), line);
  }
  (void)purge_tile_blocks();
  // More than one mapping holds (8 MiB): distinct blocks, every one zero, written whole.
  {
    std::vector<TileRef> many(70);
    std::vector<std::uintptr_t> at;
    for (std::size_t i = 0; i < many.size(); ++i) {
      many[i] = *TileRef::try_sparse_zeroed(kBytes);
      ASSERT_TRUE(std::all_of(many[i].data().begin(), many[i].data().end(), [](auto b) { return b == 0; })) << i;
      std::fill_n(many[i].make_mut().data(), kBytes, static_cast<std::uint8_t>(i + 1));
      at.push_back(reinterpret_cast<std::uintptr_t>(many[i].data().data()));
    }
    std::sort(at.begin(), at.end());
    for (std::size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], kBytes);
    for (std::size_t i = 0; i < many.size(); ++i)
      ASSERT_TRUE(std::all_of(many[i].data().begin(), many[i].data().end(),
                              [&](auto b) { return b == static_cast<std::uint8_t>(i + 1); })) << i;
  }
  EXPECT_EQ(pooled_tile_bytes(), 70 * kBytes);
  // A writer of whole blocks is never handed a kept block of fresh pages; a zero fill is.
  {
    const TileRef dense = *TileRef::try_uninitialized(kBytes);
    EXPECT_EQ(pooled_tile_bytes(), 70 * kBytes);
    const auto many_blocks = TileRef::try_uninitialized_many(kBytes, 3);
    ASSERT_TRUE(many_blocks);
    EXPECT_EQ(pooled_tile_bytes(), 70 * kBytes);
    const TileRef cleared = TileRef::filled(kBytes, std::array<std::uint8_t, 4>{0, 0, 0, 0});
    EXPECT_EQ(pooled_tile_bytes(), 69 * kBytes);
    EXPECT_TRUE(std::all_of(cleared.data().begin(), cleared.data().end(), [](auto b) { return b == 0; }));
  }
  EXPECT_EQ(purge_tile_blocks(), 74 * kBytes);  // the 69 kept and the five just released
  for (int i = 0; i < 70; ++i) {
    const TileRef z = *TileRef::try_sparse_zeroed(kBytes);
    ASSERT_TRUE(std::all_of(z.data().begin(), z.data().end(), [](auto b) { return b == 0; })) << i;
  }
  (void)purge_tile_blocks();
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
