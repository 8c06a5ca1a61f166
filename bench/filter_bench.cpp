// The filter driver's blurs against libvips and GraphicsMagick in one process.
//
// Pictures: 4000 x 3000 RGBA, 8-bit and float, with alpha 1 everywhere or a varying alpha
// (0.2..1). Brevanto runs the filter through the driver (apply: tiles or box strips on
// the pool, results written into a fresh surface). The peers:
//   vips_gaussblur: for sigma <= 4 with precision float and the minimum amplitude that
//     gives the same 2R + 1 taps (R = ceil(3 sigma)); above it precision approximate (vips'
//     box-based Gaussian, matching our box route). Box Blur r is matched by the Gaussian
//     of the same variance ((2r + 1)^2 - 1) / 12: r 3 is sigma 2 (float, same taps as
//     sigma 2), r 20 is sigma 11.8 (approximate). With a varying alpha vips premultiplies
//     first and unpremultiplies after (vips_premultiply / vips_unpremultiply), as we do;
//     with alpha 1 it blurs directly.
//   GraphicsMagick GaussianBlurImage (8-bit pictures; its own quantum arithmetic), with
//     the radius it derives itself from sigma; its cost grows with sigma, so only sigma 2
//     and 5 and Box r 3 are run.
// The Gaussian of sigma 2, 10 and 20, the box of r 20 and Mosaic of cell 8 (8-bit, alpha 1)
// are also run with fresh memory every run (neither the pool of large blocks nor that of
// released tile blocks keeps anything, and the allocator's heaps keep no more than their
// starting thresholds) and with both pools and the heaps at the program's default budgets
// (BM_GaussFreshBlocks, BM_GaussBlocksKept, BM_BoxFreshBlocks, BM_BoxBlocksKept,
// BM_MosaicFreshBlocks, BM_MosaicBlocksKept; Motion Blur's direct path at 20 and 1000 px on
// 1 and 6 threads as BM_MotionDirectFreshBlocks and BM_MotionDirectBlocksKept); their counters give the minor page faults and
// the system (kernel) CPU time per run. Every other case runs at the program's default
// budgets (program_memory.hpp). BM_RepeatedCalls repeats Gaussian sigma 10, Box r 20,
// Unsharp Mask radius 5, Median r 3, Motion Blur 20 px, and the whole-picture Twirl,
// Offset, Wave and Polar Coordinates on 1 and 6 threads (Motion Blur 1000 px on 6) after one
// call off the clock, and counts the user and system CPU time and minor faults per call; run
// one case per process to see a filter repeated, all of them in one process to see each
// filter after the others (e.g. --benchmark_filter='BM_RepeatedCalls/./1/').
// Rank and sharpen filters (alpha 1 pictures):
//   Median r 1, 3, 10 (8-bit and float) against vips_rank over the square of (about) the
//     disc's area (r 1 is vips_median 3 exactly; timing only for larger r) and
//     GraphicsMagick MedianFilterImage (8-bit, r 1 and 3).
//   Unsharp Mask radius 1, 5, 20 (amount 100 %, threshold 0) against vips_gaussblur (float,
//     the same 2R + 1 taps) followed by vips_subtract, vips_linear1 and vips_add, and
//     GraphicsMagick UnsharpMaskImage (8-bit, radius 1 and 5).
//   Motion Blur 20, 200 and 1000 px at 30 degrees: through the driver as it chooses (the
//   FFT route engages at 1000 px on pools of 4 threads or more), the direct path alone (the
//   route's budget set to nothing so it declines), and the FFT plan forced over 512-pixel
//   tiles (200 and 1000 px; the route test would refuse 200 px) — the direct path's time
//   over the FFT's is the figure.
//   Unsharp Mask radius 1000 (6001 taps, 3001-pixel margins) over the whole picture, once,
//   8-bit, every thread: run it alone (--benchmark_filter=UsmHuge) to read its peak
//   resident size from the summary.
// Lens and gallery blurs (alpha 1 pictures): Lens Blur radius 15 and 60 with a circular iris
// (curvature 100, depth "none") against vips_conv with the disc mask of the same radius
// (precision float, the mask's sum as scale) and GraphicsMagick ConvolveImage with the same
// mask (8-bit; radius 15 only: its cost grows with the mask's area); radius 60 against both
// on a 200-row strip (BM_LensShort); Field Blur with 1 and 3 pins and Spin Blur with one pin
// against the nearest constant-kernel convolutions of vips (see BM_VipsField, BM_VipsSpin)
// and against vips_conv and ConvolveImage with the disc mask of their radius (BM_VipsDisc,
// BM_GmDisc, on a strip, scaled to the picture).
// The other blurs and Reduce Noise, ours only (the figure is their time beside the Gaussian
// and Median cases of the same run): Surface Blur radius 5 and 12 (threshold 15), Smart Blur
// radius 5 (threshold 25, high quality), Reduce Noise strength 6 (preserve 60, colour 45),
// Radial Blur spin and zoom, amount 10, good quality.
// OpenCV (where it is found) as the faster peer of the Gaussian, the box, Unsharp Mask,
// Median and Lens Blur, on the same bytes (the 8-bit or float RGBA ours reads, alpha 1),
// zero outside the picture where OpenCV has that rule (BORDER_CONSTANT), a fresh output each
// run, on one thread and on as many as ours: its filter engine has no threads of its own, so
// those calls run over bands of rows (bench/cv_bands.hpp); the 8-bit Gaussian takes its
// fixed-point route only over a whole matrix, which cv::setNumThreads spreads over rows.
//   Gaussian sigma 2, 5 and 20: cv::GaussianBlur with our 2R + 1 taps (R = ceil(3 sigma));
//     8-bit in 16-bit fixed point (ours sums in float and rounds once), float as ours. Above
//     sigma 4 ours takes three boxes, so sigma 5, 20 and 100 also run as three cv::blur of
//     our widths (BM_CvGaussBoxes; 8-bit rounds after each pass, ours keeps floats).
//   Box r: cv::blur of 2r + 1. At the picture's edges ours divides colour by the blurred
//     alpha (the outside is transparent) where OpenCV's colour darkens; inside they agree.
//   Unsharp Mask radius r: cv::GaussianBlur as above (sigma r) and cv::addWeighted(src, 2,
//     blur, -1), amount 100 %; OpenCV sharpens alpha too, which stays 1 here.
//   Median r (8-bit; OpenCV's float median takes 3 and 5 only): cv::medianBlur over the
//     square vips_rank takes (disc_side); it repeats the edge rows of each band instead of
//     reading past them, so the rows next to a band's seam differ from one call.
//   Lens Blur radius 15 (whole picture) and 60 (the strip): cv::filter2D with the disc mask
//     vips takes, divided by its count (8-bit; ours sums row spans of the same disc).
// The framework floor: Invert through apply_in_with over the whole picture against a plain
// loop that inverts a copy of the same 8-bit bytes.
// Every case but GraphicsMagick's (a minute a run at the larger sizes) and the fresh-memory
// ones makes one untimed run before its timed ones.
// Each case runs on one thread and on every thread the process may use (its affinity mask):
// tbb::global_control for us, vips_concurrency_set for vips, the threads resource limit for
// GraphicsMagick. Run pinned, e.g.
//   taskset -c 0-3 build/bench/brevanto_bench_filter
// After the run the summary prints our time over each peer's (below 1: ours is faster), and
// the peak resident size.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_scale.hpp"
#include "algo/filter/blur/motion_apply.hpp"
#include "algo/filter/blur/motion_fft.hpp"
#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/image.hpp"
#include "base/block_pool.hpp"
#include "base/heap_retention.hpp"
#include "base/parallel.hpp"
#include "program_memory.hpp"
#include "ratio_reporter.hpp"
#include "raster/surface.hpp"
#include "raster/tile.hpp"
#include "vips_pixels.hpp"

