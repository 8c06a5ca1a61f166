// The filter driver: per-pixel kinds through kernel dispatch, selection mixing, tile
// sharing outside the area, the refused and out-of-memory answers, cancellation at every
// check (a latched stop, no sleeps), progress, the memory bound of a batch and identical
// results on one thread and on all.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <variant>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/image.hpp"
#include "algo/filter/core/kernel.hpp"
#include "base/heap_retention.hpp"
#include "base/parallel.hpp"
#include "base/testing/scale.hpp"
#include "random_surface.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace filter_driver_test {

namespace fk = filter_kinds;

using algo_fixtures::random_surface;

const PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
const PixelFormat kRgbaF{ColorMode::Rgb, SampleType::F32, true};

TEST(FilterKernel, InvertAndSolarize) {
  const image::Image in{{0.2f, 0.5f, 0.75f, 0.3f}, Rect{0, 0, 1, 1}, 4};
  const KernelContext with{Rect{0, 0, 1, 1}, ColorMode::Rgb, true};
  const KernelContext without{Rect{0, 0, 1, 1}, ColorMode::Rgb, false};
  const auto inv = kernel(fk::Invert{}, in, in.rect, with);
  EXPECT_FLOAT_EQ(inv[0], 0.8f);
  EXPECT_FLOAT_EQ(inv[3], 0.3f);  // alpha untouched
  EXPECT_FLOAT_EQ(kernel(fk::Invert{}, in, in.rect, without)[3], 0.7f);
  const image::Image s{{0.5f, 0.75f, 0.3f, NAN}, Rect{0, 0, 4, 1}, 1};
  const auto sol = kernel(fk::Solarize{}, s, s.rect, without);
  EXPECT_EQ(sol[0], 0.5f);
  EXPECT_EQ(sol[1], 0.25f);
  EXPECT_FLOAT_EQ(sol[2], 0.3f);
  EXPECT_TRUE(std::isnan(sol[3]));
  // Outside the input the tile reads 0.
  EXPECT_EQ(kernel(fk::Invert{}, s, Rect{3, 0, 5, 1}, without)[1], 1.0f);
}

TEST(FilterKernel, EmptySlotsAreNamedAndRefused) {
  EXPECT_EQ(routine_name(FilterKind::Median), routine_name(FilterKind::DustAndScratches));
  EXPECT_EQ(routine_name(FilterKind::Minimum), "other::min_max_preserve");
  EXPECT_EQ(unavailable(fk::GaussianBlur{}), std::nullopt);
  EXPECT_EQ(unavailable(fk::Invert{}), std::nullopt);
  EXPECT_EQ(unavailable(fk::MotionBlur{}), std::nullopt);
  EXPECT_EQ(unavailable(fk::FilterGallery{}), std::nullopt);
}

