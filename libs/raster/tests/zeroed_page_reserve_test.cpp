// The reserve of zeroed pages for writers of a few rows of a tile: what a served block
// holds, which of its pages are present, the reserve's bound, its release on a purge and on
// shutdown, and a pruned write that takes such a block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "raster/surface.hpp"
#include "raster/tile.hpp"

namespace brevanto {
namespace {

constexpr std::size_t kBytes = kTilePixels * 4;  // one 8-bit RGBA tile
constexpr std::size_t kRow = kBytes / kTileSize;
constexpr std::size_t kPage = 4096;

// Whether each page of [from, from + bytes) is resident; `from` and `bytes` are rounded
// out to whole pages.
std::vector<bool> resident(const std::uint8_t* from, std::size_t bytes) {
  const auto a = reinterpret_cast<std::uintptr_t>(from);
  const std::uintptr_t begin = a / kPage * kPage, end = (a + bytes + kPage - 1) / kPage * kPage;
  std::vector<unsigned char> in((end - begin) / kPage);
  EXPECT_EQ(mincore(reinterpret_cast<void*>(begin), end - begin, in.data()), 0);
  std::vector<bool> out;
  for (unsigned char v : in) out.push_back((v & 1) != 0);
  return out;
}

bool all_zero(std::span<const std::uint8_t> b) {
  return std::all_of(b.begin(), b.end(), [](std::uint8_t v) { return v == 0; });
}

// The threads of this process named `name`.
std::size_t threads_named(const std::string& name) {
  std::size_t n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++n;
  }
  return n;
}

// Each test starts with no reserve and an empty pool, and leaves them so. A block of fresh
// pages held throughout keeps the run it came from open, so that counts of mappings taken
// in a test see the reserve's alone.
class ZeroedPageReserveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stop_zeroed_page_reserve();
    set_zeroed_page_reserve(0);
    (void)purge_tile_blocks();
    anchor_ = *TileRef::try_sparse_zeroed(kBytes);
  }
  void TearDown() override {
    stop_zeroed_page_reserve();
    set_zeroed_page_reserve(0);
    held_.clear();
    anchor_.reset();
    (void)purge_tile_blocks();
  }
  // Sets the reserve's budget, asks once for rows [from, to) (which starts the filler and
  // tells it the window wanted; that block, not served, is held so that the pool stays
  // empty) and waits until the filler has made the reserve.
  void fill(std::size_t budget, std::uint32_t from, std::uint32_t to) {
    set_zeroed_page_reserve(budget);
    held_.push_back(*TileRef::try_sparse_zeroed(kBytes, from, to));
    detail::wait_zeroed_page_reserve();
  }
  TileRef anchor_;
  std::vector<TileRef> held_;
};

// A block served for rows 21 to 32 (a line of text 12 px high, three pages of 1 KiB rows)
// lies so that those rows begin on a page, whose pages are present before its writer writes
// them, and no other page of it is (a read would map them: residency is looked at first).
// Every byte of it reads as zero; written, its rows hold what was written and the rest
// stays zero.
TEST_F(ZeroedPageReserveTest, AServedBlockIsZeroWithTheWritersPagesPresent) {
  fill(64 * 3 * kPage, 21, 33);
  ASSERT_EQ(detail::zeroed_page_windows(), 64u);
  for (int i = 0; i < 3; ++i) {
    const std::size_t served = detail::zeroed_page_windows_served();
    TileRef& t = held_.emplace_back(*TileRef::try_sparse_zeroed(kBytes, 21, 33));
    EXPECT_EQ(detail::zeroed_page_windows_served(), served + 1);
    const std::uint8_t* at = t.data().data();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(at + 21 * kRow) % kPage, 0u);
    const std::vector<bool> before = resident(at + 21 * kRow, 12 * kRow);
    EXPECT_EQ(before, std::vector<bool>(3, true));
    const std::vector<bool> above = resident(at, 21 * kRow);
    EXPECT_EQ(std::count(above.begin(), above.end(), true), 0);
    const std::vector<bool> below = resident(at + 33 * kRow, kBytes - 33 * kRow);
    EXPECT_EQ(std::count(below.begin(), below.end(), true), 0);
    EXPECT_TRUE(all_zero(t.data()));
    std::span<std::uint8_t> bytes = t.make_mut();
    EXPECT_EQ(bytes.data(), at);
    std::fill(bytes.begin() + 21 * kRow, bytes.begin() + 33 * kRow, std::uint8_t{7});
    for (std::size_t y = 0; y < kTileSize; ++y)
      ASSERT_TRUE(std::all_of(t.data().begin() + y * kRow, t.data().begin() + (y + 1) * kRow,
                              [&](std::uint8_t v) { return v == (y >= 21 && y < 33 ? 7 : 0); }))
          << "row " << y;
  }
}