#include <vips/vips.h>

#include <sys/types.h>
#include <magick/api.h>

#if BREVANTO_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "algo/filter/blur/gaussian.hpp"
#include "cv_bands.hpp"
#endif

namespace brevanto {
namespace {

namespace fk = filter_kinds;
const std::int32_t kW = brevanto::bench_scale::scaled<std::int32_t>(4000), kH = brevanto::bench_scale::scaled<std::int32_t>(3000);
const Rect kArea{0, 0, kW, kH};

// Whether a case makes its untimed run before the timed ones: not in the smoke twin, which
// times nothing (bench/smoke_twin.hpp).
#ifdef BREVANTO_BENCH_SMOKE_TWIN
constexpr bool kWarmUp = false;
#else
constexpr bool kWarmUp = true;
#endif

[[noreturn]] void die(const char* what, const char* detail) {
  std::fprintf(stderr, "filter_bench: %s: %s\n", what, detail ? detail : "");
  std::exit(1);
}

// One picture in every form the cases need; only the last one asked for is kept.
struct Picture {
  int key = -1;  // float * 2 + varying alpha
  Surface surface{PixelFormat{}};
  std::vector<std::uint8_t> bytes8;  // 8-bit RGBA (the 8-bit pictures)
  std::vector<float> floats;         // float RGBA (the float pictures)
  VipsImage* vips = nullptr;
  Image* gm = nullptr;
};

Picture& picture(bool is_float, bool varying) {
  static Picture p;
  const int key = int(is_float) * 2 + int(varying);
  if (p.key == key) return p;
  if (p.vips) g_object_unref(p.vips);
  if (p.gm) DestroyImage(p.gm);
  p = Picture();
  p.key = key;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0.0f, 1.0f), a(0.2f, 1.0f);
  const std::size_t n = std::size_t(kW) * kH * 4;
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; i += 4) {
    // Smooth content with some noise, so that the blur has edges to work on.
    const std::size_t px = i / 4, x = px % kW, y = px / kW;
    v[i] = 0.5f + 0.4f * std::sin(float(x) * 0.01f) + 0.1f * (u(rng) - 0.5f);
    v[i + 1] = 0.5f + 0.4f * std::cos(float(y) * 0.013f);
    v[i + 2] = u(rng);
    v[i + 3] = varying ? a(rng) : 1.0f;
  }
  const PixelFormat f{ColorMode::Rgb, is_float ? SampleType::F32 : SampleType::U8, true};
  p.surface = Surface(f);
  p.surface.write_region(kArea, v);
  if (is_float) {
    p.floats = p.surface.read_region(kArea);
    p.vips = vips_image_new_from_memory(p.floats.data(), p.floats.size() * 4, kW, kH, 4,
                                        VIPS_FORMAT_FLOAT);
  } else {
    p.bytes8 = p.surface.to_interleaved(kArea);
    p.vips = vips_image_new_from_memory(p.bytes8.data(), p.bytes8.size(), kW, kH, 4,
                                        VIPS_FORMAT_UCHAR);
    ExceptionInfo e;
    GetExceptionInfo(&e);
    p.gm = ConstituteImage(kW, kH, "RGBA", CharPixel, p.bytes8.data(), &e);
    if (!p.gm) die("ConstituteImage", e.reason);
    DestroyExceptionInfo(&e);
  }
  if (!p.vips) die("vips_image_new_from_memory", vips_error_buffer());
  return p;
}

int threads_of(std::int64_t arg) {
  return arg == 0 ? tbb::info::default_concurrency() : static_cast<int>(arg);
}

// Case arguments: float (0/1), varying alpha (0/1), the blur's size (sigma x 10 for the
// Gaussian, r for the box), threads (1, or 0 for all).
FilterParams params_of(bool box, std::int64_t size) {
  if (box) return fk::BoxBlur{float(size)};
  return fk::GaussianBlur{float(size) / 10.0f};
}

double vips_sigma(bool box, std::int64_t size) {
  if (!box) return double(size) / 10.0;
  const double w = 2.0 * double(size) + 1.0;
  return std::sqrt((w * w - 1.0) / 12.0);
}

