// The distortions beside ImageMagick's MagickCore, in a program of their own (MagickCore
// and GraphicsMagick export the same symbol names, so they cannot share the filter
// benchmark's executable). GEGL is no peer here: its distortions (whirl-pinch, waves,
// ripple, polar-coordinates) sit in its GPL3 module, which must not be loaded into a
// process of ours.
//
// Picture: 4000 x 3000 RGBA, 8-bit, smooth content with some noise, alpha 1. Brevanto runs
// each filter through the driver (apply: tiles on the pool, the result written into a fresh
// surface). The peers, each on the same 8-bit RGBA bytes, the same number of threads:
//   Twirl 50 degrees      SwirlImage 50 degrees
//   Pinch 50 %            ImplodeImage 0.5
//   Wave, one sine         WaveImage amplitude 25, wavelength 150
//   generator of wavelength
//   150 and amplitude 25
//   Ripple 100 %, medium  (no MagickCore peer; ours alone)
//   Polar Coordinates     (no MagickCore peer; ours alone)
// The formulas differ (ImageMagick's swirl and implode, and WaveImage shifts columns only
// while Wave shifts rows and columns): the figure is the cost of one whole-picture inverse
// mapping each.
// Content-Aware Scale's seam carving beside MagickCore's LiquidRescaleImage (liblqr): the
// same picture narrowed by 10 % to 3600 x 3000, ours on RGBA floats 0..1 (seam::carve_with,
// the reduced-height strategy of tall images), liblqr on the 8-bit bytes with rigidity 0;
// one run each. Where MagickCore was built without liblqr its row says so.
// Threads: every thread the process may use, tbb::global_control for us, the threads
// resource limit for MagickCore. Run pinned, e.g.
//   taskset -c 0-3 build/bench/brevanto_bench_distort_peers
// After the run the summary prints our time over each peer's.
#include <benchmark/benchmark.h>

#include <tbb/global_control.h>
#include <tbb/info.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/kernel.hpp"
#include "algo/seam/seam.hpp"
#include "filter_timing.hpp"
#include "peer_picture.hpp"
#include "ratio_reporter.hpp"
#include "raster/surface.hpp"

#include <magick/MagickCore.h>

namespace brevanto {
namespace {

namespace fk = filter_kinds;
using peer_picture::kArea;
using peer_picture::kH;
using peer_picture::kW;
using peer_picture::Picture;
using peer_picture::picture;
using peer_picture::threads;

const FilterParams& ours_of(std::int64_t k) {
  static const FilterParams kinds[] = {fk::Twirl{50}, fk::Pinch{50}, fk::Wave{1, 150, 150, 25, 25, WaveType::Sine, UndefinedAreas::Repeat, 0},
                                       fk::Ripple{100, RippleSize::Medium},
                                       fk::PolarCoordinates{PolarMode::RectangularToPolar}};
  return kinds[k];
}

void BM_Ours(benchmark::State& state) {
  const FilterParams& p = ours_of(state.range(0));
  const Picture& pic = picture();
  peer_picture::time_filter(state, pic.surface, p, kArea);
}

// 0 Swirl, 1 Implode, 2 Wave.
void BM_Magick(benchmark::State& state) {
  const Picture& pic = picture();
  ExceptionInfo* e = AcquireExceptionInfo();
  ::Image* in = ConstituteImage(kW, kH, "RGBA", CharPixel, pic.bytes.data(), e);
  if (in == nullptr) {
    state.SkipWithError("ConstituteImage failed");
    return;
  }
  SetMagickResourceLimit(ThreadResource, static_cast<MagickSizeType>(threads()));
  const auto call = [&]() -> ::Image* {
    return state.range(0) == 0   ? SwirlImage(in, 50.0, e)
           : state.range(0) == 1 ? ImplodeImage(in, 0.5, e)
                                 : WaveImage(in, 25.0, 150.0, e);
  };
  // One untimed call first, as our side gets one.
  if (::Image* warm = call()) DestroyImage(warm);
  for (auto _ : state) {
    ::Image* out = call();
    if (out == nullptr) {
      state.SkipWithError("the MagickCore call failed");
      break;
    }
    DestroyImage(out);
  }
  state.counters["threads"] = double(GetMagickResourceLimit(ThreadResource));
  DestroyImage(in);
  DestroyExceptionInfo(e);
}

const std::int32_t kCarvedW = kW - kW / 10;

void BM_CarveOurs(benchmark::State& state) {
  const Picture& pic = picture();
  std::vector<float> in(pic.bytes.size());
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(pic.bytes[i]) / 255.0f;
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads()));
  for (auto _ : state) {
    auto r = seam::carve_with(kW, kH, 4, in, std::nullopt, kCarvedW, kH);
    benchmark::DoNotOptimize(r);
  }
}

void BM_LiquidRescale(benchmark::State& state) {
  const Picture& pic = picture();
  ExceptionInfo* e = AcquireExceptionInfo();
  ::Image* in = ConstituteImage(kW, kH, "RGBA", CharPixel, pic.bytes.data(), e);
  if (in == nullptr) {
    state.SkipWithError("ConstituteImage failed");
    return;
  }
  SetMagickResourceLimit(ThreadResource, static_cast<MagickSizeType>(threads()));
  for (auto _ : state) {
    ::Image* out = LiquidRescaleImage(in, kCarvedW, kH, 1.0, 0.0, e);
    if (out == nullptr) {
      state.SkipWithError("LiquidRescaleImage failed: this MagickCore has no liblqr");
      break;
    }
    DestroyImage(out);
  }
  DestroyImage(in);
  DestroyExceptionInfo(e);
}

BENCHMARK(BM_CarveOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_LiquidRescale)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Ours)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Magick)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

std::string against(const char* peer, double theirs, double ours) {
  if (theirs <= 0.0 || ours <= 0.0) return "";
  char b[96];
  std::snprintf(b, sizeof b, ", %s %.1f ms (x%.2f)", peer, theirs, ours / theirs);
  return b;
}

void summarise(const bench::RatioReporter& r) {
  std::printf("Brevanto's time over each peer's (below 1: Brevanto is faster), %d threads:\n", threads());
  const struct {
    const char* name;
    int ours, magick;
  } rows[] = {{"Twirl", 0, 0}, {"Pinch", 1, 1}, {"Wave", 2, 2}, {"Ripple", 3, -1}, {"Polar Coordinates", 4, -1}};
  for (const auto& row : rows) {
    const double ours = r.time("BM_Ours/" + std::to_string(row.ours));
    const double magick = row.magick < 0 ? -1 : r.time("BM_Magick/" + std::to_string(row.magick));
    if (ours <= 0.0) {
      std::printf("%s: not in this build;%s\n", row.name,
                  magick > 0 ? (" MagickCore " + std::to_string(magick) + " ms").c_str() : "");
      continue;
    }
    std::printf("%s: %.1f ms%s\n", row.name, ours, against("MagickCore", magick, ours).c_str());
  }
  const double carve = r.time("BM_CarveOurs/"), lqr = r.time("BM_LiquidRescale/");
  if (carve > 0.0)
    std::printf("Content-Aware Scale to 90 %% width: %.1f ms%s\n", carve,
                lqr > 0.0 ? against("LiquidRescaleImage", lqr, carve).c_str() : "; LiquidRescaleImage: no liblqr");
}

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  MagickCoreGenesis(argv[0], MagickFalse);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  brevanto::summarise(reporter);
  benchmark::Shutdown();
  MagickCoreTerminus();
  return 0;
}