// The reserve keeps no more window pages than its budget, also after its budget shrinks;
// with none, nothing is kept and nothing served. Rows of a writer that need a window much
// smaller than the reserve's are not served one (its pages would stay present for nothing),
// and the filler makes windows of the new size instead.
TEST_F(ZeroedPageReserveTest, TheReserveStaysWithinItsBudget) {
  fill(40 * 3 * kPage + 2 * kPage, 21, 33);
  EXPECT_EQ(detail::zeroed_page_windows(), 40u);
  EXPECT_EQ(zeroed_page_reserve_bytes(), 40 * 3 * kPage);
  set_zeroed_page_reserve(10 * 3 * kPage);
  detail::wait_zeroed_page_reserve();
  EXPECT_EQ(detail::zeroed_page_windows(), 10u);
  EXPECT_LE(zeroed_page_reserve_bytes(), 10 * 3 * kPage);
  // One row needs one page: three-page windows are not served to it.
  const std::size_t served = detail::zeroed_page_windows_served();
  held_.push_back(*TileRef::try_sparse_zeroed(kBytes, 40, 41));
  EXPECT_EQ(detail::zeroed_page_windows_served(), served);
  detail::wait_zeroed_page_reserve();
  EXPECT_EQ(detail::zeroed_page_windows(), 30u);  // of one page each
  EXPECT_LE(zeroed_page_reserve_bytes(), 10 * 3 * kPage);
  set_zeroed_page_reserve(0);
  EXPECT_EQ(detail::zeroed_page_windows(), 0u);
  EXPECT_EQ(zeroed_page_reserve_bytes(), 0u);
  const std::size_t now = detail::zeroed_page_windows_served();
  { const TileRef t = *TileRef::try_sparse_zeroed(kBytes, 21, 33); }
  EXPECT_EQ(detail::zeroed_page_windows_served(), now);
}

// A purge gives the reserve's pages back (its mappings go once no block of theirs lives),
// and the filler makes them again when a writer next asks; stopping the reserve, as the
// program does when it ends, ends the filler thread and gives them back too.
TEST_F(ZeroedPageReserveTest, APurgeAndShutdownReleaseTheReserve) {
  const std::size_t runs = detail::zero_run_count();
  fill(64 * 3 * kPage, 21, 33);
  ASSERT_EQ(detail::zeroed_page_windows(), 64u);
  EXPECT_GT(detail::zero_run_count(), runs);
  EXPECT_EQ(threads_named("brevanto-zeros"), 1u);
  EXPECT_GE(purge_tile_blocks(), 64 * 3 * kPage);
  EXPECT_EQ(detail::zeroed_page_windows(), 0u);
  EXPECT_EQ(detail::zero_run_count(), runs);
  held_.push_back(*TileRef::try_sparse_zeroed(kBytes, 21, 33));
  detail::wait_zeroed_page_reserve();
  EXPECT_EQ(detail::zeroed_page_windows(), 64u);
  stop_zeroed_page_reserve();
  EXPECT_EQ(threads_named("brevanto-zeros"), 0u);
  EXPECT_EQ(detail::zeroed_page_windows(), 0u);
  (void)purge_tile_blocks();
  EXPECT_EQ(detail::zero_run_count(), runs);
}

