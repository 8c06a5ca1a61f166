// Two Filter Gallery Sketch effects beside ImageMagick's MagickCore, in a program of their
// own (MagickCore and GraphicsMagick export the same symbol names, so they cannot share the
// filter benchmark's executable). GEGL's photocopy sits in a GPL3 module, which must not be
// loaded into a process of ours, so Photocopy has no peer here.
//
// Picture: 4000 x 3000 RGBA, 8-bit, smooth content with some noise, alpha 1. Brevanto runs
// each effect at its command's defaults (black on white) as a one-effect gallery stack
// through the driver (apply: tiles on the pool, the result written into a fresh surface).
// The peers, each on the same 8-bit RGBA bytes, the same number of threads:
//   Charcoal, defaults      CharcoalImage radius 0 (chosen by sigma), sigma 1
//   Graphic Pen, defaults   SketchImage radius 0, sigma 1, angle 45 (a motion-blurred noise
//                           layer over an edge picture, the same kind of work)
// The formulas differ (ImageMagick's charcoal is an edge detection, a blur, a normalise and
// a negation; ours strokes of noise over the blurred tone with the edges drawn in): the
// figure is the cost of one whole-picture pass of each.
// Threads: every thread the process may use, tbb::global_control for us, the threads
// resource limit for MagickCore. Run pinned, e.g.
//   taskset -c 0-3 build/bench/brevanto_bench_sketch_peers
// After the run the summary prints our time over each peer's.
#include <benchmark/benchmark.h>

#include <tbb/global_control.h>

#include <cstdio>
#include <string>

#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/kernel.hpp"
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

// 0 Charcoal, 1 Graphic Pen, each alone in a stack at its defaults.
FilterParams ours_of(std::int64_t k) {
  fk::FilterGallery g;
  g.effects = {GalleryEffect::create(k == 0 ? GalleryFilter::Charcoal : GalleryFilter::GraphicPen)};
  return g;
}

void BM_Ours(benchmark::State& state) {
  const FilterParams p = ours_of(state.range(0));
  const Picture& pic = picture();
  peer_picture::time_filter(state, pic.surface, p, kArea);
}

// 0 CharcoalImage, 1 SketchImage.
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
    return state.range(0) == 0 ? CharcoalImage(in, 0.0, 1.0, e) : SketchImage(in, 0.0, 1.0, 45.0, e);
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

BENCHMARK(BM_Ours)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Magick)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void summarise(const bench::RatioReporter& r) {
  std::printf("Brevanto's time over each peer's (below 1: Brevanto is faster), %d threads:\n", threads());
  const struct {
    const char* name;
    const char* peer;
    int k;
  } rows[] = {{"Charcoal", "MagickCore CharcoalImage", 0}, {"Graphic Pen", "MagickCore SketchImage", 1}};
  for (const auto& row : rows) {
    const double ours = r.time("BM_Ours/" + std::to_string(row.k));
    const double peer = r.time("BM_Magick/" + std::to_string(row.k));
    if (ours <= 0.0) {
      std::printf("%s: not in this build; %s %.1f ms\n", row.name, row.peer, peer);
      continue;
    }
    std::printf("%s: %.1f ms, %s %.1f ms (x%.2f)\n", row.name, ours, row.peer, peer, peer > 0.0 ? ours / peer : 0.0);
  }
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