// `warm`: one untimed run first, as every peer gets one (not in the fresh-memory cases).
void ours(benchmark::State& state, bool box, bool warm = true) {
  Picture& p = picture(state.range(0) != 0, state.range(1) != 0);
  const FilterParams params = params_of(box, state.range(2));
  const int threads = threads_of(state.range(3));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads));
  if (warm && kWarmUp) {
    if (auto out = apply(p.surface, params, kArea, kArea, nullptr); !out) {
      state.SkipWithError(out.error().message().c_str());
      return;
    }
  }
  for (auto _ : state) {
    auto out = apply(p.surface, params, kArea, kArea, nullptr);
    if (!out) {
      state.SkipWithError(out.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(out->tiles.size());
  }
  state.counters["threads"] = threads;
}

void theirs_vips(benchmark::State& state, bool box) {
  Picture& p = picture(state.range(0) != 0, state.range(1) != 0);
  const bool varying = state.range(1) != 0;
  const double sigma = vips_sigma(box, state.range(2));
  vips_concurrency_set(threads_of(state.range(3)));
  // Matched taps up to sigma 4 (the box route above it, approximate).
  const bool direct = box ? state.range(2) < 5 : sigma <= 4.0;
  const double r = std::ceil(3.0 * sigma);
  const double min_ampl = std::sqrt(std::exp(-r * r / (2 * sigma * sigma)) *
                                    std::exp(-(r + 1) * (r + 1) / (2 * sigma * sigma)));
  const auto once = [&] {
    VipsImage* in = p.vips;
    g_object_ref(in);
    VipsImage* tmp = nullptr;
    if (varying) {
      if (vips_premultiply(in, &tmp, "max_alpha", p.floats.empty() ? 255.0 : 1.0, nullptr))
        die("vips_premultiply", vips_error_buffer());
      g_object_unref(in);
      in = tmp;
    }
    VipsImage* out = nullptr;
    const int failed = direct ? vips_gaussblur(in, &out, sigma, "precision", VIPS_PRECISION_FLOAT,
                                               "min_ampl", min_ampl, nullptr)
                              : vips_gaussblur(in, &out, sigma, "precision",
                                               VIPS_PRECISION_APPROXIMATE, nullptr);
    g_object_unref(in);
    if (failed) die("vips_gaussblur", vips_error_buffer());
    if (varying) {
      if (vips_unpremultiply(out, &tmp, "max_alpha", p.floats.empty() ? 255.0 : 1.0, nullptr))
        die("vips_unpremultiply", vips_error_buffer());
      g_object_unref(out);
      out = tmp;
    }
    if (!bench::compute_and_drop(out)) die("vips compute", vips_error_buffer());
  };
  if (kWarmUp) once();  // untimed
  for (auto _ : state) once();
  state.counters["threads"] = vips_concurrency_get();
}

void theirs_gm(benchmark::State& state, bool box) {
  Picture& p = picture(false, state.range(1) != 0);
  const double sigma = vips_sigma(box, state.range(2));
  SetMagickResourceLimit(ThreadsResource, static_cast<unsigned long>(threads_of(state.range(3))));
  for (auto _ : state) {
    ExceptionInfo e;
    GetExceptionInfo(&e);
    Image* out = GaussianBlurImage(p.gm, 0.0, sigma, &e);
    if (!out) die("GaussianBlurImage", e.reason);
    DestroyExceptionInfo(&e);
    DestroyImage(out);
  }
  state.counters["threads"] = double(GetMagickResourceLimit(ThreadsResource));
}

void BM_Gauss(benchmark::State& s) { ours(s, false); }
// Every case runs with the pools of kept blocks and the heaps' retention at the program's
// default budgets (program_memory.hpp), as the program sets them at start-up.
using bench::kProgramKeptBytes;

// Both pools of kept blocks at the program's default budgets (a sixteenth of the default
// memory preference each), which hand each run the scratch, output and tile blocks of the
// run before, or keeping nothing; after the case, the budgets as the other cases find them.
// The counters: minor page faults and system CPU seconds (all threads) per run.
struct KeptBlocks {
  KeptBlocks(benchmark::State& s, bool keep) : state(s) {
    const std::uint64_t budget = keep ? kProgramKeptBytes : 0;
    block_pool::set_budget(budget);
    set_tile_pool_budget(static_cast<std::size_t>(budget));
    (void)heap_retention::apply(budget);
    getrusage(RUSAGE_SELF, &start);
  }
  ~KeptBlocks() {
    rusage end{};
    getrusage(RUSAGE_SELF, &end);
    const double runs = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    state.counters["minor_faults"] = double(end.ru_minflt - start.ru_minflt) / runs;
    state.counters["sys_ms"] = (seconds(end.ru_stime) - seconds(start.ru_stime)) * 1e3 / runs;
    set_kept_block_budgets(kProgramKeptBytes);
  }
  benchmark::State& state;
  rusage start{};
};
void gauss_blocks(benchmark::State& s, bool keep) {
  const KeptBlocks kept(s, keep);
  ours(s, false, false);
}
void BM_GaussFreshBlocks(benchmark::State& s) { gauss_blocks(s, false); }
void BM_GaussBlocksKept(benchmark::State& s) { gauss_blocks(s, true); }
// The box blur the same two ways.
void box_blocks(benchmark::State& s, bool keep) {
  const KeptBlocks kept(s, keep);
  ours(s, true, false);
}
void BM_BoxFreshBlocks(benchmark::State& s) { box_blocks(s, false); }
void BM_BoxBlocksKept(benchmark::State& s) { box_blocks(s, true); }
void BM_VipsGauss(benchmark::State& s) { theirs_vips(s, false); }
void BM_GmGauss(benchmark::State& s) { theirs_gm(s, false); }
void BM_Box(benchmark::State& s) { ours(s, true); }
void BM_VipsBox(benchmark::State& s) { theirs_vips(s, true); }
void BM_GmBox(benchmark::State& s) { theirs_gm(s, true); }

// Median / Unsharp Mask / Motion Blur. Arguments: float (0/1), size, threads (1, or 0).
std::int64_t disc_side(std::int64_t r) {
  std::int64_t n = 0;
  for (std::int64_t dy = -r; dy <= r; ++dy)
    for (std::int64_t dx = -r; dx <= r; ++dx)
      if (dx * dx + dy * dy <= r * (r + 1)) ++n;
  std::int64_t w = static_cast<std::int64_t>(std::lround(std::sqrt(double(n))));
  return w % 2 == 0 ? w + 1 : w;
}

// `warm` as for ours() above.
void run_ours(benchmark::State& state, const FilterParams& params, bool warm = true) {
  Picture& p = picture(state.range(0) != 0, false);
  const int threads = threads_of(state.range(2));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads));
  if (warm && kWarmUp) {
    if (auto out = apply(p.surface, params, kArea, kArea, nullptr); !out) {
      state.SkipWithError(out.error().message().c_str());
      return;
    }
  }
  for (auto _ : state) {
    auto out = apply(p.surface, params, kArea, kArea, nullptr);
    if (!out) {
      state.SkipWithError(out.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(out->tiles.size());
  }
  state.counters["threads"] = threads;
}
// Mosaic of cell `size` with fresh memory and with both pools kept, as the Gaussian.
void mosaic_blocks(benchmark::State& s, bool keep) {
  const KeptBlocks kept(s, keep);
  run_ours(s, fk::Mosaic{float(s.range(1))}, false);
}
void BM_MosaicFreshBlocks(benchmark::State& s) { mosaic_blocks(s, false); }
void BM_MosaicBlocksKept(benchmark::State& s) { mosaic_blocks(s, true); }
void BM_Median(benchmark::State& s) { run_ours(s, fk::Median{float(s.range(1))}); }
void BM_Usm(benchmark::State& s) { run_ours(s, fk::UnsharpMask{100.0f, float(s.range(1)), 0.0f}); }
void BM_Motion(benchmark::State& s) { run_ours(s, fk::MotionBlur{30.0f, float(s.range(1))}); }
void motion_direct(benchmark::State& s, bool warm) {
  blur::motion_apply::detail::RouteBudget none(1);
  run_ours(s, fk::MotionBlur{30.0f, float(s.range(1))}, warm);
}
void BM_MotionDirect(benchmark::State& s) { motion_direct(s, true); }
// The direct path with fresh memory and with both pools kept, as the Gaussian.
// Arguments: float (0/1), distance, threads.
void motion_direct_blocks(benchmark::State& s, bool keep) {
  const KeptBlocks kept(s, keep);
  motion_direct(s, false);
}
void BM_MotionDirectFreshBlocks(benchmark::State& s) { motion_direct_blocks(s, false); }
void BM_MotionDirectBlocksKept(benchmark::State& s) { motion_direct_blocks(s, true); }
// Repeated calls as the program makes them (one call before the clock, so that the pools
// and heaps hold what a previous call left): the user and system CPU
// time and the minor page faults per call, all threads. Arguments: the filter (0 Gaussian
// sigma 10, 1 Box r 20, 2 Unsharp Mask radius 5, 3 Median r 3, 4 Motion Blur 20 px at 30
// degrees, 5 Twirl 50 degrees, 6 Offset 100, 50 wrapped, the last two reading the whole
// picture; 7 Motion Blur 1000 px at 30 degrees, the Fourier route on 4 threads or more),
// threads (1, or 0 for all). 8-bit, alpha 1.
FilterParams repeated_params(std::int64_t which) {
  switch (which) {
    case 0: return fk::GaussianBlur{10.0f};
    case 1: return fk::BoxBlur{20.0f};
    case 2: return fk::UnsharpMask{100.0f, 5.0f, 0.0f};
    case 3: return fk::Median{3.0f};
    case 5: return fk::Twirl{50.0f};
    case 6: return fk::Offset{100, 50, UndefinedAreas::Wrap};
    case 7: return fk::MotionBlur{30.0f, 1000.0f};
    case 8: return fk::Wave{5, 10, 120, 5, 35, WaveType::Sine, UndefinedAreas::Wrap, 0};
    case 9: return fk::PolarCoordinates{PolarMode::RectangularToPolar};
    default: return fk::MotionBlur{30.0f, 20.0f};
  }
}
void BM_RepeatedCalls(benchmark::State& state) {
  Picture& p = picture(false, false);
  const FilterParams params = repeated_params(state.range(0));
  const int threads = threads_of(state.range(1));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads));
  if (auto warm = apply(p.surface, params, kArea, kArea, nullptr); !warm) {
    state.SkipWithError(warm.error().message().c_str());
    return;
  }
  rusage start{};
  getrusage(RUSAGE_SELF, &start);
  for (auto _ : state) {
    auto out = apply(p.surface, params, kArea, kArea, nullptr);
    if (!out) {
      state.SkipWithError(out.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(out->tiles.size());
  }
  rusage end{};
  getrusage(RUSAGE_SELF, &end);
  const double runs = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  const auto ms = [](const timeval& a, const timeval& b) {
    return (double(b.tv_sec - a.tv_sec) + double(b.tv_usec - a.tv_usec) * 1e-6) * 1e3;
  };
  state.counters["minor_faults"] = double(end.ru_minflt - start.ru_minflt) / runs;
  state.counters["user_ms"] = ms(start.ru_utime, end.ru_utime) / runs;
  state.counters["sys_ms"] = ms(start.ru_stime, end.ru_stime) / runs;
  state.counters["threads"] = threads;
}
// The FFT plan over 512-pixel tiles of the whole picture, tiles on the pool, written back in
// order: the route without its route test.
void BM_MotionFft(benchmark::State& state) {
  Picture& p = picture(state.range(0) != 0, false);
  const int threads = threads_of(state.range(2));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads));
  const bool alpha = p.surface.format.alpha;
  for (auto _ : state) {
    auto plan = blur::motion_fft::Plan::new_with(512, {}, 30.0f, float(state.range(1)));
    if (!plan) {
      state.SkipWithError("no plan");
      break;
    }
    const TileGrid grid = kArea.grid(512);
    std::vector<std::vector<float>> out(grid.size());
    parallel::for_each_index(out.size(), 1, [&](std::size_t i) {
      const Rect t = grid[i];
      auto img = image::Image::try_read(p.surface, *plan->reach(t));
      if (!img) return;
      if (auto r = plan->filter(*img, t, alpha, {})) out[i] = std::move(*r);
    });
    Surface result = p.surface;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out[i].empty()) {
        state.SkipWithError("a tile answered nothing");
        return;
      }
      result.write_region(grid[i], out[i]);
    }
    benchmark::DoNotOptimize(result.tiles.size());
  }
  state.counters["threads"] = threads;
}
void BM_UsmHuge(benchmark::State& state) {
  Picture& p = picture(false, false);
  for (auto _ : state) {
    auto out = apply(p.surface, fk::UnsharpMask{100.0f, 1000.0f, 0.0f}, kArea, kArea, nullptr);
    if (!out) {
      state.SkipWithError(out.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(out->tiles.size());
  }
}

void BM_VipsMedian(benchmark::State& state) {
  Picture& p = picture(state.range(0) != 0, false);
  vips_concurrency_set(threads_of(state.range(2)));
  const int w = static_cast<int>(disc_side(state.range(1)));
  const auto once = [&] {
    VipsImage* out = nullptr;
    if (vips_rank(p.vips, &out, w, w, w * w / 2, nullptr)) die("vips_rank", vips_error_buffer());
    if (!bench::compute_and_drop(out)) die("vips compute", vips_error_buffer());
  };
  if (kWarmUp) once();  // untimed
  for (auto _ : state) once();
  state.counters["threads"] = vips_concurrency_get();
}

void BM_VipsUsm(benchmark::State& state) {
  Picture& p = picture(state.range(0) != 0, false);
  vips_concurrency_set(threads_of(state.range(2)));
  const double sigma = double(state.range(1));
  const double r = std::ceil(3.0 * sigma);
  const double min_ampl = std::sqrt(std::exp(-r * r / (2 * sigma * sigma)) *
                                    std::exp(-(r + 1) * (r + 1) / (2 * sigma * sigma)));
  const auto once = [&] {
    VipsImage *b = nullptr, *d = nullptr, *da = nullptr, *out = nullptr;
    if (vips_gaussblur(p.vips, &b, sigma, "precision", VIPS_PRECISION_FLOAT, "min_ampl", min_ampl, nullptr) ||
        vips_subtract(p.vips, b, &d, nullptr) || vips_linear1(d, &da, 1.0, 0.0, nullptr) ||
        vips_add(p.vips, da, &out, nullptr))
      die("vips unsharp", vips_error_buffer());
    g_object_unref(b);
    g_object_unref(d);
    g_object_unref(da);
    if (!bench::compute_and_drop(out)) die("vips compute", vips_error_buffer());
  };
  if (kWarmUp) once();  // untimed
  for (auto _ : state) once();
  state.counters["threads"] = vips_concurrency_get();
}

void BM_GmMedian(benchmark::State& state) {
  Picture& p = picture(false, false);
  SetMagickResourceLimit(ThreadsResource, static_cast<unsigned long>(threads_of(state.range(2))));
  for (auto _ : state) {
    ExceptionInfo e;
    GetExceptionInfo(&e);
    Image* out = MedianFilterImage(p.gm, double(state.range(1)), &e);
    if (!out) die("MedianFilterImage", e.reason);
    DestroyExceptionInfo(&e);
    DestroyImage(out);
  }
  state.counters["threads"] = double(GetMagickResourceLimit(ThreadsResource));
}

void BM_GmUsm(benchmark::State& state) {
  Picture& p = picture(false, false);
  SetMagickResourceLimit(ThreadsResource, static_cast<unsigned long>(threads_of(state.range(2))));
  for (auto _ : state) {
    ExceptionInfo e;
    GetExceptionInfo(&e);
    Image* out = UnsharpMaskImage(p.gm, 0.0, double(state.range(1)), 1.0, 0.0, &e);
    if (!out) die("UnsharpMaskImage", e.reason);
    DestroyExceptionInfo(&e);
    DestroyImage(out);
  }
  state.counters["threads"] = double(GetMagickResourceLimit(ThreadsResource));
}

void rank_args(benchmark::internal::Benchmark* b, std::initializer_list<int> sizes, int gm_max) {
  for (int f : {0, 1})
    for (int s : sizes)
      for (int t : {1, 0})
        if (gm_max == 0 || (f == 0 && s <= gm_max)) b->Args({f, s, t});
  b->Iterations(1);
}
#define BREVANTO_RANK(fn, sizes, gm) \
  BENCHMARK(fn)->Apply([](auto* b) { rank_args(b, sizes, gm); })->Unit(benchmark::kMillisecond)->UseRealTime()
#define BREVANTO_SIZES(...) {__VA_ARGS__}
BREVANTO_RANK(BM_Median, BREVANTO_SIZES(1, 3, 10), 0);
BREVANTO_RANK(BM_VipsMedian, BREVANTO_SIZES(1, 3, 10), 0);
BREVANTO_RANK(BM_GmMedian, BREVANTO_SIZES(1, 3), 3);
BREVANTO_RANK(BM_Usm, BREVANTO_SIZES(1, 5, 20), 0);
BREVANTO_RANK(BM_VipsUsm, BREVANTO_SIZES(1, 5, 20), 0);
BREVANTO_RANK(BM_GmUsm, BREVANTO_SIZES(1, 5), 5);
BREVANTO_RANK(BM_Motion, BREVANTO_SIZES(20, 200, 1000), 0);
BREVANTO_RANK(BM_MotionDirect, BREVANTO_SIZES(1000), 0);
BREVANTO_RANK(BM_MotionFft, BREVANTO_SIZES(200, 1000), 0);
// The disc of radius r as a (2r + 1)^2 mask of ones: the points with dx^2 + dy^2 <= r^2.
std::vector<double> disc_mask(int r, int& count) {
  std::vector<double> m;
  count = 0;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) {
      const bool in = dx * dx + dy * dy <= r * r;
      m.push_back(in ? 1.0 : 0.0);
      count += in;
    }
  return m;
}
void BM_Lens(benchmark::State& s) {
  run_ours(s, fk::LensBlur{.radius = float(s.range(1)), .blades = 8, .curvature = 100});
}
// Size 3: three pins (sigma 3, 15 and 30); size 1: one pin of blur 25, which blurs the whole
// picture with sigma 15.
void BM_Field(benchmark::State& s) {
  if (s.range(1) == 1) return run_ours(s, fk::FieldBlur{{{.x = 0.5f, .y = 0.5f, .blur = 25}}});
  run_ours(s, fk::FieldBlur{{{.x = 0.2f, .y = 0.3f, .blur = 5}, {.x = 0.7f, .y = 0.4f, .blur = 25},
                             {.x = 0.5f, .y = 0.8f, .blur = 50}}});
}
// Size 1: the default pin (radius 0.3, blur angle 15); size 2: one pin of radius 1 that
// covers the whole picture, so that 94 % of the pixels take the full 64 samples.
void BM_Spin(benchmark::State& s) {
  if (s.range(1) == 2) return run_ours(s, fk::SpinBlur{{SpinPin{.radiusX = 1.0f, .radiusY = 1.0f}}});
  run_ours(s, fk::SpinBlur{{SpinPin{}}});
}
// The peers of the gallery blurs, the nearest constant-kernel convolutions (timing only):
// Field Blur against vips_gaussblur (precision float, the 2R + 1 taps of R = ceil(3 sigma))
// of sigma 15 (one pin: the same blur) and 30 (three pins: their largest sigma, the widest
// level the variable blur computes); Spin Blur against vips_conv with a 64 x 1 line mask of
// ones (scale 64), the sample count of a spun pixel as a straight line.
void vips_gauss_matched(benchmark::State& state, double sigma) {
  Picture& p = picture(state.range(0) != 0, false);
  vips_concurrency_set(threads_of(state.range(2)));
  const double r = std::ceil(3.0 * sigma);
  const double min_ampl = std::sqrt(std::exp(-r * r / (2 * sigma * sigma)) *
                                    std::exp(-(r + 1) * (r + 1) / (2 * sigma * sigma)));
  const auto once = [&] {
    VipsImage* out = nullptr;
    if (vips_gaussblur(p.vips, &out, sigma, "precision", VIPS_PRECISION_FLOAT, "min_ampl", min_ampl, nullptr))
      die("vips_gaussblur", vips_error_buffer());
    if (!bench::compute_and_drop(out)) die("vips compute", vips_error_buffer());
  };
  if (kWarmUp) once();  // untimed
  for (auto _ : state) once();
  state.counters["threads"] = vips_concurrency_get();
}
void BM_VipsField(benchmark::State& s) { vips_gauss_matched(s, s.range(1) == 1 ? 15.0 : 30.0); }
void BM_VipsSpin(benchmark::State& state) {
  Picture& p = picture(state.range(0) != 0, false);
  vips_concurrency_set(threads_of(state.range(2)));
  const std::vector<double> ones(64, 1.0);
  VipsImage* mask = vips_image_new_matrix_from_array(64, 1, ones.data(), int(ones.size()));
  if (!mask) die("vips mask", vips_error_buffer());
  vips_image_set_double(mask, "scale", 64.0);
  const auto once = [&] {
    VipsImage* out = nullptr;
    if (vips_conv(p.vips, &out, mask, "precision", VIPS_PRECISION_FLOAT, nullptr)) die("vips_conv", vips_error_buffer());
    if (!bench::compute_and_drop(out)) die("vips compute", vips_error_buffer());
  };
  if (kWarmUp) once();  // untimed
  for (auto _ : state) once();
  g_object_unref(mask);
  state.counters["threads"] = vips_concurrency_get();
}
// Lens Blur radius 60 on a strip of the picture, its first kShortH rows (the peers take
// minutes over the whole picture: 121 x 121 masks): ours through the driver over the strip
// alone (reads limited to it), vips_conv and GraphicsMagick ConvolveImage with the disc mask
// on the same rows.
const std::int32_t kShortH = bench_scale::scaled<std::int32_t>(200, 128);  // rows for radius 60
void BM_LensShort(benchmark::State& state) {
  Picture& p = picture(state.range(0) != 0, false);
  const int threads = threads_of(state.range(2));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads));
  const Rect strip{0, 0, kW, kShortH};
  const FilterParams params = fk::LensBlur{.radius = float(state.range(1)), .blades = 8, .curvature = 100};
  if (kWarmUp) {
    if (auto out = apply_in(p.surface, params, strip, strip, nullptr, strip); !out) {  // untimed
      state.SkipWithError(out.error().message().c_str());
      return;
    }
  }
  for (auto _ : state) {
    auto out = apply_in(p.surface, params, strip, strip, nullptr, strip);
    if (!out) {
      state.SkipWithError(out.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(out->tiles.size());
  }
  state.counters["threads"] = threads;
}
void BM_VipsLensShort(benchmark::State& state) {
  Picture& p = picture(state.range(0) != 0, false);
  vips_concurrency_set(threads_of(state.range(2)));
  const int r = int(state.range(1));
  int count = 0;
  const std::vector<double> m = disc_mask(r, count);
  VipsImage* mask = vips_image_new_matrix_from_array(2 * r + 1, 2 * r + 1, m.data(), int(m.size()));
  if (!mask) die("vips mask", vips_error_buffer());
  vips_image_set_double(mask, "scale", double(count));
  const auto once = [&] {
    VipsImage *strip = nullptr, *out = nullptr;
    if (vips_extract_area(p.vips, &strip, 0, 0, kW, kShortH, nullptr)) die("vips_extract_area", vips_error_buffer());
    const int failed = vips_conv(strip, &out, mask, "precision", VIPS_PRECISION_FLOAT, nullptr);
    g_object_unref(strip);
    if (failed) die("vips_conv", vips_error_buffer());
    if (!bench::compute_and_drop(out)) die("vips compute", vips_error_buffer());
  };
  if (kWarmUp) once();  // untimed
  for (auto _ : state) once();
  g_object_unref(mask);
  state.counters["threads"] = vips_concurrency_get();
}
void BM_GmLensShort(benchmark::State& state) {
  Picture& p = picture(false, false);
  SetMagickResourceLimit(ThreadsResource, static_cast<unsigned long>(threads_of(state.range(2))));
  const int r = int(state.range(1));
  int count = 0;
  std::vector<double> m = disc_mask(r, count);
  for (double& v : m) v /= count;
  ExceptionInfo e;
  GetExceptionInfo(&e);
  Image* strip = ConstituteImage(kW, kShortH, "RGBA", CharPixel, p.bytes8.data(), &e);
  if (!strip) die("ConstituteImage", e.reason);
  for (auto _ : state) {
    Image* out = ConvolveImage(strip, 2 * r + 1, m.data(), &e);
    if (!out) die("ConvolveImage", e.reason);
    DestroyImage(out);
  }
  DestroyImage(strip);
  DestroyExceptionInfo(&e);
  state.counters["threads"] = double(GetMagickResourceLimit(ThreadsResource));
}
// The disc peers of Field and Spin Blur: vips_conv and ConvolveImage with the disc mask of
// the blur's radius on the same 200-row strip (the full picture takes minutes at these
// radii); a convolution costs the same on every row, so the summary scales the strip's time
// by kH / kShortH to the whole picture. Radii: Field Blur one pin, its blur 25; three pins,
// the largest blur 50; Spin Blur 32, the disc as many taps across (65) as a spun pixel takes
// samples at most (64).
void BM_VipsDisc(benchmark::State& s) { BM_VipsLensShort(s); }
void BM_GmDisc(benchmark::State& s) { BM_GmLensShort(s); }
void BM_VipsLens(benchmark::State& state) {
  Picture& p = picture(state.range(0) != 0, false);
  vips_concurrency_set(threads_of(state.range(2)));
  const int r = int(state.range(1));
  int count = 0;
  const std::vector<double> m = disc_mask(r, count);
  VipsImage* mask = vips_image_new_matrix_from_array(2 * r + 1, 2 * r + 1, m.data(), int(m.size()));
  if (!mask) die("vips mask", vips_error_buffer());
  vips_image_set_double(mask, "scale", double(count));
  const auto once = [&] {
    VipsImage* out = nullptr;
    if (vips_conv(p.vips, &out, mask, "precision", VIPS_PRECISION_FLOAT, nullptr)) die("vips_conv", vips_error_buffer());
    if (!bench::compute_and_drop(out)) die("vips compute", vips_error_buffer());
  };
  if (kWarmUp) once();  // untimed
  for (auto _ : state) once();
  g_object_unref(mask);
  state.counters["threads"] = vips_concurrency_get();
}
void BM_GmLens(benchmark::State& state) {
  Picture& p = picture(false, false);
  SetMagickResourceLimit(ThreadsResource, static_cast<unsigned long>(threads_of(state.range(2))));
  const int r = int(state.range(1));
  int count = 0;
  std::vector<double> m = disc_mask(r, count);
  for (double& v : m) v /= count;
  for (auto _ : state) {
    ExceptionInfo e;
    GetExceptionInfo(&e);
    Image* out = ConvolveImage(p.gm, 2 * r + 1, m.data(), &e);
    if (!out) die("ConvolveImage", e.reason);
    DestroyExceptionInfo(&e);
    DestroyImage(out);
  }
  state.counters["threads"] = double(GetMagickResourceLimit(ThreadsResource));
}
void BM_Surface(benchmark::State& s) { run_ours(s, fk::SurfaceBlur{float(s.range(1)), 15.0f}); }
void BM_SmartBlur(benchmark::State& s) {
  run_ours(s, fk::SmartBlur{float(s.range(1)), 25.0f, BlurQuality::High, SmartBlurMode::Normal});
}
void BM_ReduceNoise(benchmark::State& s) { run_ours(s, fk::ReduceNoise{float(s.range(1)), 60.0f, 45.0f, 0.0f, false}); }
// Size 1: spin, 2: zoom.
void BM_Radial(benchmark::State& s) {
  run_ours(s, fk::RadialBlur{10.0f, s.range(1) == 1 ? RadialMethod::Spin : RadialMethod::Zoom, RadialQuality::Good, 0.5f, 0.5f});
}
BREVANTO_RANK(BM_Surface, BREVANTO_SIZES(5, 12), 0);
BREVANTO_RANK(BM_SmartBlur, BREVANTO_SIZES(5), 0);
BREVANTO_RANK(BM_ReduceNoise, BREVANTO_SIZES(6), 0);
BREVANTO_RANK(BM_Radial, BREVANTO_SIZES(1, 2), 0);
BREVANTO_RANK(BM_Lens, BREVANTO_SIZES(15, 60), 0);
BREVANTO_RANK(BM_VipsLens, BREVANTO_SIZES(15), 0);
BREVANTO_RANK(BM_GmLens, BREVANTO_SIZES(15), 15);
BREVANTO_RANK(BM_LensShort, BREVANTO_SIZES(60), 0);
BREVANTO_RANK(BM_VipsLensShort, BREVANTO_SIZES(60), 0);
BREVANTO_RANK(BM_GmLensShort, BREVANTO_SIZES(60), 60);
BREVANTO_RANK(BM_Field, BREVANTO_SIZES(1, 3), 0);
BREVANTO_RANK(BM_VipsField, BREVANTO_SIZES(1, 3), 0);
BREVANTO_RANK(BM_Spin, BREVANTO_SIZES(1, 2), 0);
BREVANTO_RANK(BM_VipsSpin, BREVANTO_SIZES(2), 0);
BREVANTO_RANK(BM_VipsDisc, BREVANTO_SIZES(25, 32, 50), 0);
BREVANTO_RANK(BM_GmDisc, BREVANTO_SIZES(25, 32, 50), 50);
BENCHMARK(BM_UsmHuge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

#if BREVANTO_BENCH_OPENCV
// OpenCV's side (see the top of the file). The picture's bytes as a matrix of 8-bit or float
// RGBA, alpha 1; every run writes a fresh output matrix.
cv::Mat cv_picture(bool is_float) {
  Picture& p = picture(is_float, false);
  if (is_float) return cv::Mat(kH, kW, CV_32FC4, p.floats.data());
  return cv::Mat(kH, kW, CV_8UC4, p.bytes8.data());
}

// OpenCV's threads for a case (its own pool serves the whole-matrix calls), as they were after.
struct CvThreads {
  explicit CvThreads(int threads) { cv::setNumThreads(threads); }
  ~CvThreads() { cv::setNumThreads(before); }
  int before = cv::getNumThreads();
};

// The Gaussian of our taps: 2R + 1, R = ceil(3 sigma) in single precision, as ours.
int cv_gauss_size(double sigma) { return 2 * int(std::ceil(double(3.0f * float(sigma)))) + 1; }

// cv::GaussianBlur of `src` into a fresh `out`: a whole-matrix call for 8-bit (its fixed-point
// route, which refuses a region of a larger matrix, on OpenCV's threads), bands for float.
void cv_gauss(const cv::Mat& src, cv::Mat& out, double sigma, int threads) {
  const int k = cv_gauss_size(sigma);
  out = cv::Mat();
  if (src.depth() == CV_8U) {
    cv::GaussianBlur(src, out, cv::Size(k, k), sigma, sigma, cv::BORDER_CONSTANT);
    return;
  }
  bench::cv_bands(src, out, src.type(), threads, [&](const cv::Mat& a, cv::Mat& b) {
    cv::GaussianBlur(a, b, cv::Size(k, k), sigma, sigma, cv::BORDER_CONSTANT);
  });
}

// Runs `once` untimed, then once per iteration; `once` answers the output it made.
template <class Once>
void cv_case(benchmark::State& state, int threads, const Once& once) {
  const CvThreads pool(threads);
  if (kWarmUp && once().empty()) die("OpenCV", "no output");  // untimed
  for (auto _ : state) benchmark::DoNotOptimize(once().data);
  state.counters["threads"] = threads;
}

// Arguments as the Gaussian's and the box's: float, varying alpha (0 only), size, threads.
void BM_CvGauss(benchmark::State& state) {
  const cv::Mat src = cv_picture(state.range(0) != 0);
  const int threads = threads_of(state.range(3));
  const double sigma = double(state.range(2)) / 10.0;
  cv_case(state, threads, [&] {
    cv::Mat out;
    cv_gauss(src, out, sigma, threads);
    return out;
  });
}
// Three cv::blur of the widths our Gaussian's box route takes, in bands.
void BM_CvGaussBoxes(benchmark::State& state) {
  const cv::Mat src = cv_picture(state.range(0) != 0);
  const int threads = threads_of(state.range(3));
  const auto widths = blur::box_widths(FilterKind::GaussianBlur, float(state.range(2)) / 10.0f);
  if (!widths) return state.SkipWithError("no box route at this sigma");
  cv_case(state, threads, [&] {
    cv::Mat in = src, out;
    for (const std::uint32_t w : *widths) {
      out = cv::Mat();
      bench::cv_bands(in, out, in.type(), threads, [&](const cv::Mat& a, cv::Mat& b) {
        cv::blur(a, b, cv::Size(int(w), int(w)), cv::Point(-1, -1), cv::BORDER_CONSTANT);
      });
      in = out;
    }
    return out;
  });
}
void BM_CvBox(benchmark::State& state) {
  const cv::Mat src = cv_picture(state.range(0) != 0);
  const int threads = threads_of(state.range(3));
  const int k = 2 * int(state.range(2)) + 1;
  cv_case(state, threads, [&] {
    cv::Mat out;
    bench::cv_bands(src, out, src.type(), threads, [&](const cv::Mat& a, cv::Mat& b) {
      cv::blur(a, b, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_CONSTANT);
    });
    return out;
  });
}
// Arguments as the rank cases': float, size, threads.
void BM_CvUsm(benchmark::State& state) {
  const cv::Mat src = cv_picture(state.range(0) != 0);
  const int threads = threads_of(state.range(2));
  const double sigma = double(state.range(1));
  cv_case(state, threads, [&] {
    cv::Mat blurred, out;
    cv_gauss(src, blurred, sigma, threads);
    // cv::addWeighted runs on the calling thread too: in bands, each the same rows of both.
    bench::cv_bands(src, out, src.type(), threads, [&](const cv::Mat& a, cv::Mat& b) {
      cv::Size whole;
      cv::Point at;
      a.locateROI(whole, at);
      cv::addWeighted(a, 2.0, blurred.rowRange(at.y, at.y + a.rows), -1.0, 0.0, b);
    });
    return out;
  });
}
void BM_CvMedian(benchmark::State& state) {
  const cv::Mat src = cv_picture(false);
  const int threads = threads_of(state.range(2));
  const int k = int(disc_side(state.range(1)));
  cv_case(state, threads, [&] {
    cv::Mat out;
    bench::cv_bands(src, out, src.type(), threads, [&](const cv::Mat& a, cv::Mat& b) { cv::medianBlur(a, b, k); });
    return out;
  });
}
// The disc of radius r over `rows` rows of the picture (all of them, or the strip).
void cv_disc(benchmark::State& state, int rows) {
  const cv::Mat src = cv_picture(false).rowRange(0, rows);
  const int threads = threads_of(state.range(2));
  const int r = int(state.range(1));
  int count = 0;
  const std::vector<double> m = disc_mask(r, count);
  cv::Mat kernel(2 * r + 1, 2 * r + 1, CV_32F);
  for (int i = 0; i < kernel.rows * kernel.cols; ++i) kernel.at<float>(i / kernel.cols, i % kernel.cols) = float(m[std::size_t(i)] / count);
  cv_case(state, threads, [&] {
    cv::Mat out;
    bench::cv_bands(src, out, src.type(), threads, [&](const cv::Mat& a, cv::Mat& b) {
      cv::filter2D(a, b, -1, kernel, cv::Point(-1, -1), 0.0, cv::BORDER_CONSTANT);
    });
    return out;
  });
}
void BM_CvLens(benchmark::State& s) { cv_disc(s, kH); }
void BM_CvLensShort(benchmark::State& s) { cv_disc(s, kShortH); }

void cv_blur_args(benchmark::internal::Benchmark* b, std::initializer_list<int> sizes) {
  for (int f : {0, 1})
    for (int s : sizes)
      for (int t : {1, 0}) b->Args({f, 0, s, t});
  b->Iterations(2);
}
// Exact taps up to sigma 20 (sigma 100 is 601 taps a pass).
BENCHMARK(BM_CvGauss)->Apply([](auto* b) { cv_blur_args(b, {20, 50, 200}); })->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvGaussBoxes)->Apply([](auto* b) { cv_blur_args(b, {50, 200, 1000}); })->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvBox)->Apply([](auto* b) { cv_blur_args(b, {3, 20}); })->Unit(benchmark::kMillisecond)->UseRealTime();
BREVANTO_RANK(BM_CvUsm, BREVANTO_SIZES(1, 5, 20), 0);
BREVANTO_RANK(BM_CvMedian, BREVANTO_SIZES(1, 3, 10), 10);
BREVANTO_RANK(BM_CvLens, BREVANTO_SIZES(15), 15);
BREVANTO_RANK(BM_CvLensShort, BREVANTO_SIZES(60), 60);
#endif