// Every kind with its routine, and whether this build computes it: subsystem 24's own kinds
// all run; the distort, stylize and pixelate kinds not listed refuse until their routines
// land (the Filter Gallery runs: its empty stack copies its input).
template <std::size_t... I>
std::vector<FilterParams> every_kind(std::index_sequence<I...>) {
  return {FilterParams{std::variant_alternative_t<I, FilterParams::Value>{}}...};
}
TEST(FilterKernel, TheTableOfEveryKind) {
  const std::set<FilterKind> computed{
      FilterKind::GaussianBlur, FilterKind::BoxBlur,      FilterKind::MotionBlur,   FilterKind::RadialBlur,
      FilterKind::SurfaceBlur,  FilterKind::UnsharpMask,  FilterKind::SmartSharpen, FilterKind::HighPass,
      FilterKind::AddNoise,     FilterKind::Median,       FilterKind::DustAndScratches, FilterKind::Minimum,
      FilterKind::Maximum,      FilterKind::Offset,       FilterKind::Solarize,     FilterKind::Invert,
      FilterKind::ReduceNoise,  FilterKind::SmartBlur,    FilterKind::LensBlur,     FilterKind::ShapeBlur,
      FilterKind::Custom,       FilterKind::HsbHsl,       FilterKind::ColorToAlpha, FilterKind::DeInterlace,
      FilterKind::NtscColors,   FilterKind::TiltShift,    FilterKind::IrisBlur,     FilterKind::FieldBlur,
      FilterKind::SpinBlur,     FilterKind::PathBlur,
      // the stylize and pixelate kernels
      FilterKind::Desaturate, FilterKind::FindEdges, FilterKind::Emboss, FilterKind::TraceContour,
      FilterKind::Mosaic, FilterKind::Facet, FilterKind::Fragment, FilterKind::Wind,
      FilterKind::Diffuse, FilterKind::Tiles, FilterKind::Extrude,
      FilterKind::ColorHalftone, FilterKind::Mezzotint, FilterKind::OilPaint,
      // the distortions
      FilterKind::Twirl, FilterKind::Pinch, FilterKind::Spherize, FilterKind::Ripple, FilterKind::PolarCoordinates,
      FilterKind::Shear, FilterKind::Displace, FilterKind::ZigZag,
      FilterKind::Wave, FilterKind::Crystallize, FilterKind::Pointillize,
      // the render kernels
      FilterKind::LensFlare, FilterKind::Fibers, FilterKind::LightingEffects, FilterKind::Relight,
      // the Filter Gallery
      FilterKind::FilterGallery};
  const auto kinds = every_kind(std::make_index_sequence<kFilterKinds>{});
  ASSERT_EQ(kinds.size(), 60u);
  const Surface src = random_surface(kRgba8, Rect{0, 0, 8, 8}, 3);
  const Rect all{0, 0, 8, 8};
  for (const FilterParams& p : kinds) {
    const bool runs = computed.contains(p.kind());
    EXPECT_EQ(unavailable(p).has_value(), !runs) << p.label();
    EXPECT_FALSE(routine_name(p.kind()).empty());
    if (!runs) {
      EXPECT_EQ(unavailable(p), std::string(p.label()) + " is not available in this build");
      const auto got = apply(src, p, all, all, nullptr);
      ASSERT_FALSE(got) << p.label();
      EXPECT_EQ(got.error().kind, FilterError::Kind::Refused) << p.label();
    }
  }
  EXPECT_EQ(routine_name(FilterKind::LensBlur), "blur2::lens_blur");
  EXPECT_EQ(routine_name(FilterKind::ColorToAlpha), "color_to_alpha::color_to_alpha");
  EXPECT_EQ(routine_name(FilterKind::NtscColors), "video::ntsc");
}

// A huge finite radius is refused up front rather than reading an area no memory could hold.
TEST(FilterDriver, ARadiusReachingBeyondAnyMemoryIsRefused) {
  const Surface src = random_surface(kRgba8, Rect{0, 0, 1, 1}, 1);
  const Rect all{0, 0, 1, 1};
  for (const FilterParams& p : {FilterParams{fk::GaussianBlur{.radius = 1e6f}}, FilterParams{fk::BoxBlur{.radius = 1e7f}}}) {
    const auto got = apply(src, p, all, all, nullptr);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, FilterError::Kind::Refused) << got.error().message();
  }
  // A radius within reach still runs.
  EXPECT_TRUE(apply(src, FilterParams{fk::GaussianBlur{.radius = 50.0f}}, all, all, nullptr));
}

TEST(MixSelection, CoverageWeighsFilteredAgainstUnfiltered) {
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::F32, true});
  const std::vector<float> values{0.0f, 0.9f, 1.0f, 0.2f, 0.25f, 0.0f, 3.0f, 1.0f, -1.0f, 1.0f};
  sel.write_region(Rect{0, 0, 5, 1}, values);  // first channel 0, 1, 0.25, 3, -1
  const image::Image under{{0.2f, 0.4f, 0.6f, 0.8f, 1.0f}, Rect{0, 0, 5, 1}, 1};
  std::vector<float> filtered{1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  mix_selection(filtered, Rect{0, 0, 5, 1}, sel, under);
  EXPECT_EQ(filtered, (std::vector<float>{0.2f, 1.0f, 0.6f + 0.25f * 0.4f, 1.0f, 1.0f}));
  // Outside the unfiltered image the filtered value is scaled toward zero.
  std::vector<float> outside{0.8f};
  Surface half = Surface::with_default(PixelFormat{ColorMode::Grayscale, SampleType::F32, false},
                                       std::vector<float>{0.5f});
  mix_selection(outside, Rect{9, 0, 10, 1}, half, under);
  EXPECT_EQ(outside, (std::vector<float>{0.4f}));
}

