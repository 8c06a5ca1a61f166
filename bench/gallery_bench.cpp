// The Filter Gallery in one run: every effect at its defaults on a 2048 x 2048 window of the
// peer picture beside box_blur_n radius 2 on the same window (a ratio table with the
// outliers named), Paint Daubs and Dry Brush beside ImageMagick's OilPaintImage (its
// -paint) at the effects' brush sizes as radius, and the preview's reduction (row-parallel,
// step 4) beside vips_shrink by 4 on the same bytes.
//
// GEGL's gegl:oilify lives in GEGL's GPL-3 operations module, which must never be loaded
// into a process of ours, so it has no row here.
//
// Ours: each effect alone in a gallery stack through the filter driver (tiles on the pool,
// every thread); box_blur_n is one call on the window's float samples (one thread, the
// kernel the gallery's blurs use), copied in before each call. Every case makes one untimed
// run before its timed ones. Run pinned, e.g.
//   taskset -c 0-3 build/bench/brevanto_bench_gallery
// After the run the summary prints the ratio table and our time over each peer's.
#include <benchmark/benchmark.h>

#include <tbb/global_control.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/fxutil.hpp"
#include "algo/filter/core/kernel.hpp"
#include "interface/workspaces/gallery/gallery_preview.hpp"
#include "filter_timing.hpp"
#include "peer_picture.hpp"
#include "ratio_reporter.hpp"
#include "raster/surface.hpp"
#include "vips_pixels.hpp"

#include <magick/MagickCore.h>

namespace brevanto {
namespace {

namespace fk = filter_kinds;
using peer_picture::picture;
using peer_picture::threads;

// The window's side, scaled as the peer picture it is cut from (BREVANTO_BENCH_SCALE).
const std::int32_t kSide = brevanto::bench_scale::scaled<std::int32_t>(2048);
const Rect kWindow{0, 0, kSide, kSide};

// The window as its own surface and bytes, made once.
struct Window {
  Surface surface{PixelFormat{ColorMode::Rgb, SampleType::U8, true}};
  std::vector<float> samples;
  std::vector<std::uint8_t> bytes;
};
const Window& window() {
  static const Window w = [] {
    Window w;
    const Surface& src = picture().surface;
    w.samples = src.read_region(kWindow);
    w.surface.write_region(kWindow, w.samples);
    w.bytes = w.surface.to_interleaved(kWindow);
    return w;
  }();
  return w;
}

FilterParams one_effect(GalleryFilter f) {
  fk::FilterGallery g;
  g.effects = {GalleryEffect::create(f)};
  return g;
}

void BM_Effect(benchmark::State& state) {
  const auto f = static_cast<GalleryFilter>(state.range(0));
  state.SetLabel(std::string(artistic::name(f)));
  const FilterParams p = one_effect(f);
  const Window& w = window();
  peer_picture::time_filter(state, w.surface, p, kWindow);
}

void BM_BoxBlur2(benchmark::State& state) {
  const Window& w = window();
  std::vector<float> s;
  const auto pass = [&] {
    s = w.samples;
    fxutil::box_blur_n(s, kSide, kSide, 4, 2);
  };
  pass();  // untimed, as every side's first run
  for (auto _ : state) {
    pass();
    benchmark::DoNotOptimize(s.data());
  }
}

// 0 Paint Daubs (brush size 8), 1 Dry Brush (brush size 2), at their defaults.
void BM_OursOil(benchmark::State& state) {
  const FilterParams p = one_effect(state.range(0) == 0 ? GalleryFilter::PaintDaubs : GalleryFilter::DryBrush);
  const Window& w = window();
  peer_picture::time_filter(state, w.surface, p, kWindow);
}

// OilPaintImage at radius 8 and 2.
void BM_MagickOil(benchmark::State& state) {
  const Window& w = window();
  ExceptionInfo* e = AcquireExceptionInfo();
  ::Image* in = ConstituteImage(kSide, kSide, "RGBA", CharPixel, w.bytes.data(), e);
  if (in == nullptr) {
    state.SkipWithError("ConstituteImage failed");
    DestroyExceptionInfo(e);
    return;
  }
  SetMagickResourceLimit(ThreadResource, static_cast<MagickSizeType>(threads()));
  const double radius = state.range(0) == 0 ? 8.0 : 2.0;
  const auto call = [&]() -> ::Image* { return OilPaintImage(in, radius, e); };
  // One untimed call first, as our side gets one.
  if (::Image* warm = call()) DestroyImage(warm);
  for (auto _ : state) {
    ::Image* out = call();
    if (out == nullptr) {
      state.SkipWithError("OilPaintImage failed");
      break;
    }
    DestroyImage(out);
  }
  state.counters["threads"] = double(GetMagickResourceLimit(ThreadResource));
  DestroyImage(in);
  DestroyExceptionInfo(e);
}

void BM_Reduce(benchmark::State& state) {
  const Window& w = window();
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads()));
  benchmark::DoNotOptimize(interface::gallery_ui::reduce(w.surface, kWindow, 4));  // untimed
  for (auto _ : state) {
    Surface r = interface::gallery_ui::reduce(w.surface, kWindow, 4);
    benchmark::DoNotOptimize(r);
  }
}