// The floor: Invert through the driver, and a plain loop over a copy of the bytes.
void BM_Invert(benchmark::State& state) {
  Picture& p = picture(false, true);
  const int threads = threads_of(state.range(0));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads));
  const auto once = [&] {
    auto out = apply_in_with(p.surface, fk::Invert{}, kArea, kArea, nullptr, kArea, interrupt::never());
    if (!out) die("apply_in_with", out.error().message().c_str());
    benchmark::DoNotOptimize(out->tiles.size());
  };
  if (kWarmUp) once();  // untimed
  for (auto _ : state) once();
  state.counters["threads"] = threads;
}

// The plain loop: one pass reading the bytes and writing them inverted into a fresh buffer
// (left uninitialised, as the driver's fresh tiles are written once), rows split over the
// same threads as the driver's.
void BM_CopyLoop(benchmark::State& state) {
  Picture& p = picture(false, true);
  const int threads = threads_of(state.range(0));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads));
  const std::size_t row = std::size_t(kW) * 4;
  const auto once = [&] {
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[p.bytes8.size()]);
    parallel::for_ranges(std::size_t(kH), 16, [&](std::size_t y0, std::size_t y1) {
      const std::uint8_t* src = p.bytes8.data() + y0 * row;
      std::uint8_t* dst = out.get() + y0 * row;
      for (std::size_t i = 0, n = (y1 - y0) * row; i < n; i += 4) {
        dst[i] = std::uint8_t(255 - src[i]);
        dst[i + 1] = std::uint8_t(255 - src[i + 1]);
        dst[i + 2] = std::uint8_t(255 - src[i + 2]);
        dst[i + 3] = src[i + 3];
      }
    });
    benchmark::DoNotOptimize(out.get());
  };
  if (kWarmUp) once();  // untimed
  for (auto _ : state) once();
  state.counters["threads"] = threads;
}