TEST(FilterDriver, SelectionZeroKeepsTheSourceBitForBit) {
  const Rect r{0, 0, 300, 200};
  const Surface src = random_surface(kRgba8, r, 4);
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  sel.fill_rect(Rect{0, 0, 150, 200}, std::vector<float>{1.0f});  // right half 0
  const auto got = apply(src, fk::GaussianBlur{2.0f}, r, r, &sel);
  ASSERT_TRUE(got);
  const auto plain = apply(src, fk::GaussianBlur{2.0f}, r, r, nullptr);
  ASSERT_TRUE(plain);
  EXPECT_EQ(got->to_interleaved(Rect{150, 0, 300, 200}), src.to_interleaved(Rect{150, 0, 300, 200}));
  EXPECT_EQ(got->to_interleaved(Rect{0, 0, 150, 200}), plain->to_interleaved(Rect{0, 0, 150, 200}));
  // The same through the box route.
  const auto boxed = apply(src, fk::BoxBlur{12.0f}, r, r, &sel);
  ASSERT_TRUE(boxed);
  EXPECT_EQ(boxed->to_interleaved(Rect{150, 0, 300, 200}), src.to_interleaved(Rect{150, 0, 300, 200}));
  EXPECT_NE(boxed->to_interleaved(Rect{0, 0, 150, 200}), src.to_interleaved(Rect{0, 0, 150, 200}));
}

TEST(FilterDriver, TilesOutsideTheAreaStayShared) {
  const Surface src = random_surface(kRgbaF, Rect{0, 0, 1280, 1024}, 5);
  // Made apart from the source (no tile shared), so that a write into a source tile shows.
  const Surface pristine = random_surface(kRgbaF, Rect{0, 0, 1280, 1024}, 5);
  const Rect area{300, 300, 700, 600};  // tiles (1..2, 1..2)
  for (const FilterParams& p : {FilterParams(fk::Invert{}), FilterParams(fk::GaussianBlur{3.0f}),
                                FilterParams(fk::GaussianBlur{30.0f})}) {
    const auto got = apply(src, p, area, Rect{0, 0, 1280, 1024}, nullptr);
    ASSERT_TRUE(got) << to_string(p);
    std::size_t shared = 0;
    for (const auto& [coord, tile] : src.tiles) {
      const TileRef* t = got->tiles.find(coord);
      ASSERT_NE(t, nullptr);
      const bool touched = coord.x >= 1 && coord.x <= 2 && coord.y >= 1 && coord.y <= 2;
      EXPECT_EQ(t->identity() == tile.identity(), !touched) << coord.x << "," << coord.y;
      shared += !touched;
    }
    EXPECT_EQ(shared, 20u - 4u);
    // The source is unchanged.
    EXPECT_EQ(src, pristine);
  }
}

TEST(FilterDriver, EmptyAreasAndClips) {
  const Surface src = random_surface(kRgba8, Rect{0, 0, 64, 64}, 6);
  int checks = 0, reports = 0;
  const Interrupt count{[&] { return ++checks, false; }, [&](float) { ++reports; }};
  const auto empty = apply_tiled_with(src, fk::Invert{}, Rect{5, 5, 5, 9}, Rect{0, 0, 64, 64}, nullptr,
                                      256, std::nullopt, count);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, src);
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(reports, 0);
  const auto missed = apply_in_with(src, fk::Invert{}, Rect{0, 0, 10, 10}, Rect{0, 0, 64, 64}, nullptr,
                                    Rect{30, 30, 40, 40}, count);
  ASSERT_TRUE(missed);
  EXPECT_EQ(*missed, src);
  // Reads stay inside the clip: a clip around a uniform patch keeps it uniform.
  Surface patch = src;
  patch.fill_rect(Rect{20, 20, 40, 40}, std::vector<float>{0.6f, 0.2f, 0.4f, 1.0f});
  const auto clipped = apply_in(patch, fk::GaussianBlur{3.0f}, Rect{0, 0, 64, 64}, Rect{0, 0, 64, 64},
                                nullptr, Rect{20, 20, 40, 40});
  ASSERT_TRUE(clipped);
  EXPECT_EQ(clipped->to_interleaved(Rect{0, 0, 64, 64}), patch.to_interleaved(Rect{0, 0, 64, 64}));
}

TEST(FilterDriver, OutOfMemoryIsAnError) {
  const Surface src = random_surface(kRgba8, Rect{0, 0, 100, 100}, 7);
  const Rect r{0, 0, 100, 100};
  for (const FilterParams& p : {FilterParams(fk::Invert{}), FilterParams(fk::GaussianBlur{2.0f})}) {
    const detail::FailPixelAllocations fail(0);
    const auto got = apply(src, p, r, r, nullptr);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, FilterError::Kind::OutOfMemory) << got.error().message();
  }
}

