// Filters whose result tiles and large scratch buffers come from the pools of kept blocks:
// the same pixels, bit for bit, when every kept block holds a pattern before the run as
// with fresh memory, and the pools are what the run drew on.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "algo/filter/blur/motion_fft.hpp"
#include "algo/filter/core/driver.hpp"
#include "base/block_pool.hpp"
#include "random_surface.hpp"
#include "raster/surface.hpp"
#include "raster/tile.hpp"

namespace brevanto {
namespace filter_block_reuse_test {

namespace fk = filter_kinds;

// Both pools with room for a few runs while a test lives, then empty at their defaults.
struct PoolsKept {
  PoolsKept() {
    block_pool::set_budget(std::uint64_t{512} << 20);
    set_tile_pool_budget(std::size_t{512} << 20);
  }
  ~PoolsKept() {
    block_pool::set_budget(0);
    set_tile_pool_budget(kDefaultTilePoolBytes);
    (void)purge_tile_blocks();
  }
};

using algo_fixtures::random_surface;

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(FilterBlockReuse, KeptBlocksNeverShowInAResult) {
  const PoolsKept kept;
  // Float RGBA, 1100 x 1000: the blur's float passes are over the pool's 16 MiB floor.
  const PixelFormat rgba_f{ColorMode::Rgb, SampleType::F32, true};
  const Rect whole{0, 0, 1100, 1000};
  const Surface src = random_surface(rgba_f, whole, 202);
  struct Case {
    std::string name;
    FilterParams params;
    bool large_scratch;  // the run's scratch is a kept large block
    int threads = 0;     // the threads of an arena the case runs in, 0 for the pool as it is
  };
  // Motion Blur 1000 px takes the Fourier route on four threads: its spectrum and each
  // tile's transforms are over the pool's floor.
  ASSERT_EQ(blur::motion_fft::worthwhile(512, whole, tile_edge(fk::MotionBlur{30.0f, 1000.0f}, whole), 4, 4,
                                         30.0f, 1000.0f),
            true);
  const std::vector<Case> cases = {
      {"gaussian 10", fk::GaussianBlur{10.0f}, true},
      {"box 20", fk::BoxBlur{20.0f}, true},
      {"motion blur 15", fk::MotionBlur{30.0f, 15.0f}, false},
      {"unsharp mask 5", fk::UnsharpMask{100.0f, 5.0f, 0.0f}, false},
      {"median 3", fk::Median{3.0f}, false},
      {"mosaic 8", fk::Mosaic{8.0f}, false},
      {"lens flare", fk::LensFlare{120, 0.3f, 0.4f, LensType::Zoom}, false},
      {"motion blur 1000, Fourier route", fk::MotionBlur{30.0f, 1000.0f}, true, 4},
  };
  const auto run = [&](const Case& c) {
    (void)block_pool::purge();
    (void)purge_tile_blocks();
    auto fresh = apply(src, c.params, whole, whole, nullptr);
    ASSERT_TRUE(fresh);
    const std::vector<float> want = fresh->read_region(whole);
    { const auto warm = apply(src, c.params, whole, whole, nullptr); }  // its blocks released
    const std::size_t tiles_kept = pooled_tile_bytes();
    ASSERT_GE(tiles_kept, fresh->tiles.size() * fresh->tiles.tile_bytes());
    if (c.large_scratch) ASSERT_GT(block_pool::held_bytes(), 0u);
    detail::fill_pooled_tile_blocks(0xA5);
    block_pool::detail::fill_held(0xA5);
    const auto again = apply(src, c.params, whole, whole, nullptr);
    ASSERT_TRUE(again);
    EXPECT_LT(pooled_tile_bytes(), tiles_kept) << "the result's tiles came from the pool";
    EXPECT_TRUE(same_bits(again->read_region(whole), want));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.threads == 0) {
      run(c);
    } else {
      tbb::task_arena arena(c.threads);
      arena.execute([&] { run(c); });
    }
  }
}

}  // namespace filter_block_reuse_test
}  // namespace brevanto