// GraphicsMagick's Gaussian costs time in proportion to sigma (about a minute a picture on
// one thread at sigma 5), so it runs the 8-bit pictures at sigma 2 and 5 and Box r 3 only,
// once each.
void gauss_args(benchmark::internal::Benchmark* b, bool gm) {
  for (int f : {0, 1})
    for (int a : {0, 1})
      for (int s : {20, 50, 200, 1000})
        for (int t : {1, 0})
          if (!gm || (f == 0 && s <= 50)) b->Args({f, a, s, t});
  b->Iterations(gm ? 1 : 2);
}
void box_args(benchmark::internal::Benchmark* b, bool gm) {
  for (int f : {0, 1})
    for (int a : {0, 1})
      for (int r : {3, 20})
        for (int t : {1, 0})
          if (!gm || (f == 0 && r == 3)) b->Args({f, a, r, t});
  b->Iterations(gm ? 1 : 2);
}

#define BREVANTO_CASE(fn, args, gm) \
  BENCHMARK(fn)->Apply([](auto* b) { args(b, gm); })->Unit(benchmark::kMillisecond)->UseRealTime()
BREVANTO_CASE(BM_Gauss, gauss_args, false);
BENCHMARK(BM_GaussFreshBlocks)->Args({0, 0, 200, 1})->Args({0, 0, 200, 0})->Args({0, 0, 100, 1})->Args({0, 0, 100, 0})->Args({0, 0, 20, 1})->Args({0, 0, 20, 0})->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GaussBlocksKept)->Args({0, 0, 200, 1})->Args({0, 0, 200, 0})->Args({0, 0, 100, 1})->Args({0, 0, 100, 0})->Args({0, 0, 20, 1})->Args({0, 0, 20, 0})->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MosaicFreshBlocks)->Args({0, 8, 1})->Args({0, 8, 0})->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MosaicBlocksKept)->Args({0, 8, 1})->Args({0, 8, 0})->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BoxFreshBlocks)->Args({0, 0, 20, 1})->Args({0, 0, 20, 0})->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BoxBlocksKept)->Args({0, 0, 20, 1})->Args({0, 0, 20, 0})->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MotionDirectFreshBlocks)->Args({0, 20, 1})->Args({0, 20, 6})->Args({0, 1000, 1})->Args({0, 1000, 6})->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MotionDirectBlocksKept)->Args({0, 20, 1})->Args({0, 20, 6})->Args({0, 1000, 1})->Args({0, 1000, 6})->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RepeatedCalls)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {1, 6}})->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RepeatedCalls)->Args({7, 6})->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RepeatedCalls)->ArgsProduct({{8, 9}, {1, 6}})->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BREVANTO_CASE(BM_VipsGauss, gauss_args, false);
BREVANTO_CASE(BM_GmGauss, gauss_args, true);
BREVANTO_CASE(BM_Box, box_args, false);
BREVANTO_CASE(BM_VipsBox, box_args, false);
BREVANTO_CASE(BM_GmBox, box_args, true);
BENCHMARK(BM_Invert)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CopyLoop)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