TEST(FilterDriver, BatchesCountTheReadArea) {
  // Unsharp Mask's largest radius: margin 3001 on 2048 tiles, ~1 GB read per tile.
  EXPECT_EQ(tiles_per_batch(2048, Halo{false, 3001}, 4), 1u);
  // Small margins: many tiles per batch, within the budget.
  const std::uint64_t n = tiles_per_batch(256, Halo{false, 1}, 4);
  EXPECT_EQ(n, 268435456u / ((258u * 258u + 256u * 256u) * 16u));
  EXPECT_EQ(tiles_per_batch(256, Halo{true, 0}, 4), 268435456u / (256u * 256u * 16u));
}

TEST(FilterDriver, BatchesStayWithinWhatTheHeapsKeep) {
  // One 256 x 256 RGBA float output: 1 MiB.
  constexpr std::uint64_t kOutput = 256u * 256u * 16u;
  struct Budget {
    std::uint64_t bytes;
    bool kept;  // the heaps keep more than two outputs a thread
  };
  for (const Budget b : {Budget{std::uint64_t{512} << 20, true}, Budget{0, false}}) {
    SCOPED_TRACE(b.bytes);
    (void)heap_retention::apply(b.bytes);
    const std::uint64_t half = heap_retention::applied().trim_bytes / 2;
    // One thread, as a thread-count limit sets it, and the loop's own threads.
    const std::size_t all = parallel::concurrency();
    for (const std::size_t threads : {std::size_t{1}, std::min<std::size_t>(all, 3)}) {
      SCOPED_TRACE(threads);
      const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
      const std::uint64_t n = tiles_the_heaps_keep(256, 4);
      ASSERT_EQ(n % threads, 0u);
      const std::uint64_t per_thread = n / threads;
      if (b.kept) {
        EXPECT_LE(per_thread * kOutput, half);
        EXPECT_GT((per_thread + 1) * kOutput, half);
      } else {
        EXPECT_EQ(per_thread, 2u);
      }
    }
  }
  (void)heap_retention::apply(0);
}

// Counts the cancel checks of a run, and answers true from the n-th on (latched).
struct Stopper {
  std::atomic<int> calls{0};
  int from = std::numeric_limits<int>::max();
  bool operator()() { return calls.fetch_add(1) >= from; }
};

// The general route runs its tiles in batches of what the heaps keep: Invert's 9 tiles on
// one thread with the heaps keeping nothing come in batches of two, each checked for a
// stop before and after it (and the run at its start, on the route and per tile).
TEST(FilterDriver, RunsInBatchesTheHeapsKeep) {
  (void)heap_retention::apply(0);
  const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  ASSERT_EQ(tiles_the_heaps_keep(256, 4), 2u);
  const Rect r{0, 0, 700, 600};
  const Surface src = random_surface(kRgba8, r, 13);
  Stopper count;
  const Interrupt probe{[&] { return count(); }, nullptr};
  const auto got = apply_tiled_with(src, fk::Invert{}, r, r, nullptr, 256, std::nullopt, probe);
  ASSERT_TRUE(got);
  EXPECT_EQ(count.calls.load(), 2 + 5 * 2 + 9);
  EXPECT_EQ(got->read_region(r), apply(src, fk::Invert{}, r, r, nullptr)->read_region(r));
}

TEST(FilterDriver, CancelledAtEveryCheckNeverHalfWritten) {
  const Rect r{0, 0, 700, 600};
  const Surface src = random_surface(kRgba8, r, 8);
  for (const FilterParams& p : {FilterParams(fk::Invert{}), FilterParams(fk::GaussianBlur{1.5f}),
                                FilterParams(fk::GaussianBlur{8.0f})}) {
    Stopper count;
    const Interrupt probe{[&] { return count(); }, nullptr};
    // Every check of the run: the start, the route's own, before and after the batch, per
    // tile (general route) or per row and strip (box route).
    const auto full = apply_tiled_with(src, p, r, r, nullptr, 256, std::nullopt, probe);
    ASSERT_TRUE(full);
    const int total = count.calls.load();
    ASSERT_GT(total, 3);
    for (int k = 0; k < total; ++k) {
      // The first and last eight checks always; at a reduced test scale a share of the rest.
      if (k >= 8 && k + 8 < total && !testing::keep_case(std::size_t(k))) continue;
      Stopper s;
      s.from = k;
      std::atomic<bool> final_report{false};
      const Interrupt stop{[&] { return s(); }, [&](float f) { final_report = final_report || f == 1.0f; }};
      const auto got = apply_tiled_with(src, p, r, r, nullptr, 256, std::nullopt, stop);
      ASSERT_FALSE(got) << to_string(p) << " stop at check " << k << " of " << total;
      EXPECT_EQ(got.error().kind, FilterError::Kind::Cancelled);
      EXPECT_FALSE(final_report.load());
    }
  }
}