// A pruned write of lines of text into empty surfaces takes its blocks from the reserve and
// gives the same pixels as without one; released and freed, blocks served from the reserve
// give their mappings back.
TEST_F(ZeroedPageReserveTest, APrunedWriteTakesServedBlocksAndGivesTheSamePixels) {
  const PixelFormat rgba{ColorMode::Rgb, SampleType::U8, true};
  const Rect line{10, 21, 300, 33};  // across two tiles
  std::vector<float> samples(std::size_t{290} * 12 * 4);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = float(i % 251) / 250.0f;
  Surface plain(rgba);
  ASSERT_TRUE(plain.try_write_region_pruned(line, samples));
  const std::size_t runs = detail::zero_run_count();
  fill(64 * 3 * kPage, 21, 33);
  {
    std::vector<Surface> many;
    for (int i = 0; i < 20; ++i) {
      const std::size_t served = detail::zeroed_page_windows_served();
      Surface s(rgba);
      ASSERT_TRUE(s.try_write_region_pruned(line, samples));
      EXPECT_EQ(detail::zeroed_page_windows_served(), served + 2) << i;
      EXPECT_EQ(s.content_bounds(), plain.content_bounds());
      EXPECT_EQ(s.to_interleaved(Rect{0, 0, 512, 256}), plain.to_interleaved(Rect{0, 0, 512, 256})) << i;
      many.push_back(std::move(s));
    }
  }
  stop_zeroed_page_reserve();
  (void)purge_tile_blocks();
  EXPECT_EQ(detail::zero_run_count(), runs);
}

// A writer of known rows is given, before any other kept block, a kept block of fresh pages
// whose rows last written hold its rows (their pages are present), not merely the newest.
TEST_F(ZeroedPageReserveTest, AKeptBlockWhoseRowsHoldTheWritersComesFirst) {
  std::uintptr_t matching = 0;
  {
    TileRef a = *TileRef::try_sparse_zeroed(kBytes);
    TileRef b = *TileRef::try_sparse_zeroed(kBytes);
    std::fill_n(a.make_mut().data() + 100 * kRow, 13 * kRow, std::uint8_t{3});
    a.note_zero_outside_rows(100, 113);
    std::fill_n(b.make_mut().data() + 20 * kRow, 13 * kRow, std::uint8_t{4});
    b.note_zero_outside_rows(20, 33);
    matching = reinterpret_cast<std::uintptr_t>(a.data().data());
    a.reset();  // kept first, so b is the newest
  }
  ASSERT_EQ(pooled_tile_bytes(), 2 * kBytes);
  const TileRef t = *TileRef::try_sparse_zeroed(kBytes, 101, 112);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(t.data().data()), matching);
  EXPECT_TRUE(all_zero(t.data()));
  EXPECT_EQ(pooled_tile_bytes(), kBytes);
}

