// Filters whose result tiles and large scratch buffers come from the pools of kept blocks:
// the same pixels, bit for bit, when every kept block holds a pattern before the run as
// with fresh memory, and the pools are what the run drew on.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algo/filter/blur/motion_fft.hpp"
#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/image.hpp"
#include "algo/filter/core/kernel.hpp"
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

// An image's samples made without a value are zeros when their block is a kept one that
// holds a pattern, as they are from fresh memory.
TEST(FilterBlockReuse, SamplesMadeWithoutAValueAreZeros) {
  const PoolsKept kept;
  const std::size_t n = block_pool::kMinBytes / sizeof(float) + 3;
  struct Case {
    std::string name;
    image::Samples (*make)(std::size_t n);
  };
  const std::vector<Case> cases = {
      {"Samples(n)", [](std::size_t n) { return image::Samples(n); }},
      {"resize(n)", [](std::size_t n) { image::Samples s; s.resize(n); return s; }},
      {"Image{{}, ...} resized", [](std::size_t n) {
         image::Image img{{}, Rect{0, 0, 1, 1}, 1};
         img.samples.resize(n);
         return std::move(img.samples);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)block_pool::purge();
    { image::Samples garbage; garbage.resize_for_overwrite(n); }
    ASSERT_EQ(block_pool::held_blocks(), 1u);
    block_pool::detail::fill_held(0xA5);
    const image::Samples s = c.make(n);
    EXPECT_EQ(block_pool::held_blocks(), 0u) << "the kept block was taken";
    ASSERT_EQ(s.size(), n);
    EXPECT_EQ(std::count(s.begin(), s.end(), 0.0f), static_cast<std::ptrdiff_t>(n));
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](float v) { return std::signbit(v) == false; }));
  }
}

// The filters that read the whole picture first: the read comes from the pool of large
// blocks (a float RGBA picture of odd size, 1103 x 1001, is over its 16 MiB floor) and goes
// back to it, and a kept block holding a pattern changes no bit of the result, on one
// thread and on several.
TEST(FilterBlockReuse, WholePictureReadsNeverShowAKeptBlock) {
  const PoolsKept kept;
  const PixelFormat rgba_f{ColorMode::Rgb, SampleType::F32, true};
  const Rect whole{0, 0, 1103, 1001};
  const Surface src = random_surface(rgba_f, whole, 2021);
  const std::size_t read_bytes = std::size_t{4} * 1103 * 1001 * sizeof(float);
  ASSERT_GE(read_bytes, block_pool::kMinBytes);
  const Rect map_rect{0, 0, 97, 83};
  const auto map = std::make_shared<const image::Image>(
      image::Image{random_surface(rgba_f, map_rect, 7).read_region(map_rect), map_rect, 4});
  struct Case {
    std::string name;
    FilterParams params;
  };
  const std::vector<Case> cases = {
      {"twirl 50", fk::Twirl{50.0f}},
      {"offset, wrapped", fk::Offset{101, -37, UndefinedAreas::Wrap}},
      {"wave", fk::Wave{5, 10, 120, 5, 35, WaveType::Sine, UndefinedAreas::Repeat, 7}},
      {"polar coordinates", fk::PolarCoordinates{PolarMode::PolarToRectangular}},
      {"ripple", fk::Ripple{-300.0f, RippleSize::Small}},
      {"radial blur spin 2", fk::RadialBlur{2.0f, RadialMethod::Spin, RadialQuality::Draft, 0.4f, 0.6f}},
      {"shear", fk::Shear{{{0, 0}, {0.5f, 0.4f}, {1, 0}}, UndefinedAreas::Wrap}},
      {"pinch", fk::Pinch{-60}},
      {"spherize", fk::Spherize{80, SpherizeMode::HorizontalOnly}},
      {"zigzag", fk::ZigZag{-70, 3, ZigZagStyle::AroundCenter}},
      {"tiles", fk::Tiles{7, 40, TileFill::Inverse, {0, 0, 0, 1}, {1, 1, 1, 1}, 6}},
      {"spin blur", fk::SpinBlur{{SpinPin{0.4f, 0.55f, 0.2f, 0.25f, 10.0f, 4.0f}}}},
      {"displace, map stretched", fk::Displace{30, -20, true, UndefinedAreas::Repeat, map}},
  };
  const auto run = [&](const Case& c) {
    ASSERT_TRUE(c.params.halo_for(whole).whole) << "the filter reads the whole picture";
    (void)block_pool::purge();
    (void)purge_tile_blocks();
    auto fresh = apply(src, c.params, whole, whole, nullptr);
    ASSERT_TRUE(fresh);
    const std::vector<float> want = fresh->read_region(whole);
    // The kernel over the whole area from a plain read of the picture: a read that left a
    // sample unwritten differs from it whatever the fresh block held.
    const image::Image plain{src.read_region(whole), whole, 4};
    EXPECT_TRUE(same_bits(want, kernel(c.params, plain, whole, KernelContext{whole, ColorMode::Rgb, true})));
    { const auto warm = apply(src, c.params, whole, whole, nullptr); }  // its blocks released
    ASSERT_GE(block_pool::held_bytes(), read_bytes) << "the read went back to the pool";
    detail::fill_pooled_tile_blocks(0xA5);
    block_pool::detail::fill_held(0xA5);
    const auto again = apply(src, c.params, whole, whole, nullptr);
    ASSERT_TRUE(again);
    EXPECT_TRUE(same_bits(again->read_region(whole), want));
  };
  for (const Case& c : cases) {
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(c.name + " on " + std::to_string(threads) + " threads");
      tbb::task_arena arena(threads);
      arena.execute([&] { run(c); });
    }
  }
}

}  // namespace filter_block_reuse_test
}  // namespace brevanto