void BM_VipsShrink(benchmark::State& state) {
  const Window& w = window();
  vips_concurrency_set(threads());
  // One shrink computed into memory; false when vips failed.
  const auto pass = [&] {
    VipsImage* in = vips_image_new_from_memory(w.bytes.data(), w.bytes.size(), kSide, kSide, 4, VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    if (in == nullptr || vips_shrink(in, &out, 4.0, 4.0, nullptr) != 0) {
      if (in != nullptr) g_object_unref(in);
      return false;
    }
    g_object_unref(in);
    return bench::compute_and_drop(out);
  };
  pass();  // untimed, as every side's first run
  for (auto _ : state) {
    if (!pass()) {
      state.SkipWithError(vips_error_buffer());
      return;
    }
  }
}

BENCHMARK(BM_BoxBlur2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Effect)->DenseRange(0, int(artistic::kEffectCount) - 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_OursOil)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MagickOil)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Reduce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_VipsShrink)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void summarise(const bench::RatioReporter& r) {
  const double box = r.time("BM_BoxBlur2/");
  std::printf("every effect on %d x %d over box_blur_n radius 2 (%.1f ms), %d threads:\n", kSide, kSide, box, threads());
  std::vector<std::pair<double, std::string>> ratios;
  for (std::size_t i = 0; i < artistic::kEffectCount; ++i) {
    const std::string name(artistic::name(static_cast<GalleryFilter>(i)));
    const double t = r.time("BM_Effect/" + std::to_string(i));
    if (t <= 0.0 || box <= 0.0) {
      std::printf("  %-20s not run (filtered out, or not in this build)\n", name.c_str());
      continue;
    }
    std::printf("  %-20s %9.1f ms  x%.2f\n", name.c_str(), t, t / box);
    ratios.emplace_back(t / box, name);
  }
  if (!ratios.empty()) {
    // Outliers: more than four times the median ratio.
    std::vector<std::pair<double, std::string>> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2].first;
    std::printf("median x%.2f; outliers (above 4 x the median):", median);
    bool any = false;
    for (const auto& [ratio, name] : sorted)
      if (ratio > 4.0 * median) {
        std::printf(" %s (x%.2f)", name.c_str(), ratio);
        any = true;
      }
    std::printf(any ? "\n" : " none\n");
  }
  std::printf("Brevanto's time over each peer's (below 1: Brevanto is faster; goal: at most 1):\n");
  const struct {
    const char* name;
    int k;
  } oils[] = {{"Paint Daubs (radius 8)", 0}, {"Dry Brush (radius 2)", 1}};
  for (const auto& row : oils) {
    const double ours = r.time("BM_OursOil/" + std::to_string(row.k));
    const double peer = r.time("BM_MagickOil/" + std::to_string(row.k));
    std::printf("  %s: %.1f ms, MagickCore OilPaintImage %.1f ms (x%.2f)\n", row.name, ours, peer,
                ours > 0.0 && peer > 0.0 ? ours / peer : 0.0);
  }
  const double ours = r.time("BM_Reduce/"), peer = r.time("BM_VipsShrink/");
  std::printf("  preview reduction by 4: %.1f ms, vips_shrink %.1f ms (x%.2f)\n", ours, peer,
              ours > 0.0 && peer > 0.0 ? ours / peer : 0.0);
}

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  MagickCoreGenesis(argv[0], MagickFalse);
  if (VIPS_INIT(argv[0]) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  brevanto::summarise(reporter);
  benchmark::Shutdown();
  vips_shutdown();
  MagickCoreTerminus();
  return 0;
}