// With batches of one tile and box strips of 64 columns, a stop at any check of
// the run, batch and strip boundaries included, still gives Cancelled and nothing else.
TEST(FilterDriver, CancelledAtEveryBatchBoundary) {
  const detail::BatchBudget small(64 * 1024);
  ASSERT_EQ(tiles_per_batch(256, Halo{false, 0}, 4), 1u);
  // Invert: 9 tiles, one per batch; Box Blur 6: five strips of 64 columns or fewer.
  for (const auto& [p, r] : {std::pair{FilterParams(fk::Invert{}), Rect{0, 0, 700, 600}},
                             std::pair{FilterParams(fk::BoxBlur{6.0f}), Rect{0, 0, 300, 40}}}) {
    const Surface src = random_surface(kRgba8, r, 12);
    Stopper count;
    const Interrupt probe{[&] { return count(); }, nullptr};
    const auto full = apply_tiled_with(src, p, r, r, nullptr, 256, std::nullopt, probe);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->read_region(r), apply(src, p, r, r, nullptr)->read_region(r));
    const int total = count.calls.load();
    EXPECT_GE(total, 29) << to_string(p);  // Invert: 2 + 9 batches x 2 + 9 tiles
    for (int k = 0; k < total; ++k) {
      Stopper s;
      s.from = k;
      const Interrupt stop{[&] { return s(); }, nullptr};
      const auto got = apply_tiled_with(src, p, r, r, nullptr, 256, std::nullopt, stop);
      ASSERT_FALSE(got) << to_string(p) << " stop at check " << k << " of " << total;
      EXPECT_EQ(got.error().kind, FilterError::Kind::Cancelled);
    }
  }
}

TEST(FilterDriver, ProgressEndsAtOneOnTheCallingThread) {
  const Rect r{0, 0, 900, 700};
  const Surface src = random_surface(kRgba8, r, 9);
  for (const FilterParams& p : {FilterParams(fk::Invert{}), FilterParams(fk::BoxBlur{9.0f})}) {
    std::mutex m;
    std::vector<std::pair<float, std::thread::id>> reports;
    const Interrupt i{nullptr, [&](float f) {
                        std::lock_guard lock(m);
                        reports.emplace_back(f, std::this_thread::get_id());
                      }};
    ASSERT_TRUE(apply_tiled_with(src, p, r, r, nullptr, 256, std::nullopt, i));
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.back().first, 1.0f);
    EXPECT_EQ(reports.back().second, std::this_thread::get_id());
    for (std::size_t k = 0; k + 1 < reports.size(); ++k) {
      EXPECT_GT(reports[k].first, 0.0f);
      EXPECT_LE(reports[k].first, 0.98f + 1e-6f);
    }
  }
}

TEST(FilterDriver, OneThreadAndAllThreadsAgree) {
  const Rect r{-37, 11, 1100, 900};
  const Surface src = random_surface(kRgbaF, r, 10);
  for (const FilterParams& p : {FilterParams(fk::GaussianBlur{2.0f}), FilterParams(fk::GaussianBlur{6.0f}),
                                FilterParams(fk::BoxBlur{3.0f}), FilterParams(fk::BoxBlur{20.0f}),
                                FilterParams(fk::Invert{})}) {
    FilterResult one, many;
    tbb::task_arena(1).execute([&] { one = apply(src, p, r, r, nullptr); });
    tbb::task_arena(8).execute([&] { many = apply(src, p, r, r, nullptr); });
    ASSERT_TRUE(one && many);
    EXPECT_EQ(one->read_region(r), many->read_region(r)) << to_string(p);
  }
}

}  // namespace filter_driver_test
}  // namespace brevanto