// While the pool holds more than half its budget, a writer of known rows whose rows no
// kept block holds is given a kept block (cleared) before a window of the reserve: the
// pool's blocks are reused rather than left to refuse every later release. Once the pool
// holds half or less, the reserve serves as before.
TEST_F(ZeroedPageReserveTest, AMostlyFullPoolServesBeforeTheReserve) {
  const std::size_t budget = tile_pool_budget();
  set_tile_pool_budget(4 * kBytes);
  fill(16 * 3 * kPage, 21, 33);
  std::vector<std::uintptr_t> kept;
  {
    std::vector<TileRef> written;
    for (int i = 0; i < 3; ++i) {
      TileRef t = *TileRef::try_sparse_zeroed(kBytes, 100, 113);
      std::fill_n(t.make_mut().data() + 100 * kRow, 13 * kRow, std::uint8_t{6});
      t.note_zero_outside_rows(100, 113);
      kept.push_back(reinterpret_cast<std::uintptr_t>(t.data().data()));
      written.push_back(std::move(t));
    }
  }
  ASSERT_EQ(pooled_tile_bytes(), 3 * kBytes);
  const std::size_t served = detail::zeroed_page_windows_served();
  const TileRef from_pool = *TileRef::try_sparse_zeroed(kBytes, 21, 33);
  EXPECT_EQ(detail::zeroed_page_windows_served(), served);
  EXPECT_NE(std::find(kept.begin(), kept.end(), reinterpret_cast<std::uintptr_t>(from_pool.data().data())), kept.end());
  EXPECT_TRUE(all_zero(from_pool.data()));
  EXPECT_EQ(pooled_tile_bytes(), 2 * kBytes);
  const TileRef from_reserve = *TileRef::try_sparse_zeroed(kBytes, 21, 33);
  EXPECT_EQ(detail::zeroed_page_windows_served(), served + 1);
  EXPECT_EQ(pooled_tile_bytes(), 2 * kBytes);
  set_tile_pool_budget(budget);
}

// Blocks of one run freed one after another give their pages back in one call when each
// is the neighbour of the last (in the order they were handed out or the reverse), one call
// each otherwise; either way every page of theirs is gone once the pending ones are given
// back, and none of a block still held. Blocks of fresh pages and blocks served from the
// reserve's windows alike; the pool keeps none of them.
TEST_F(ZeroedPageReserveTest, FreedNeighboursGiveTheirPagesBackInOneCall) {
  enum class Source { FreshPages, Windows };
  struct Case {
    Source source;
    std::vector<int> order;  // of the eight blocks, as handed out
    std::size_t calls;
  };
  const std::vector<Case> cases{{Source::FreshPages, {0, 1, 2, 3, 4, 5, 6, 7}, 1},
                                {Source::FreshPages, {7, 6, 5, 4, 3, 2, 1, 0}, 1},
                                {Source::FreshPages, {0, 2, 4, 6, 1, 3, 5, 7}, 8},
                                {Source::Windows, {0, 1, 2, 3, 4, 5, 6, 7}, 1},
                                {Source::Windows, {7, 6, 5, 4, 3, 2, 1, 0}, 1},
                                {Source::Windows, {0, 2, 4, 6, 1, 3, 5, 7}, 8}};
  const std::size_t budget = tile_pool_budget();
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const Case& k = cases[c];
    set_tile_pool_budget(0);
    std::vector<TileRef> blocks;
    TileRef keeper;  // a later block of the same run, held: the run stays mapped
    if (k.source == Source::FreshPages) {
      // Ten blocks in a row of one run, out of the next forty handed out.
      std::vector<TileRef> taken;
      for (int i = 0; i < 40; ++i) taken.push_back(*TileRef::try_sparse_zeroed(kBytes));
      for (std::size_t i = 0; i + 9 < taken.size() && blocks.empty(); ++i) {
        bool row = true;
        for (std::size_t j = 1; j <= 9; ++j)
          row = row && taken[i + j].data().data() == taken[i].data().data() + j * kBytes;
        if (!row) continue;
        for (std::size_t j = 0; j < 8; ++j) blocks.push_back(std::move(taken[i + j]));
        keeper = std::move(taken[i + 9]);
      }
      ASSERT_EQ(blocks.size(), 8u) << c;
      taken.clear();
      detail::give_back_freed_blocks();
      for (TileRef& b : blocks) std::fill_n(b.make_mut().data(), kBytes, std::uint8_t{5});
      std::fill_n(keeper.make_mut().data() + 21 * kRow, 12 * kRow, std::uint8_t{5});
    } else {
      fill(16 * 3 * kPage, 21, 33);
      ASSERT_EQ(detail::zeroed_page_windows(), 16u) << c;
      for (int i = 0; i < 8; ++i) {
        const std::size_t served = detail::zeroed_page_windows_served();
        blocks.push_back(*TileRef::try_sparse_zeroed(kBytes, 21, 33));
        ASSERT_EQ(detail::zeroed_page_windows_served(), served + 1) << c;
        std::fill_n(blocks.back().make_mut().data() + 21 * kRow, 12 * kRow, std::uint8_t{5});
        blocks.back().note_zero_outside_rows(21, 33);
      }
      keeper = *TileRef::try_sparse_zeroed(kBytes, 21, 33);
      std::fill_n(keeper.make_mut().data() + 21 * kRow, 12 * kRow, std::uint8_t{5});
    }
    std::vector<const std::uint8_t*> at;
    for (const TileRef& b : blocks) at.push_back(b.data().data());
    const std::size_t calls = detail::freed_block_give_backs();
    for (int i : k.order) blocks[static_cast<std::size_t>(i)].reset();
    detail::give_back_freed_blocks();
    EXPECT_EQ(detail::freed_block_give_backs() - calls, k.calls) << c;
    // A window's block lies inside a slot of twice its size; the slot's pages all go.
    const std::size_t span = k.source == Source::Windows ? 2 * kBytes : kBytes;
    for (std::size_t i = 0; i < at.size(); ++i) {
      const std::uint8_t* from = k.source == Source::Windows ? at[i] - (kBytes - 21 * kRow) : at[i];
      const std::vector<bool> in = resident(from, span);
      EXPECT_EQ(std::count(in.begin(), in.end(), true), 0) << c << " block " << i;
    }
    const std::vector<bool> held = resident(keeper.data().data() + 21 * kRow, 12 * kRow);
    EXPECT_EQ(std::count(held.begin(), held.end(), false), 0) << c;
    EXPECT_TRUE(std::all_of(keeper.data().begin() + 21 * kRow, keeper.data().begin() + 33 * kRow,
                            [](std::uint8_t v) { return v == 5; }))
        << c;
    keeper.reset();
    held_.clear();
    stop_zeroed_page_reserve();
    set_zeroed_page_reserve(0);
    set_tile_pool_budget(budget);
    (void)purge_tile_blocks();
  }
}

