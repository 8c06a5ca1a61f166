// Sharing across threads: readers of clones are never disturbed by a writer on another
// clone, and a block that another thread observes is never written in place. Plain
// std::threads started together by a latch; meant to run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <latch>
#include <thread>
#include <vector>

#include "base/cache_registry.hpp"
#include "base/testing/scale.hpp"
#include "raster/surface.hpp"
#include "raster/tile.hpp"

namespace brevanto {
namespace surface_concurrency_test {
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr Rect kArea{-300, -300, 300, 300};  // 4 x 4 tiles

std::vector<std::uint8_t> pattern(std::uint8_t seed) {
  std::vector<std::uint8_t> b(static_cast<std::size_t>(kArea.width() * kArea.height()) * 4);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return b;
}

TEST(SurfaceConcurrencyTest, ReadersOfClonesAreUndisturbedByAWriter) {
  const std::vector<std::uint8_t> original = pattern(1);
  const Surface base = Surface::from_interleaved(kRgba8, kArea, original);
  constexpr int kReaders = 6;
  const auto rounds = static_cast<int>(testing::scaled(30));

  std::latch start(kReaders + 1);
  std::vector<int> failures(kReaders, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kReaders; ++t) {
    Surface mine = base;  // each reader owns a clone made before the start
    threads.emplace_back([&, t, mine = std::move(mine)]() mutable {
      start.arrive_and_wait();
      for (int i = 0; i < rounds; ++i) {
        const Surface again = mine;  // clones of clones, while the writer unshares
        if (again.to_interleaved(kArea) != original) ++failures[t];
        std::vector<float> px(4);
        again.read_pixel(-1, -1, px);
        if (px[0] != static_cast<float>(original[((299 * 600) + 299) * 4]) / 255.0f) ++failures[t];
      }
    });
  }
  Surface writer = base;
  std::thread w([&] {
    start.arrive_and_wait();
    for (int i = 0; i < rounds; ++i) {
      const Surface snapshot = writer;  // an undo state of the writer's own
      writer.write_interleaved(kArea, pattern(static_cast<std::uint8_t>(i + 2)));
      writer.fill_rect({-256, -256, 0, 0}, std::array<float, 4>{1, 0, 0, 1});
      writer.write_pixel(-1, -1, std::array<float, 4>{0, 1, 0, 1});
    }
  });
  w.join();
  for (auto& t : threads) t.join();
  for (int t = 0; t < kReaders; ++t) EXPECT_EQ(failures[t], 0) << "reader " << t;
  EXPECT_EQ(base.to_interleaved(kArea), original);
  EXPECT_EQ(writer.rgba(-1, -1), (std::array<float, 4>{0, 1, 0, 1}));
}

// One thread holds a strong reference, makes an observer of the block and drops its
// reference while the writer makes the block writable. Whatever the interleaving, the
// writer must not end up writing into the block the other thread observes.
TEST(SurfaceConcurrencyTest, ObservedBlockIsNeverWrittenInPlace) {
  const auto rounds = static_cast<int>(testing::scaled(2000));
  std::barrier sync(2);
  TileRef writer_ref = TileRef::zeroed(kTilePixels);
  TileRef handed;  // the other thread's strong reference for the next round
  std::vector<TileObserver> observers(rounds);
  std::vector<std::uintptr_t> written(rounds);
  int bad_reads = 0;

  std::thread other([&] {
    for (int i = 0; i < rounds; ++i) {
      sync.arrive_and_wait();  // `handed` is ready
      TileRef mine = std::move(handed);
      observers[i] = mine.observe();
      mine.reset();
      // A lock that succeeds sees the bytes as they were before the round.
      if (TileRef seen = observers[i].lock())
        if (seen.data()[0] != static_cast<std::uint8_t>(i)) ++bad_reads;
      sync.arrive_and_wait();  // round done
    }
  });
  for (int i = 0; i < rounds; ++i) {
    writer_ref.make_mut()[0] = static_cast<std::uint8_t>(i);
    handed = writer_ref;
    sync.arrive_and_wait();
    std::span<std::uint8_t> bytes = writer_ref.make_mut();
    written[i] = writer_ref.identity();
    bytes[0] = static_cast<std::uint8_t>(i + 1);
    sync.arrive_and_wait();
  }
  other.join();
  EXPECT_EQ(bad_reads, 0);
  for (int i = 0; i < rounds; ++i) EXPECT_NE(written[i], observers[i].identity()) << "round " << i;
}

// The other way round: another thread's observer locks the block and then drops itself
// while the writer makes the block writable. Once its lock succeeded that thread holds
// the block, so the writer must have been given a block of its own.
TEST(SurfaceConcurrencyTest, ABlockLockedByAnObserverThatThenLeavesIsNeverWrittenInPlace) {
  const auto rounds = static_cast<int>(testing::scaled(4000));
  std::barrier sync(2);
  TileRef writer_ref = TileRef::zeroed(kTilePixels);
  TileObserver handed;  // the other thread's observer for the next round
  // Each round's locked block, kept identifiable (observed, so its address is not reused)
  // after its bytes are released, and its first byte as read after the writer's write.
  std::vector<TileObserver> locked(rounds);
  std::vector<std::uintptr_t> written(rounds);
  std::vector<std::uint8_t> seen_after(rounds);

  std::thread other([&] {
    for (int i = 0; i < rounds; ++i) {
      sync.arrive_and_wait();  // `handed` is ready
      TileObserver mine = std::move(handed);
      TileRef held = mine.lock();
      mine = TileObserver();
      sync.arrive_and_wait();  // round done
      if (!held) continue;
      locked[i] = held.observe();
      seen_after[i] = held.data()[0];
    }
  });
  for (int i = 0; i < rounds; ++i) {
    writer_ref.make_mut()[0] = static_cast<std::uint8_t>(i);
    handed = writer_ref.observe();
    sync.arrive_and_wait();
    std::span<std::uint8_t> bytes = writer_ref.make_mut();
    written[i] = writer_ref.identity();
    bytes[0] = static_cast<std::uint8_t>(i + 1);
    sync.arrive_and_wait();
  }
  other.join();
  for (int i = 0; i < rounds; ++i) {
    if (locked[i].identity() == 0) continue;  // the lock came too late: nothing to check
    EXPECT_NE(written[i], locked[i].identity()) << "round " << i;
    EXPECT_EQ(seen_after[i], static_cast<std::uint8_t>(i)) << "round " << i;
  }
}

// Readers of clones ask for the bounds of blocks nobody has scanned yet, all at once, so
// that several race to note the same block, while a writer moves the content of its own
// clone pixel by pixel and reads its bounds after each write. Every answer is exact.
TEST(SurfaceConcurrencyTest, BoundsNotedByRacingReadersStayExactBesideAWriter) {
  constexpr int kReaders = 5;
  const auto rounds = static_cast<int>(testing::scaled(40));
  const std::array<float, 4> red{1, 0, 0, 1};
  const Rect want{-20, -30, 270, 5};
  for (int round = 0; round < rounds; ++round) {
    Surface base(kRgba8);
    base.fill_rect({-20, -30, 0, 0}, red);
    base.fill_rect({200, 0, 270, 5}, red);  // new blocks each round: nothing noted
    std::latch start(kReaders + 1);
    std::vector<int> failures(kReaders, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kReaders; ++t)
      threads.emplace_back([&, t, mine = Surface(base)] {
        start.arrive_and_wait();
        for (int i = 0; i < 20; ++i)
          if (mine.content_bounds() != want) ++failures[t];
      });
    Surface writer = base;
    int writer_failures = 0;
    std::thread w([&] {
      start.arrive_and_wait();
      for (std::int32_t x = 0; x < 20; ++x) {
        writer.write_pixel(300 + x, 7, red);
        if (writer.content_bounds() != Rect{-20, -30, 301 + x, 8}) ++writer_failures;
      }
    });
    w.join();
    for (auto& t : threads) t.join();
    for (int t = 0; t < kReaders; ++t) ASSERT_EQ(failures[t], 0) << "reader " << t << " round " << round;
    ASSERT_EQ(writer_failures, 0) << "round " << round;
    EXPECT_EQ(base.content_bounds(), want);
  }
}

// The pool of released tile blocks is shared by every thread: blocks released on one
// thread are taken on others while a third keeps purging it. A block is never handed to
// two holders (each writes its own byte and finds it unchanged before release), and the
// pool never holds more than its budget.
TEST(SurfaceConcurrencyTest, PooledBlocksPassBetweenThreadsWithoutSharing) {
  constexpr int kWorkers = 4;
  constexpr std::size_t kBlock = kTilePixels * 4;
  const auto rounds = static_cast<int>(testing::scaled(200));
  std::latch start(kWorkers + 1);
  std::atomic<bool> done{false};
  std::vector<int> failures(kWorkers, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kWorkers; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      const auto mark = static_cast<std::uint8_t>(t + 1);
      for (int i = 0; i < rounds; ++i) {
        std::vector<TileRef> held;
        for (int k = 0; k < 3; ++k) {
          auto b = TileRef::try_uninitialized(kBlock);
          if (!b) continue;
          // The block's two ends are enough to show a block handed to two threads (and,
          // under ThreadSanitizer, the race on it); all of it would cost the sanitizer
          // run a minute on two cores.
          const auto bytes = b->make_mut();
          std::fill(bytes.begin(), bytes.begin() + 256, mark);
          std::fill(bytes.end() - 256, bytes.end(), mark);
          held.push_back(std::move(*b));
        }
        std::this_thread::yield();
        auto marked = [&](std::uint8_t v) { return v == mark; };
        for (const TileRef& b : held)
          if (!std::all_of(b.data().begin(), b.data().begin() + 256, marked) ||
              !std::all_of(b.data().end() - 256, b.data().end(), marked))
            ++failures[t];
      }
    });
  std::thread purger([&] {
    start.arrive_and_wait();
    for (int i = 0; !done.load(); ++i) {
      (void)(i % 2 ? purge_tile_blocks() : caches::purge_all());
      std::this_thread::yield();
    }
  });
  for (std::thread& th : threads) th.join();
  done = true;
  purger.join();
  for (int t = 0; t < kWorkers; ++t) EXPECT_EQ(failures[t], 0) << t;
  EXPECT_LE(pooled_tile_bytes(), std::size_t{96} << 20);
  (void)purge_tile_blocks();
}

}  // namespace
}  // namespace brevanto