std::string against(const char* peer, double t, double ours) {
  if (t <= 0.0) return "";
  char s[96];
  std::snprintf(s, sizeof s, "; %s %.1f ms, %.2fx", peer, t, ours / t);
  return s;
}

void summarise(const bench::RatioReporter& r) {
  const std::string all = std::to_string(tbb::info::default_concurrency());
  std::printf("Brevanto's time over each peer's (below 1: Brevanto is faster):\n");
  const char* kinds[] = {"Gauss", "Box"};
  for (const char* kind : kinds) {
    const bool box = kind[0] == 'B';
    for (const char* f : {"0", "1"})
      for (const char* a : {"0", "1"})
        for (const char* s : box ? std::vector<const char*>{"3", "20"}
                                 : std::vector<const char*>{"20", "50", "200", "1000"})
          for (const char* t : {"1", "0"}) {
            const std::string args = std::string(f) + "/" + a + "/" + s + "/" + t;
            const double ours = r.time(std::string("BM_") + kind + "/" + args);
            if (ours <= 0.0) continue;
            std::printf("%s %s %s, %s, %s thread(s): %.1f ms%s%s%s%s\n", box ? "box r" : "gauss sigma",
                        box ? s : std::to_string(std::atof(s) / 10).substr(0, 4).c_str(),
                        f[0] == '1' ? "float" : "8-bit", a[0] == '1' ? "varying alpha" : "alpha 1",
                        t[0] == '0' ? all.c_str() : t, ours,
                        against("vips", r.time(std::string("BM_Vips") + kind + "/" + args), ours).c_str(),
                        against("GraphicsMagick", r.time(std::string("BM_Gm") + kind + "/" + args), ours).c_str(),
                        against("OpenCV", r.time(std::string("BM_Cv") + kind + "/" + args), ours).c_str(),
                        box ? "" : against("OpenCV 3 boxes", r.time("BM_CvGaussBoxes/" + args), ours).c_str());
          }
  }
  for (const char* kind : {"Median", "Usm", "Motion", "MotionDirect", "MotionFft", "Lens", "LensShort", "Field", "Spin",
                           "Surface", "SmartBlur", "ReduceNoise", "Radial"})
    for (const char* f : {"0", "1"})
      for (const char* sz : {"1", "2", "3", "5", "6", "10", "12", "15", "20", "60", "200", "1000"})
        for (const char* t : {"1", "0"}) {
          const std::string args = std::string(f) + "/" + sz + "/" + t;
          const double ours = r.time(std::string("BM_") + kind + "/" + args);
          if (ours <= 0.0) continue;
          std::printf("%s %s, %s, %s thread(s): %.1f ms%s%s%s\n", kind, sz, f[0] == '1' ? "float" : "8-bit",
                      t[0] == '0' ? all.c_str() : t, ours,
                      against("vips", r.time(std::string("BM_Vips") + kind + "/" + args), ours).c_str(),
                      against("GraphicsMagick", r.time(std::string("BM_Gm") + kind + "/" + args), ours).c_str(),
                      against("OpenCV", r.time(std::string("BM_Cv") + kind + "/" + args), ours).c_str());
        }
  // Field and Spin Blur over the picture against the disc peers' strip times scaled to it.
  const double rows = double(kH) / double(kShortH);
  const struct {
    const char *kind, *size, *disc;
  } discs[] = {{"Field", "1", "25"}, {"Field", "3", "50"}, {"Spin", "1", "32"}, {"Spin", "2", "32"}};
  for (const auto& d : discs)
    for (const char* f : {"0", "1"})
      for (const char* t : {"1", "0"}) {
        const double ours = r.time(std::string("BM_") + d.kind + "/" + f + "/" + d.size + "/" + t);
        if (ours <= 0.0) continue;
        const std::string peer = std::string("/") + f + "/" + d.disc + "/" + t;
        std::printf("%s %s, %s, %s thread(s), against the disc of radius %s: %.1f ms%s%s\n", d.kind, d.size,
                    f[0] == '1' ? "float" : "8-bit", t[0] == '0' ? all.c_str() : t, d.disc, ours,
                    against("vips", rows * r.time("BM_VipsDisc" + peer), ours).c_str(),
                    against("GraphicsMagick", rows * r.time("BM_GmDisc" + peer), ours).c_str());
      }
  for (const char* t : {"1", "0"}) {
    const double inv = r.time(std::string("BM_Invert/") + t);
    const double copy = r.time(std::string("BM_CopyLoop/") + t);
    if (inv > 0.0 && copy > 0.0)
      std::printf("invert through the driver, %s thread(s): %.1f ms, %.2fx the plain copy loop (%.1f ms)\n",
                  t[0] == '0' ? all.c_str() : t, inv, inv / copy, copy);
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf("peak resident size: %.0f MiB\n", double(u.ru_maxrss) / 1024.0);
}

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) vips_error_exit("vips_init");
  InitializeMagick(argv[0]);
  vips_cache_set_max(0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  brevanto::summarise(reporter);
  benchmark::Shutdown();
  DestroyMagick();
  vips_shutdown();
  return 0;
}