// Writers on several threads take blocks for rows while the filler refills a small reserve
// and the reserve is purged under them: every block they are handed reads as zero, from the
// reserve, the pool (blocks the others released) or fresh pages alike.
TEST_F(ZeroedPageReserveTest, WritersOnSeveralThreadsBesideTheFillerGetZeroBlocks) {
  fill(16 * 3 * kPage, 21, 33);
  const std::size_t served = detail::zeroed_page_windows_served();
  constexpr int kThreads = 4, kRounds = 150;
  std::vector<int> bad(kThreads, 0);
  // The purges start once every writer holds its first block, which the full reserve
  // serves (the pool is empty then); later blocks come from wherever they are.
  std::latch first_taken(kThreads);
  {
    std::vector<std::jthread> writers;
    for (int w = 0; w < kThreads; ++w)
      writers.emplace_back([&, w] {
        std::vector<TileRef> kept;
        for (int i = 0; i < kRounds; ++i) {
          const std::uint32_t from = 21 + static_cast<std::uint32_t>((i + w) % 3) * 40;
          TileRef t = *TileRef::try_sparse_zeroed(kBytes, from, from + 12);
          if (i == 0) first_taken.count_down();
          if (!all_zero(t.data())) ++bad[w];
          std::fill_n(t.make_mut().data() + from * kRow, 12 * kRow, static_cast<std::uint8_t>(w + 1));
          t.note_zero_outside_rows(from, from + 12);
          kept.push_back(std::move(t));
          if (kept.size() > 8) kept.erase(kept.begin());  // released to the pool
        }
      });
    first_taken.wait();
    for (int i = 0; i < 5; ++i) (void)purge_tile_blocks();
  }
  EXPECT_EQ(bad, std::vector<int>(kThreads, 0));
  EXPECT_GT(detail::zeroed_page_windows_served(), served);
}

}  // namespace
}  // namespace brevanto
